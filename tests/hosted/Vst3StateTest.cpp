// SPDX-License-Identifier: GPL-3.0-or-later
// The VST3 component's state as hosts restore it, through the SDK's
// interfaces in a host of the tests' own: streams that give a few bytes a
// read or report a wrong size restore the whole state, and blocks that are
// damaged or hostile (in the document or in the framework's trailer behind
// it), or streams that never end, are refused whole, bounded, and change
// nothing.
//
// The framework's component answers kResultTrue for every stream that gives
// it any bytes, whatever it then makes of them; an answer of kResultFalse to
// a stream with bytes therefore also shows that the framework never read it.

#include "HostedPluginLoader.h"
#include "StateBlock.h"
#include "Vst3HostStream.h"
#include "Vst3TestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <vector>

using namespace nightwell::test;
using Steinberg::kResultFalse;
using Steinberg::kResultTrue;
using Size = Vst3StreamShape::Size;

namespace
{
constexpr char trailerName[] = "JUCEPrivateData";
constexpr size_t trailerNameSize = sizeof (trailerName) - 1;

/** Every parameter moved away from its default, and the bypass as given, as
    a host's automation sets them; then the state the component saves. */
juce::MemoryBlock savedSettings (bool bypassed)
{
    Vst3TestHost source (builtBundle());
    juce::MemoryBlock state;
    EXPECT_EQ (source.error(), "");
    if (! source.error().isEmpty() || ! source.start (48000.0, 64))
        return state;

    std::vector<Vst3ParameterChange> changes;
    double value = 0.1;
    for (const auto& parameter : source.parameters())
        changes.push_back ({ parameter.id, parameter.isBypass ? (bypassed ? 1.0 : 0.0) : (value += 0.1) });

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    EXPECT_EQ (source.process (block, changes), kResultTrue);
    EXPECT_TRUE (source.saveComponent (state));
    return state;
}

juce::MemoryBlock freshState()
{
    Vst3TestHost fresh (builtBundle());
    juce::MemoryBlock state;
    EXPECT_TRUE (fresh.saveComponent (state));
    return state;
}

/** The processor's document at the front of a saved state, framed afresh:
    what a state saved without the trailer holds. */
juce::MemoryBlock documentOf (const juce::MemoryBlock& state)
{
    juce::MemoryBlock block;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

juce::MemoryBlock tailOf (const juce::MemoryBlock& state, size_t from)
{
    return { static_cast<const char*> (state.getData()) + from, state.getSize() - from };
}

juce::MemoryBlock joined (const juce::MemoryBlock& front, const juce::MemoryBlock& back)
{
    juce::MemoryBlock block (front);
    block.append (back.getData(), back.getSize());
    return block;
}

/** A private tree behind a document, framed as the framework frames it:
    eight zero bytes, the tree, its size and the trailer's name. */
juce::MemoryBlock withTrailer (const juce::MemoryBlock& document, const juce::MemoryBlock& tree)
{
    juce::MemoryOutputStream out;
    out.write (document.getData(), document.getSize());
    out.writeInt64 (0);
    out.write (tree.getData(), tree.getSize());
    out.writeInt64 (static_cast<juce::int64> (tree.getSize()));
    out.write (trailerName, trailerNameSize);
    return out.getMemoryBlock();
}

/** The start of a tree in the framework's binary layout: its type, then a
    property count. */
juce::MemoryOutputStream& treeStart (juce::MemoryOutputStream& out, int numProperties)
{
    out.writeString (trailerName);
    out.writeCompressedInt (numProperties);
    return out;
}

juce::MemoryBlock treeClaimingProperties (int count)
{
    juce::MemoryOutputStream out;
    treeStart (out, count).writeString ("Bypass");
    juce::var (true).writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock treeClaimingChildren (int count)
{
    juce::MemoryOutputStream out;
    treeStart (out, 0).writeCompressedInt (count);
    return out.getMemoryBlock();
}

juce::MemoryBlock treeNested (int depth)
{
    juce::MemoryOutputStream out;
    treeStart (out, 0).writeCompressedInt (1);
    for (int level = 1; level < depth; ++level)
    {
        out.writeString ("a");
        out.writeCompressedInt (0);
        out.writeCompressedInt (1);
    }
    out.writeString ("a");
    out.writeCompressedInt (0);
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

/** The trailer's size and name alone: 23 bytes, the size far beyond them. */
juce::MemoryBlock sizeFieldBeyondTheBlock()
{
    juce::MemoryOutputStream out;
    out.writeInt64 (1000);
    out.write (trailerName, trailerNameSize);
    return out.getMemoryBlock();
}

juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::Random random (seed);
    juce::MemoryBlock block (size);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

Steinberg::tresult restore (Vst3TestHost& host, const juce::MemoryBlock& state, Vst3StreamShape shape = {})
{
    Vst3HostStream stream (state, shape);
    return host.restoreComponent (stream);
}

juce::MemoryBlock saved (Vst3TestHost& host)
{
    juce::MemoryBlock state;
    EXPECT_TRUE (host.saveComponent (state));
    return state;
}
} // namespace

TEST (Vst3State, EveryShapeOfHostStreamRestoresTheWholeState)
{
    const auto settings = savedSettings (true);
    ASSERT_FALSE (settings.isEmpty());
    ASSERT_NE (settings, freshState());

    struct Case
    {
        const char* name;
        Vst3StreamShape shape;
    };
    const Case cases[] = {
        { "all at once, no size", {} },
        { "all at once, the true size", { 0, Size::exact } },
        { "64 bytes a read, the true size", { 64, Size::exact } },
        { "a byte a read, the true size", { 1, Size::exact } },
        { "64 bytes a read, no size", { 64, Size::none } },
        { "a size too small", { 0, Size::tooSmall } },
        { "a size too small, 17 bytes a read", { 17, Size::tooSmall } },
        { "a size too large", { 0, Size::tooLarge } },
        { "a size too large, 64 bytes a read", { 64, Size::tooLarge } },
        { "a junk size", { 0, Size::junk } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Vst3TestHost destination (builtBundle());
        ASSERT_EQ (destination.error(), "");
        EXPECT_EQ (restore (destination, settings, c.shape), kResultTrue);
        EXPECT_EQ (saved (destination), settings) << "the settings or the bypass were not all restored";
    }
}

TEST (Vst3State, StatesOfEveryEarlierFormRestore)
{
    const auto bypassedSettings = savedSettings (true);
    const auto settings = savedSettings (false);
    const auto fresh = freshState();
    const auto document = documentOf (bypassedSettings);
    ASSERT_GT (document.getSize(), 0u);
    ASSERT_EQ (settings.getSize(), bypassedSettings.getSize());
    const auto trailerOff = tailOf (fresh, fresh.getSize() - (settings.getSize() - document.getSize()));

    // A state saved before the trailer was written is the document alone; the
    // bypass stays as it is.
    Vst3TestHost destination (builtBundle());
    ASSERT_EQ (destination.error(), "");
    EXPECT_EQ (restore (destination, document, { 64, Size::exact }), kResultTrue);
    EXPECT_EQ (saved (destination), joined (document, trailerOff));

    // A state with bypass off after one with it on, then on again.
    EXPECT_EQ (restore (destination, settings), kResultTrue);
    EXPECT_EQ (saved (destination), settings);
    EXPECT_EQ (restore (destination, bypassedSettings, { 7, Size::tooLarge }), kResultTrue);
    EXPECT_EQ (saved (destination), bypassedSettings);

    // The edit controller is handed the component's state after it, as hosts
    // hand it over (what it answers differs between framework versions), and
    // the component's state stays as restored.
    Vst3HostStream forController (bypassedSettings, { 5, Size::exact });
    destination.restoreController (forController);
    EXPECT_EQ (saved (destination), bypassedSettings);
}

TEST (Vst3State, DamagedOrHostileBlocksAreRefusedWholeAndChangeNothing)
{
    const auto settings = savedSettings (true);
    const auto document = documentOf (settings);
    ASSERT_GT (document.getSize(), 0u);
    const auto bypassOnTrailer = tailOf (settings, document.getSize());
    ASSERT_GT (bypassOnTrailer.getSize(), 2 * 8 + trailerNameSize);

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        { "23 bytes: the trailer's size beyond the block, and its name", sizeFieldBeyondTheBlock() },
        { "a private tree claiming 0x7fffffff properties", withTrailer (document, treeClaimingProperties (0x7fffffff)) },
        { "a private tree claiming 0x7fffffff children", withTrailer (document, treeClaimingChildren (0x7fffffff)) },
        { "a private tree nested 50,000 deep", withTrailer (document, treeNested (50000)) },
        { "a garbage document with a sound bypass-on trailer", joined (randomBytes (400, 1), bypassOnTrailer) },
        { "a sound bypass-on trailer with no document", bypassOnTrailer },
        { "the trailer's name alone behind the document", joined (document, { trailerName, trailerNameSize }) },
        { "random bytes", randomBytes (4096, 2) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Vst3TestHost destination (builtBundle());
        ASSERT_EQ (destination.error(), "");
        const auto before = saved (destination);
        Vst3HostStream stream (c.block, { 0, Size::exact });
        EXPECT_EQ (destination.restoreComponent (stream), kResultFalse);
        EXPECT_EQ (stream.bytesGiven(), c.block.getSize()) << "the block was not read whole before it was refused";
        EXPECT_EQ (saved (destination), before) << "a refused block changed the state";

        // Still whole: a sound state restores after the refused one.
        EXPECT_EQ (restore (destination, settings), kResultTrue);
        EXPECT_EQ (saved (destination), settings);
    }
}

TEST (Vst3State, AStreamLongerThanAnyStateIsRefusedOnceItPassesTheBound)
{
    const auto settings = savedSettings (true);
    ASSERT_FALSE (settings.isEmpty());

    struct Case
    {
        const char* name;
        juce::MemoryBlock start;
        Vst3StreamShape shape;
    };
    const Case cases[] = {
        { "a sound state, then no end", settings, { 0, Size::none, true } },
        { "nothing but filler, 4096 bytes a read, with a junk size", {}, { 4096, Size::junk, true } },
        { "a sound state, then no end, with the state's size", settings, { 0, Size::exact, true } },
    };

    // Reading stops within one piece (64 KiB at most) beyond the bound.
    constexpr auto mostRead = nightwell::maxStateBlockBytes + 64 * 1024;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Vst3TestHost destination (builtBundle());
        ASSERT_EQ (destination.error(), "");
        const auto before = saved (destination);
        Vst3HostStream stream (c.start, c.shape);
        EXPECT_EQ (destination.restoreComponent (stream), kResultFalse);
        EXPECT_GT (stream.bytesGiven(), nightwell::maxStateBlockBytes);
        EXPECT_LE (stream.bytesGiven(), mostRead);
        EXPECT_EQ (saved (destination), before);
    }

    // A stream that ends just within the bound is read to its end (and then
    // refused for what it holds, not for its length).
    Vst3TestHost destination (builtBundle());
    ASSERT_EQ (destination.error(), "");
    const auto longest = randomBytes (nightwell::maxStateBlockBytes, 3);
    Vst3HostStream stream (longest, { 0, Size::exact });
    EXPECT_EQ (destination.restoreComponent (stream), kResultFalse);
    EXPECT_EQ (stream.bytesGiven(), longest.getSize());
}
