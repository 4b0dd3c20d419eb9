// SPDX-License-Identifier: GPL-3.0-or-later
// The CLAP's state: the processor's document with the host's bypass behind
// it, passed through streams that take and give a few bytes at a time, and
// refused as a whole when any part of it is not what the plug-in writes.

#include "ClapTestHost.h"
#include "StateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <vector>

using namespace nightwell::test;

namespace
{
/** The saved settings and the bypass as given, as a host sets them. */
void applySettings (ClapTestHost& clap, bool bypassed)
{
    // A fatal assertion leaves only this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. Both checks are needed because
    // flushSavedSettings silently skips a setting whose parameter is out of range and a bypass
    // that does not exist.
    ASSERT_EQ (clap.parameterIds().size(), 7u);
    ASSERT_TRUE (clap.bypassId().has_value());
    flushSavedSettings (clap, bypassed);
}

// The plug-in must have a bypass parameter: its id is dereferenced unchecked.
void setBypass (ClapTestHost& clap, bool bypassed)
{
    clap.flush ({ { *clap.bypassId(), bypassed ? 1.0 : 0.0 } });
}

/** The state document of a saved state on its own, framed by the framework
    afresh: what the CLAP saved before its state carried the bypass. */
juce::MemoryBlock documentAlone (const juce::MemoryBlock& state)
{
    juce::MemoryBlock block;
    // The parser reads the framed document at the front and ignores what follows it, so framing
    // the tree again yields the document without its trailer. A state that does not parse leaves
    // the block empty.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

juce::MemoryBlock joined (const juce::MemoryBlock& front, const juce::MemoryBlock& back)
{
    juce::MemoryBlock block (front);
    block.append (back.getData(), back.getSize());
    return block;
}

// The seed fixes the bytes, so a failure can be repeated with the same block.
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::Random random (seed);
    juce::MemoryBlock block (size);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

// Leaves out the literal's terminating null, so a block built with this size ends on the name's
// last letter.
constexpr size_t trailerNameSize = 15; // "JUCEPrivateData"
} // namespace

TEST (ClapState, TheBypassIsSavedAndRestoredWithTheSettings)
{
    struct Case
    {
        const char* name;
        bool bypassed;
        // Saving and loading each have their own shape, so a state written in pieces of one size
        // can be read in pieces of another. Empty braces keep the default of 300 bytes a call.
        ClapStateStream save, load;
    };
    const Case cases[] = {
        { "bypass on", true, {}, {} },
        { "bypass off, into a bypassed instance", false, {}, {} },
        { "bypass on, a byte a call", true, { 1 }, { 1 } },
        { "bypass on, 17 bytes a call", true, { 17 }, { 17 } },
        { "bypass off, 7 bytes written and 3 read a call", false, { 7 }, { 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClapTestHost source;
        ASSERT_EQ (source.error(), "");
        ASSERT_NO_FATAL_FAILURE (applySettings (source, c.bypassed));
        juce::MemoryBlock saved, savedAtOnce;
        ASSERT_TRUE (source.saveState (saved, c.save));
        // With a piece limit as large as the whole state, no write of it is cut short; that gives
        // the reference the pieced save must equal.
        ASSERT_TRUE (source.saveState (savedAtOnce, { saved.getSize() }));
        EXPECT_EQ (saved, savedAtOnce) << "the stream's pieces changed what was saved";

        // The fresh instance starts with the other bypass, so the load must set it.
        ClapTestHost destination;
        ASSERT_EQ (destination.error(), "");
        setBypass (destination, ! c.bypassed);
        // Counted from here because the flush in setBypass could have caused rescans of its own.
        const auto rescansBefore = destination.valueRescans();
        ASSERT_TRUE (destination.loadState (saved, c.load));
        EXPECT_EQ (destination.value (*destination.bypassId()), c.bypassed ? 1.0 : 0.0);
        EXPECT_EQ (destination.valuesText(), source.valuesText());
        EXPECT_EQ (destination.valueRescans(), rescansBefore + 1) << "the host was not told the values changed";

        // Loading the same state again changes nothing the host needs to hear of.
        ASSERT_TRUE (destination.loadState (saved, c.load));
        EXPECT_EQ (destination.valueRescans(), rescansBefore + 1);

        // Saving what was loaded must give the same bytes again, so nothing is lost or reordered
        // by a round trip through a second instance.
        juce::MemoryBlock resaved;
        ASSERT_TRUE (destination.saveState (resaved, c.save));
        EXPECT_EQ (resaved, saved);
    }
}

TEST (ClapState, AStateSavedBeforeTheBypassWasLoadsWithBypassOff)
{
    ClapTestHost source;
    ASSERT_EQ (source.error(), "");
    ASSERT_NO_FATAL_FAILURE (applySettings (source, true));
    juce::MemoryBlock saved;
    ASSERT_TRUE (source.saveState (saved));
    const auto old = documentAlone (saved);
    ASSERT_GT (old.getSize(), 0u);
    // The shorter size proves that the trailer is gone; with it still there, the load would
    // restore the bypass from the state and test nothing about old ones.
    ASSERT_LT (old.getSize(), saved.getSize());

    ClapTestHost destination;
    ASSERT_EQ (destination.error(), "");
    // Turned on first, so that finding it off afterwards shows the load did it.
    setBypass (destination, true);
    ASSERT_TRUE (destination.loadState (old));
    EXPECT_EQ (destination.value (*destination.bypassId()), 0.0);
    // These ids leave out the bypass, which has to differ here: 1.0 in the source, 0.0 in the
    // destination.
    for (const auto id : source.parameterIds())
        EXPECT_EQ (destination.value (id), source.value (id)) << id;
}

TEST (ClapState, RefusedStatesReportFailureAndChangeNothing)
{
    ClapTestHost source;
    ASSERT_EQ (source.error(), "");
    ASSERT_NO_FATAL_FAILURE (applySettings (source, true));
    juce::MemoryBlock saved;
    ASSERT_TRUE (source.saveState (saved));
    const auto document = documentAlone (saved);
    const auto documentSize = document.getSize();
    // The trailer must hold more than two eight-byte fields and the 15-byte name, 31 bytes in all,
    // so that something is left for the private tree and the offsets below fall inside the
    // trailer.
    ASSERT_GT (saved.getSize(), documentSize + 2 * 8 + trailerNameSize);
    const juce::MemoryBlock trailer (static_cast<const char*> (saved.getData()) + documentSize, saved.getSize() - documentSize);
    // The state ends with the eight-byte size and then the name, so the size begins 15 + 8 = 23
    // bytes before the end.
    const auto sizeFieldAt = saved.getSize() - trailerNameSize - 8;

    // Each call damages a fresh copy in a single byte, so a refusal can be put down to that byte.
    const auto changed = [&saved] (size_t at, char value) {
        juce::MemoryBlock block (saved);
        block[at] = value;
        return block;
    };

    // The framing stays valid and only the root's name is wrong, so the refusal has to come from
    // the processor's document and not from the parser.
    auto renamedRoot = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (renamedRoot, nullptr);
    renamedRoot->setTagName ("nw01");
    juce::MemoryBlock wrongRoot;
    juce::AudioProcessor::copyXmlToBinary (*renamedRoot, wrongRoot);

    struct BadState
    {
        const char* name;
        juce::MemoryBlock block;
        ClapStateStream stream {};
    };
    // The size field is little-endian: a one in its byte 6 means at least 2^48 bytes, far beyond
    // the block, while one more in byte 0 starts the trailer a byte too early, inside the
    // document. The byte before the field is the private tree's last. In the final two cases the
    // bytes themselves are good and only the stream fails, once halfway and once four bytes or
    // more into the trailer.
    const BadState badStates[] = {
        { "random bytes, 1 MB", randomBytes (1 << 20, 1) },
        { "random bytes, 1 MB, read 17 bytes a call", randomBytes (1 << 20, 2), { 17 } },
        { "random bytes ending in the trailer's name", joined (randomBytes (300, 3), juce::MemoryBlock ("JUCEPrivateData", trailerNameSize)) },
        { "a document refused, with its bypass behind it", joined (wrongRoot, trailer) },
        { "the trailer's size beyond the block", changed (sizeFieldAt + 6, 0x01) },
        { "the trailer's size reaching into the document", changed (sizeFieldAt, static_cast<char> (saved[sizeFieldAt] + 1)) },
        { "no zero bytes in front of the private tree", changed (documentSize + 3, 0x01) },
        { "a private tree other than the bypass alone", changed (sizeFieldAt - 1, 0x01) },
        { "the trailer's name alone behind the document", joined (document, juce::MemoryBlock ("JUCEPrivateData", trailerNameSize)) },
        { "a stream that fails part of the way", saved, { 17, saved.getSize() / 2 } },
        { "a stream that fails in the trailer", saved, { 5, documentSize + 4 } },
    };

    for (const auto& bad : badStates)
    {
        SCOPED_TRACE (bad.name);
        // A new host for each case starts its rescan count at zero, which the check for no rescans
        // relies on.
        ClapTestHost clap;
        ASSERT_EQ (clap.error(), "");
        const auto before = clap.valuesText();
        EXPECT_FALSE (clap.loadState (bad.block, bad.stream));
        EXPECT_EQ (clap.valuesText(), before);
        EXPECT_EQ (clap.valueRescans(), 0);

        // Still whole: a good state loads after the bad one.
        EXPECT_TRUE (clap.loadState (saved));
        EXPECT_EQ (clap.valuesText(), source.valuesText());
    }
}

TEST (ClapState, SavingReportsAStreamThatStopsTakingBytes)
{
    // The limit is checked before each piece: five pieces of 17 make 85 bytes, a sixth makes 102,
    // and the next call gets -1 or 0. Both answers must end the save, and a plug-in that kept
    // retrying on 0 would hang here.
    const ClapStateStream streams[] = {
        { 17, 100, -1 }, // fails
        { 17, 100, 0 },  // takes nothing more, which asking again would not change
    };

    for (const auto& stream : streams)
    {
        SCOPED_TRACE (stream.failWith);
        ClapTestHost clap;
        ASSERT_EQ (clap.error(), "");
        juce::MemoryBlock saved;
        EXPECT_FALSE (clap.saveState (saved, stream));
    }
}

TEST (ClapState, AStreamLongerThanAnyStateIsRefusedOnceItPassesTheBound)
{
    ClapTestHost source;
    ASSERT_EQ (source.error(), "");
    ASSERT_NO_FATAL_FAILURE (applySettings (source, true));
    juce::MemoryBlock saved;
    ASSERT_TRUE (source.saveState (saved));

    const std::pair<const char*, juce::MemoryBlock> starts[] = { { "a sound state, then no end", saved },
                                                                 { "nothing but filler", {} } };
    for (const auto& [name, start] : starts)
    {
        SCOPED_TRACE (name);
        ClapTestHost clap;
        ASSERT_EQ (clap.error(), "");
        const auto before = clap.valuesText();
        size_t given = 0;
        // The count is filled in although the load fails. The stream has no end of its own short
        // of endlessCap, so the plug-in's bound has to stop the reading.
        EXPECT_FALSE (clap.loadState (start, { 4096, {}, -1, true }, &given));
        EXPECT_GT (given, nightwell::maxStateBlockBytes);
        // Only the piece that crosses the bound may lie beyond it, and a piece is at most 4096
        // bytes.
        EXPECT_LE (given, nightwell::maxStateBlockBytes + 4096) << "read on past the bound";
        EXPECT_EQ (clap.valuesText(), before);
    }
}
