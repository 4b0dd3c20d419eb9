// SPDX-License-Identifier: GPL-3.0-or-later
// The state document the host saves and restores: its byte layout and XML,
// what a restore accepts and refuses, how unknown content survives, and how
// the preset reference and its modified flag travel with it.

#include "PluginProcessor.h"
#include "StateBlock.h"
#include "presets/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace
{
// Values are in the parameter's own units, as they stand in the document, not in the normalised
// range from 0 to 1 that hosts use.
struct ParameterValue
{
    const char* id;
    float value;
};

// The seven parameters at their defaults, in index order.
constexpr std::array<ParameterValue, numParameters> defaults { {
    { "Mix", 55.0f },
    { "DelayMix", 75.0f },
    { "OutputGain", 1.0f },
    { "Delay", 85.0f },
    { "Feedback", 90.0f },
    { "Threshold", 15.0f },
    { "Depth", 100.0f },
} };

// Every parameter away from its default, on the 0.01 grid.
constexpr std::array<ParameterValue, numParameters> changed { {
    { "Mix", 20.0f },
    { "DelayMix", 40.5f },
    { "OutputGain", -6.0f },
    { "Delay", 250.0f },
    { "Feedback", 35.0f },
    { "Threshold", 60.0f },
    { "Depth", 30.0f },
} };

// Unlike the strings built with it, this is a plain character pointer, so it has to be wrapped in
// a juce::String before anything can be added to it. No space follows it here; a restore accepts
// the root directly behind the declaration.
const char* const declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Assembling the value byte by byte gives the same result on every machine and needs no alignment.
// The bytes 56 43 32 21 in hexadecimal read as 0x21324356. Four bytes must be available from the
// offset on, which is not checked.
juce::uint32 readLittleEndian (const juce::MemoryBlock& block, size_t offset)
{
    const auto* bytes = static_cast<const juce::uint8*> (block.getData()) + offset;
    return juce::uint32 (bytes[0]) | (juce::uint32 (bytes[1]) << 8) | (juce::uint32 (bytes[2]) << 16) | (juce::uint32 (bytes[3]) << 24);
}

/** A state block laid out byte by byte: magic, length, text, and (unless
    left off) a zero byte. The length field is the text's byte count unless
    given. The block is allocated at exactly its size. */
juce::MemoryBlock makeBlock (const juce::String& text, std::optional<juce::uint32> lengthField = {}, bool trailingZero = true)
{
    const auto numBytes = text.getNumBytesAsUTF8();
    // The second argument fills the block with zeros, so the trailing zero needs no write of its
    // own: it is simply the extra byte that nothing below touches.
    juce::MemoryBlock block (8 + numBytes + (trailingZero ? 1 : 0), true);
    auto* bytes = static_cast<juce::uint8*> (block.getData());

    const auto writeLittleEndian = [bytes] (size_t offset, juce::uint32 value) {
        for (size_t i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<juce::uint8> (value >> (8 * i));
    };

    // With the lowest byte first, this number is stored as the characters VC2!, which the first
    // save test reads back.
    writeLittleEndian (0, 0x21324356);
    // The optional separates "not given" from an explicit 0, so a test can write a length of 0
    // over a text that is there.
    writeLittleEndian (4, lengthField.value_or (static_cast<juce::uint32> (numBytes)));
    std::memcpy (bytes + 8, text.toRawUTF8(), numBytes);
    return block;
}

/** A block of exactly the size of its content around text bytes taken as
    they are, without the trailing zero. */
juce::MemoryBlock blockOfText (const juce::MemoryBlock& text)
{
    // The empty text yields just the 8 header bytes, with the length field already set for the
    // bytes appended next. Copying the result into a new block makes the allocation match the
    // content, so no spare bytes behind the text can hide a read past its end.
    auto block = makeBlock ({}, static_cast<juce::uint32> (text.getSize()), false);
    block.append (text.getData(), text.getSize());
    return juce::MemoryBlock (block.getData(), block.getSize());
}

/** PARAM children for the given values, e.g. params (changed). */
template <size_t n>
juce::String params (const std::array<ParameterValue, n>& values)
{
    juce::String text;
    // Two decimals are enough because the tables hold values on the 0.01 grid; Mix at 20 comes out
    // as 20.00. A value off that grid would be rounded here before the plug-in ever saw it.
    for (const auto& p : values)
        text << "<PARAM id=\"" << p.id << "\" value=\"" << juce::String (p.value, 2) << "\"/>";
    return text;
}

/** A document with the given root attributes and children. */
juce::String document (const juce::String& rootAttributes, const juce::String& children, const juce::String& rootName = "Nw01")
{
    // Attributes and children are inserted as they are, without escaping, so tests can pass broken
    // markup on purpose, and ordinary callers have to pass valid XML. The space after the root's
    // name is added only when there are attributes.
    return juce::String (declaration) + "<" + rootName + (rootAttributes.isEmpty() ? "" : " ") + rootAttributes + ">"
         + children + "</" + rootName + ">";
}

// The flag is text rather than a bool so that tests can write numbers other than 0 and 1. The
// reference is not escaped, so a path with markup characters has to go through the framework's
// writer instead, as the edge value test does.
juce::String presetAttributes (const juce::String& reference, const char* modified)
{
    return "LoadedPreset=\"" + reference + "\" LoadedPresetModified=\"" + modified + "\"";
}

/** The plug-in's save. Every document it writes must pass the check that
    restores apply before parsing, or a session could not be reopened. */
juce::MemoryBlock save (PluginProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // The check gets everything behind the 8 header bytes, including the trailing zero, which the
    // gate treats as the end of the text.
    const auto check = nightwell::checkStateDocument ({ static_cast<const char*> (block.getData()) + 8, block.getSize() - 8 });
    // An expectation rather than an assertion, since this function returns a value and gtest's
    // assertions need a void function. The block is returned either way.
    EXPECT_TRUE (check.accepted()) << "the plug-in wrote a document its restore refuses ("
                                   << nightwell::describe (check.fault) << " at " << check.offset << ")";
    return block;
}

// Goes through setState because that reports whether the block was accepted, while the host's
// entry point setStateInformation returns nothing.
bool restore (PluginProcessor& processor, const juce::MemoryBlock& block)
{
    return processor.setState (block.getData(), static_cast<int> (block.getSize()));
}

/** The XML text of a block that has the plug-in's layout. */
juce::String textOf (const juce::MemoryBlock& block)
{
    // The 9 is the header of 8 bytes plus the trailing zero, so the block must be at least 9 bytes
    // long and must end in that zero. Blocks made without it would lose their last character here.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (block.getSize()) - 9);
}

// The result is null when the text does not parse. Tests that use it without looking rely on the
// block coming from save, which has already put it through the gate.
std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& block)
{
    return juce::parseXML (textOf (block));
}

// Reads the value the audio code sees, in the parameter's own units. An unknown id would give a
// null pointer, which is dereferenced here, so the id must be one of the plug-in's.
float valueOf (PluginProcessor& processor, const juce::String& id)
{
    return processor.getTree().getRawParameterValue (id)->load();
}

// The order is that of the defaults table, so two results can be compared as whole arrays. That
// comparison is exact, unlike expectValues, which allows a small tolerance.
std::array<float, numParameters> valuesOf (PluginProcessor& processor)
{
    std::array<float, numParameters> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = valueOf (processor, defaults[i].id);
    return values;
}

// The host interface takes normalised values, hence the conversion first. The parameter changes at
// once, but the tree behind it is brought up to date later; a save forces that, which is why some
// tests call save right after this.
void setParameter (PluginProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

template <size_t n>
void expectValues (PluginProcessor& processor, const std::array<ParameterValue, n>& expected)
{
    // The tolerance absorbs rounding from the conversion to 0 to 1 and back, and at a hundredth of
    // the 0.01 grid step it cannot hide a value that landed on a neighbouring step. The list may
    // also name just some of the parameters.
    for (const auto& p : expected)
        EXPECT_NEAR (valueOf (processor, p.id), p.value, 1.0e-4f) << p.id;
}

/** Names and values of an element's attributes, in order. */
juce::StringArray attributesOf (const juce::XmlElement& element)
{
    // The order is kept on purpose: comparing the list with an expected one also checks where each
    // attribute stands, which the tests on stamps depend on.
    juce::StringArray attributes;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        attributes.add (element.getAttributeName (i) + "=" + element.getAttributeValue (i));
    return attributes;
}

/** A presets folder holding two preset files, and a file outside it. */
struct PresetsFixture
{
    // Has to stay the first member. Members are initialised in order of declaration and the ones
    // below call it, and being destroyed last it outlives them.
    TemporaryFolder folder;
    juce::File presets = folder.makeFolder ("Presets");
    juce::File warmPad = folder.makeFile ("Presets/Warm_pad.nw01");
    juce::File darkHall = folder.makeFile ("Presets/Dark_hall.nw01");
    // A real file next to the presets folder, so a test that refuses it shows that the location
    // decides and not a missing file.
    juce::File outside = folder.makeFile ("Elsewhere/Stray.nw01");
};

/** The reference and flag a save writes. */
std::pair<juce::String, juce::String> savedPresetInfo (PluginProcessor& processor)
{
    // Makes a complete save each time, so the gate check runs as well. A missing attribute reads
    // as an empty string, which means this cannot tell an absent reference from an empty one.
    const auto xml = documentOf (save (processor));
    return { xml->getStringAttribute ("LoadedPreset"), xml->getStringAttribute ("LoadedPresetModified") };
}
} // namespace

//==============================================================================
TEST (StateDocument, FirstSaveIsTheStampedTreeInTheFrameworksXmlBlock)
{
    PluginProcessor processor { juce::File() };
    const auto block = save (processor);

    // Needed before the arithmetic below, which subtracts 9 from the size: header, trailing zero
    // and at least one byte of text.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    EXPECT_EQ (readLittleEndian (block, 0), 0x21324356u);
    // The length field counts the text alone, without the header and without the trailing zero.
    EXPECT_EQ (readLittleEndian (block, 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], '\0');
    // A zero inside the text would make a reader stop early, so the one at the very end must be
    // the first.
    EXPECT_EQ (std::memchr (bytes + 8, '\0', block.getSize() - 9), nullptr);

    const auto text = textOf (block);
    EXPECT_TRUE (text.startsWith (declaration)) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "the text is one line";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Nw01");
    EXPECT_EQ (attributesOf (*xml), juce::StringArray ({ "CompanyName=Kestrelmoor", "ProductNameWithoutVersion=Nightwell",
                                                         "ProductVersion=0.1.1", "LoadedPreset=", "LoadedPresetModified=0" }));

    // One PARAM per parameter, each with exactly its id and its value in the
    // parameter's own units.
    ASSERT_EQ (xml->getNumChildElements(), numParameters);
    juce::StringArray seen;
    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        // Stops before the attribute accesses below when an element has an unexpected number of
        // them.
        ASSERT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        seen.add (child->getStringAttribute ("id"));
    }
    // The order of the parameters in the document is deliberately not checked, only that each id
    // occurs.
    for (const auto& p : defaults)
    {
        EXPECT_TRUE (seen.contains (p.id)) << p.id;
        // Exact comparison works because the defaults are whole numbers, which float and double
        // both hold without rounding.
        EXPECT_EQ (xml->getChildByAttribute ("id", p.id)->getDoubleAttribute ("value"), p.value) << p.id;
    }
    // All seven distinct ids were found, so a total of seven also rules out an id that is saved
    // twice.
    EXPECT_EQ (seen.size(), numParameters);

    // Without the preset info the document stops after the three stamps.
    juce::MemoryBlock withoutPresetInfo;
    // With false as the second argument the two preset attributes must be absent altogether, not
    // merely empty.
    processor.getState (withoutPresetInfo, false);
    const auto bare = documentOf (withoutPresetInfo);
    ASSERT_NE (bare, nullptr);
    EXPECT_EQ (attributesOf (*bare), juce::StringArray ({ "CompanyName=Kestrelmoor", "ProductNameWithoutVersion=Nightwell",
                                                          "ProductVersion=0.1.1" }));
}

TEST (StateDocument, SavesWithoutAChangeInBetweenAreByteIdentical)
{
    PluginProcessor processor { juce::File() };
    const auto first = save (processor);
    // Hosts may compare saved states to decide whether a session has changed, so saving must not
    // alter anything that a second save would then write differently.
    EXPECT_EQ (save (processor), first);

    setParameter (processor, "Delay", 250.0f);
    const auto afterChange = save (processor);
    // Shows that the comparison can tell two states apart; without it, a save that ignored the
    // parameters would pass.
    EXPECT_NE (afterChange, first);
    EXPECT_EQ (save (processor), afterChange);

    // Values are saved in the parameter's own units, not normalised.
    EXPECT_EQ (documentOf (afterChange)->getChildByAttribute ("id", "Delay")->getDoubleAttribute ("value"), 250.0);
}

//==============================================================================
TEST (StateDocument, RefusedBlocksChangeNothing)
{
    // Built from the changed values, so that a block wrongly applied, even in part, shows up in
    // the parameters.
    const auto valid = makeBlock (document ("", params (changed)));
    const auto validText = document ("", params (changed));

    // Works on a copy of the valid block and replaces the first four bytes, lowest first. The rest
    // stays acceptable, which leaves the magic number as the only possible reason for a refusal.
    const auto withMagic = [&] (juce::uint32 magic) {
        auto block = valid;
        for (size_t i = 0; i < 4; ++i)
            static_cast<juce::uint8*> (block.getData())[i] = static_cast<juce::uint8> (magic >> (8 * i));
        return block;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    // The first block has an intact header with nothing behind it. The magic 0x56433221 stores the
    // same four characters in reverse order, and 0x21324357 changes only the first of them. The
    // three odd length fields read as zero or as negative when taken as a signed integer. The
    // wrong root names show that the comparison is exact, including letter case and any extra
    // character.
    const Case cases[] = {
        { "8 bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "empty", juce::MemoryBlock (valid.getData(), 0) },
        { "length field 0", makeBlock (validText, 0u) },
        { "length field -1", makeBlock (validText, 0xffffffffu) },
        { "length field most negative", makeBlock (validText, 0x80000000u) },
        { "magic big-endian", withMagic (0x56433221) },
        { "magic off by one", withMagic (0x21324357) },
        { "not XML", makeBlock ("Nw01 Mix=20") },
        { "root element not closed", makeBlock (juce::String (declaration) + "<Nw01>" + params (changed)) },
        { "text cut by the length field", makeBlock (validText, static_cast<juce::uint32> (validText.length() / 2)) },
        { "only the declaration", makeBlock (declaration) },
        { "root nw01", makeBlock (document ("", params (changed), "nw01")) },
        { "root NW01", makeBlock (document ("", params (changed), "NW01")) },
        { "root Nw02", makeBlock (document ("", params (changed), "Nw02")) },
        { "root Nw01x", makeBlock (document ("", params (changed), "Nw01x")) },
    };

    PresetsFixture fixture;
    PluginProcessor processor { fixture.presets };

    // Both states of the flag are needed: with the flag already set, a refused block that sets it
    // by mistake would go unnoticed, and with the flag clear, so would one that clears it.
    for (const auto modified : { false, true })
    {
        // A selected preset and a parameter off its default, with the flag both ways.
        ASSERT_TRUE (restore (processor, makeBlock (document (presetAttributes (fixture.warmPad.getFullPathName(), "0"), params (defaults)))));
        // Moving a parameter sets the modified flag by itself, which is all the modified pass
        // needs.
        setParameter (processor, "Threshold", 33.0f);
        if (! modified)
        {
            // For the unmodified pass the same value is restored together with a flag of 0. The
            // parameter stays off its default while the flag is cleared, so the two passes differ
            // in the flag alone.
            ASSERT_TRUE (restore (processor, makeBlock (document (presetAttributes (fixture.warmPad.getFullPathName(), "0"),
                                                                  "<PARAM id=\"Threshold\" value=\"33.0\"/>"))));
        }
        ASSERT_EQ (processor.presetModified.load(), modified);

        const auto values = valuesOf (processor);
        const auto index = processor.getPresetManager().getCurrentIndex();
        // The saved bytes cover what the values and the index do not: attributes, unknown content
        // and the stored reference.
        const auto before = save (processor);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (modified ? ", modified" : ", unmodified"));
            // Each block goes through both entry points, first the one that reports a result and
            // then the one the host calls, so neither can apply something the other refuses.
            EXPECT_FALSE (restore (processor, c.block));
            processor.setStateInformation (c.block.getData(), static_cast<int> (c.block.getSize()));

            EXPECT_EQ (valuesOf (processor), values);
            EXPECT_EQ (processor.getPresetManager().getCurrentIndex(), index);
            EXPECT_EQ (processor.presetModified.load(), modified);
            EXPECT_EQ (save (processor), before);
        }

        SCOPED_TRACE ("no data");
        EXPECT_FALSE (processor.setState (nullptr, static_cast<int> (valid.getSize())));
        // The size is signed in the host's interface, so a negative one can be passed and must not
        // be converted into a huge length.
        EXPECT_FALSE (processor.setState (valid.getData(), -1));
        EXPECT_EQ (save (processor), before);
    }
}

TEST (StateDocument, HostileDocumentsAreRefusedWithoutHarm)
{
    // The nested elements sit below the root and next to the usual parameters, so a depth of 20
    // reaches level 21 of the document. The parameters come first, which would expose a restore
    // that applied them before finding the problem further on. A stream is used because the text
    // grows to 100,000 levels.
    const auto nested = [] (int depth) {
        juce::MemoryOutputStream text;
        text << declaration << "<Nw01>" << params (changed);
        for (int i = 0; i < depth; ++i)
            text << "<a>";
        for (int i = 0; i < depth; ++i)
            text << "</a>";
        text << "</Nw01>";
        return text.toString();
    };

    const auto siblings = [] (int count) {
        juce::String children;
        for (int i = 0; i < count; ++i)
            children << "<Note n=\"" << i << "\"/>";
        return children;
    };

    // The leading space is removed because document() puts its own between the root's name and the
    // attributes.
    const auto rootAttributes = [] (int count) {
        juce::MemoryOutputStream text;
        for (int i = 0; i < count; ++i)
            text << " a" << i << "=\"1\"";
        return text.toString().trimStart();
    };

    // The length counts the bytes of the value alone, without the name and quotes, so it can be
    // set against maxStateValueBytes directly.
    const auto longValue = [] (size_t numBytes) { return "Note=\"" + juce::String::repeatedString ("x", static_cast<int> (numBytes)) + "\""; };

    // The document's own root and seven PARAMs count towards the limit.
    const auto extraAllowed = nightwell::maxStateElements - 1 - numParameters;

    struct Case
    {
        const char* what;
        juce::String text;
        bool accepted;
    };

    // Limits come in pairs, one document at the limit and one just beyond, so that tightening a
    // limit by accident fails as surely as loosening it. The small binary attribute is well
    // formed: 3 bytes are 24 bits, which fill its four characters of six bits each.
    const Case cases[] = {
        // Each of these overflows the stack of the framework's parser.
        { "elements nested 100000 deep", nested (100000), false },
        { "self-referencing entity", "<!DOCTYPE d [ <!ENTITY a \"xx&a;\" > ]><Nw01 v=\"&a;\">" + params (changed) + "</Nw01>", false },
        // Harmless, but no document of this plug-in has a type declaration.
        { "plain entity", "<!DOCTYPE d [ <!ENTITY b \"bee\" > ]><Nw01 v=\"&b;\">" + params (changed) + "</Nw01>", false },
        // The framework's parser never returns from this one.
        { "processing instruction before text", document ("", params (changed) + "<?x?>text"), false },
        { "processing instruction before an element", document ("", "<?x?>" + params (changed)), false },
        // The parser reads past the end of the text after this one.
        { "character reference cut off at the end", juce::String (declaration) + "<Nw01 Note=\"&#x4", false },
        { "one element too many", document ("", params (changed) + siblings (extraAllowed + 1)), false },
        { "as many elements as allowed", document ("", params (changed) + siblings (extraAllowed)), true },
        // Read in half a second, but every later save took 99 s.
        { "200,000 root attributes", document (rootAttributes (200000), params (changed)), false },
        { "one attribute too many on the root", document (rootAttributes (nightwell::maxStateAttributesPerElement + 1), params (changed)), false },
        { "as many attributes on the root as allowed", document (rootAttributes (nightwell::maxStateAttributesPerElement), params (changed)), true },
        // Kept, and written again on every save.
        { "a 50 MiB attribute", document (longValue (50u << 20), params (changed)), false },
        { "an attribute one byte too long", document (longValue (nightwell::maxStateValueBytes + 1), params (changed)), false },
        { "an attribute as long as allowed", document (longValue (nightwell::maxStateValueBytes), params (changed)), true },
        // 20 bytes of value, 2 GiB of memory for the framework, or more than
        // there is for the negative count.
        { "a binary attribute declaring 2 GiB", document ("base64:Note=\"2147483647.\"", params (changed)), false },
        { "a binary attribute declaring a negative count", document ("base64:Note=\"-1.\"", params (changed)), false },
        { "a small binary attribute", document ("base64:Note=\"3.ABCD\"", params (changed)), true },
        { "unknown elements nested 20 deep", nested (20), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case gets its own processor, so a document accepted earlier cannot influence the
        // next one.
        PluginProcessor processor { juce::File() };
        const auto before = save (processor);

        EXPECT_EQ (restore (processor, makeBlock (c.text)), c.accepted);

        // An accepted document must also have taken effect, since returning true without applying
        // the parameters would be no better than a refusal. A refused one must leave the next save
        // the same to the byte.
        if (c.accepted)
            expectValues (processor, changed);
        else
            EXPECT_EQ (save (processor), before);
    }
}

TEST (StateDocument, LengthFieldLongerOrShorterThanTheText)
{
    const auto text = document ("", params (changed));
    // The field counts bytes, not characters. The two agree for this text, which is plain ASCII,
    // but they would not for a preset path with accents.
    const auto length = static_cast<juce::uint32> (text.getNumBytesAsUTF8());

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        bool accepted;
    };

    // A length beyond the end of the block is cut down to what is there, with or without a
    // trailing zero. Dropping ten characters removes the root's end tag and the last three
    // characters of the final parameter, so the remaining text ends inside a value. In the last
    // case the length stops before the garbage, which is therefore never read.
    const Case cases[] = {
        { "longer than the block", makeBlock (text, length + 1000), true },
        { "longer than the block, no trailing zero", makeBlock (text, length + 1000, false), true },
        { "largest length, no trailing zero", makeBlock (text, 0x7fffffffu, false), true },
        { "longer than a block cut inside the document", makeBlock (text.dropLastCharacters (10), length, false), false },
        { "shorter than the data, document complete", makeBlock (text + "<Garbage", length), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PluginProcessor processor { juce::File() };
        EXPECT_EQ (restore (processor, c.block), c.accepted);
        // A refusal leaves the new processor at its defaults, so the table of expected values
        // follows from the same flag.
        expectValues (processor, c.accepted ? changed : defaults);
    }
}

TEST (StateDocument, MalformedUtf8IsRefused)
{
    // Bytes appended to a text as they are, whatever they encode.
    const auto withBytes = [] (const juce::String& before, const char* raw, const juce::String& after = {}) {
        // The bytes go through a stream because a juce::String holds decoded text and could not
        // carry invalid sequences unchanged. Their length comes from strlen, so they must not
        // contain a zero byte.
        juce::MemoryOutputStream text;
        text << before;
        text.write (raw, std::strlen (raw));
        text << after;
        return text.getMemoryBlock();
    };

    // The text starts without its opening bracket, since the two overlong bytes are put in front
    // of it and take the place of that bracket.
    const auto selfReferencingEntity = juce::String ("!DOCTYPE d [ <!ENTITY a \"xx&a;\" > ]><Nw01 v=\"&a;\">") + params (changed) + "</Nw01>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock text;
    };

    const Case cases[] = {
        // Lead bytes whose announced continuation bytes are missing.
        { "malformed sequences in an attribute", withBytes (juce::String (declaration) + "<Nw01 Note=\"", "\xc3(\xff", "\">" + params (changed) + "</Nw01>") },
        { "text ending in a lead byte inside a value", withBytes (juce::String (declaration) + "<Nw01 Note=\"", "\xf0") },
        // Overlong encodings of '<' (0xc0 0xbc) would decode to '<'.
        { "type declaration behind an overlong '<'", withBytes ({}, "\xc0\xbc", selfReferencingEntity) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PluginProcessor processor { juce::File() };
        // blockOfText copies the bytes as they are, whereas makeBlock would need them as a string
        // first.
        EXPECT_FALSE (restore (processor, blockOfText (c.text)));
        expectValues (processor, defaults);
    }
}

TEST (StateDocument, FuzzersFindingsAreHarmless)
{
    struct Case
    {
        const char* what;
        // When this is empty, the loop builds the block itself instead of decoding one.
        const char* base64;
        bool accepted;
        ParameterValue expected; // after the restore (the processor starts at Mix 20)
    };

    // Whole blocks as a host could hand them over.
    const Case cases[] = {
        // Made the framework's parser read past the end of the text: after a
        // lone '&' in text content, a hexadecimal reference cut off by a byte
        // that decodes to ';'.
        { "'&' in text, then '&#x' and the byte 0xBB", "VkMyIbEDAD48YT4mPGE+JiN4uw==", false, { "Mix", 20.0f } },
        // Threshold="60e333...3n": the exponent overflowed the framework's
        // number reader; it is read as infinity, which the range clamps.
        { "exponent of 400 digits in a value", "", true, { "Threshold", 100.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock block;
        if (*c.base64 != 0)
        {
            juce::MemoryOutputStream decoded;
            // Stops the test if the literal cannot be decoded, since a partly decoded block might
            // be refused for a different reason and still pass.
            ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, c.base64));
            block = decoded.getMemoryBlock();
        }
        else
        {
            // Writes the digit 3 four hundred times as the exponent, too long to be sensible as a
            // literal. The letter behind it ends the number and must be ignored like other
            // trailing text.
            block = makeBlock (document ("", "<PARAM id=\"Threshold\" value=\"60e" + juce::String::repeatedString ("3", 400) + "n\"/>"));
        }

        PluginProcessor processor { juce::File() };
        // Mix starts away from its default of 55, so a refused block that reset the parameters
        // would be noticed as well as one that changed them.
        setParameter (processor, "Mix", 20.0f);
        const auto before = save (processor);

        EXPECT_EQ (restore (processor, block), c.accepted);
        EXPECT_NEAR (valueOf (processor, c.expected.id), c.expected.value, 1.0e-4f);
        if (! c.accepted)
        {
            EXPECT_EQ (save (processor), before);
        }
    }
}

TEST (StateDocument, ModifiedFlagTextsThatOverflowTheFrameworksIntegerReadAsSet)
{
    PresetsFixture fixture;
    PluginProcessor processor { fixture.presets };

    // 4294967296 is 2 to the power of 32, so its low 32 bits are all zero, and it is expected to
    // leave the flag clear. The other two have low bits that are not zero: -2147483648 has the top
    // one set and the number of twenty nines is odd. Both are expected to set the flag.
    for (const auto* flag : { "-2147483648", "99999999999999999999", "4294967296" })
    {
        SCOPED_TRACE (flag);
        // The document repeats the values the parameters already have, so no parameter moves and
        // the flag can come only from the text under test.
        ASSERT_TRUE (restore (processor, makeBlock (document (presetAttributes (fixture.warmPad.getFullPathName(), flag), params (defaults)))));
        EXPECT_EQ (processor.presetModified.load(), juce::String (flag) != "4294967296");
    }
}

//==============================================================================
TEST (StateDocument, OtherStampsAreAcceptedAndRewrittenWhereTheyStand)
{
    PluginProcessor processor { juce::File() };

    // Neither another version nor another company name is a reason to refuse a document; the
    // stamps are informative and the next save replaces them.
    const auto text = document ("ProductVersion=\"0.0.7\" Theme=\"dark\" CompanyName=\"Someone else\"", params (changed));
    ASSERT_TRUE (restore (processor, makeBlock (text)));
    expectValues (processor, changed);

    // Stamps already present keep their places; missing ones follow in order.
    const auto xml = documentOf (save (processor));
    EXPECT_EQ (attributesOf (*xml), juce::StringArray ({ "ProductVersion=0.1.1", "Theme=dark", "CompanyName=Kestrelmoor",
                                                         "ProductNameWithoutVersion=Nightwell", "LoadedPreset=",
                                                         "LoadedPresetModified=0" }));
}

TEST (StateDocument, UnknownAttributesAndChildrenSurviveLaterSaves)
{
    // Text content has no place in the tree and is dropped.
    const auto children = "<Notes author=\"me\">some text<Line n=\"1\"><![CDATA[more]]></Line></Notes>" + params (changed) + "<Extra/>";
    PluginProcessor processor { juce::File() };
    ASSERT_TRUE (restore (processor, makeBlock (document ("Theme=\"dark\"", children))));

    // An assertion that fails inside this lambda leaves only the lambda, so the test carries on
    // after the call. It is used for both saves, before and after a parameter change.
    const auto expectKept = [] (const juce::MemoryBlock& block) {
        const auto xml = documentOf (block);
        ASSERT_NE (xml, nullptr);
        // The unknown attribute came first in the document, so the stamps have to be added behind
        // it.
        EXPECT_EQ (xml->getAttributeName (0), "Theme");
        EXPECT_EQ (xml->getStringAttribute ("Theme"), "dark");

        // The two extra elements are Notes in front of the parameters and Extra behind them, at
        // index 0 and index 8, with the seven parameters in between.
        ASSERT_EQ (xml->getNumChildElements(), numParameters + 2);
        const auto* notes = xml->getChildElement (0);
        EXPECT_EQ (notes->getTagName(), "Notes");
        EXPECT_EQ (notes->getStringAttribute ("author"), "me");
        ASSERT_EQ (notes->getNumChildElements(), 1);
        EXPECT_EQ (notes->getChildElement (0)->getTagName(), "Line");
        EXPECT_EQ (notes->getChildElement (0)->getStringAttribute ("n"), "1");
        // The Line element held nothing but character data, and since that is dropped it must come
        // back without any children.
        EXPECT_EQ (notes->getChildElement (0)->getNumChildElements(), 0);
        EXPECT_EQ (xml->getChildElement (numParameters + 1)->getTagName(), "Extra");
    };

    expectKept (save (processor));

    // Writing a new value into a parameter's element must leave its neighbours alone, so the same
    // expectations are checked again after a change.
    setParameter (processor, "Mix", 80.0f);
    const auto afterChange = save (processor);
    expectKept (afterChange);
    EXPECT_EQ (documentOf (afterChange)->getChildByAttribute ("id", "Mix")->getDoubleAttribute ("value"), 80.0);

    // And they travel on to the next instance unchanged.
    PluginProcessor next { juce::File() };
    ASSERT_TRUE (restore (next, afterChange));
    // Saving in the second instance gives the same bytes, which shows that passing a session on
    // does not reorder or rewrite anything.
    EXPECT_EQ (save (next), afterChange);
}

TEST (StateDocument, MissingParamKeepsItsValueAndParamWithoutValueTakesTheDefault)
{
    PluginProcessor processor { juce::File() };
    for (const auto& p : changed)
        setParameter (processor, p.id, p.value);
    // Brings the changed values into the tree first, so the restore replaces a tree that really
    // holds them.
    save (processor);

    // Three cases in one document: DelayMix and Feedback carry a value, Delay is present without
    // one, and the other four are not mentioned.
    const auto children = "<PARAM id=\"DelayMix\" value=\"10.0\"/>"
                          "<PARAM id=\"Delay\"/>"
                          "<PARAM id=\"Feedback\" value=\"12.0\"/>";
    ASSERT_TRUE (restore (processor, makeBlock (document ("", children))));

    // DelayMix and Feedback follow the document and Delay falls back to its default of 85. The
    // remaining four keep what was set before, so a missing element means "leave it", while a
    // missing value means "reset it".
    const std::array<ParameterValue, numParameters> expected { {
        { "Mix", 20.0f },
        { "DelayMix", 10.0f },
        { "OutputGain", -6.0f },
        { "Delay", 85.0f },
        { "Feedback", 12.0f },
        { "Threshold", 60.0f },
        { "Depth", 30.0f },
    } };
    expectValues (processor, expected);

    // The kept values are in the next save, so another instance gets them too.
    const auto block = save (processor);
    PluginProcessor next { juce::File() };
    ASSERT_TRUE (restore (next, block));
    expectValues (next, expected);
    // Identical bytes are possible only if the first save filled in the parameters that the
    // restored document had left out.
    EXPECT_EQ (save (next), block);
}

TEST (StateDocument, ValueTextsAreReadIntoTheRange)
{
    struct Case
    {
        const char* text;
        float expectedMix;
    };

    // Mix runs from 0 to 100, so 250 and infinity end at 100, and -3 and minus infinity at 0. A
    // value inside the range, such as 33.33, passes through.
    const Case cases[] = {
        { "33.33", 33.33f },
        { "250", 100.0f },
        { "-3", 0.0f },
        { "inf", 100.0f },
        { "-inf", 0.0f },
        // Not a number: as if the value were missing, the default.
        { "nan", 55.0f },
        { "-nan", 55.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        PluginProcessor processor { juce::File() };
        // 70 is none of the expected results, so a restore that ignored the text would fail in
        // every case.
        setParameter (processor, "Mix", 70.0f);

        ASSERT_TRUE (restore (processor, makeBlock (document ("", juce::String ("<PARAM id=\"Mix\" value=\"") + c.text + "\"/>"))));
        EXPECT_NEAR (valueOf (processor, "Mix"), c.expectedMix, 1.0e-4f);

        // The save has to contain the value after clamping. If the original text were kept, the
        // next restore would have to interpret it again.
        const auto xml = documentOf (save (processor));
        const auto* saved = xml->getChildByAttribute ("id", "Mix");
        ASSERT_NE (saved, nullptr);
        EXPECT_NEAR (saved->getDoubleAttribute ("value"), c.expectedMix, 1.0e-4);
    }
}

TEST (StateDocument, RestoredValueIsSavedAsTheValueTheParameterHolds)
{
    // The same document restored into instances whose parameter starts at its
    // default, at its minimum and at its maximum: each save then writes what
    // the parameter holds, so all three are byte for byte the same.
    struct Case
    {
        const char* text;
        float expectedDepth;
    };

    // Depth runs from 3 to 150 in steps of 0.01, so 150.004 ends at 150 and 33.333 at 33.33, while
    // 2.999 is raised to 3. Reading skips leading spaces, stops at the first character that is not
    // part of a number and understands exponents, so 0.3e1 is 3. An exponent too large for the
    // number type counts as infinity.
    const Case cases[] = {
        { "-inf", 3.0f },
        { "inf", 150.0f },
        { "+inf", 150.0f },
        { "-1e6", 3.0f },
        { "1e30", 150.0f },
        { "1e-30", 3.0f },
        { "-1e3333333333", 3.0f },
        { "2.999", 3.0f },
        { "3.0000001", 3.0f },
        { "3", 3.0f },
        { "0.3e1", 3.0f },
        { "150.004", 150.0f },
        { " 150", 150.0f },
        { "150abc", 150.0f },
        { "33.333", 33.33f },
        // Not a number: the default.
        { "nan", 100.0f },
        { "100.00", 100.0f },
    };

    const auto startingAt = [] (float depth) {
        auto processor = std::make_unique<PluginProcessor> (juce::File());
        // A start of 0 stands for an untouched processor. It cannot be mistaken for a real value,
        // since Depth is never below 3.
        if (depth > 0.0f)
            setParameter (*processor, "Depth", depth);

        // A save writes the moved value into the tree, as a host's save of the
        // session before the restore would.
        save (*processor);
        return processor;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // An unknown attribute on the parameter's element stays where it is.
        const auto block = makeBlock (document ("", juce::String ("<PARAM id=\"Depth\" value=\"") + c.text + "\" unit=\"ms\"/>"));

        std::vector<juce::MemoryBlock> saves;
        // The critical combination is a text that lands on the value the parameter already has,
        // such as inf with Depth at 150. Nothing moves then, so no change would prompt the tree to
        // be updated, yet the save must contain 150. Starting at both ends of the range and at the
        // default covers that for each text. The first start leaves the default untouched, the
        // last sets the same value explicitly.
        for (const auto start : { 0.0f, 3.0f, 150.0f, 100.0f })
        {
            SCOPED_TRACE (start);
            const auto processor = startingAt (start);
            ASSERT_TRUE (restore (*processor, block));
            EXPECT_NEAR (valueOf (*processor, "Depth"), c.expectedDepth, 1.0e-4f);

            saves.push_back (save (*processor));
            const auto xml = documentOf (saves.back());
            const auto* saved = xml->getChildByAttribute ("id", "Depth");
            ASSERT_NE (saved, nullptr);
            // The three are id, value and the unknown unit, so rewriting the value must neither
            // drop nor duplicate an attribute.
            EXPECT_EQ (saved->getNumAttributes(), 3);
            EXPECT_EQ (saved->getStringAttribute ("unit"), "ms");
            // Compared exactly, because the saved text has to give back the very same float. A
            // rounded text would let the value drift from one save to the next.
            EXPECT_EQ (static_cast<float> (saved->getDoubleAttribute ("value")), valueOf (*processor, "Depth"));

            // And a save after restoring that save is the same again.
            const auto again = startingAt (start);
            // The second processor begins at the same start value, so the saved document, not the
            // history of the first processor, has to account for the result.
            ASSERT_TRUE (restore (*again, saves.back()));
            EXPECT_EQ (save (*again), saves.back());
        }

        // The first entry is the save of the untouched processor, and the others are measured
        // against it. Both texts are printed because two differing memory blocks would say little
        // by themselves.
        for (size_t i = 1; i < saves.size(); ++i)
            EXPECT_EQ (saves[i], saves.front()) << "instance " << i << " saved:\n"
                                                << textOf (saves[i]) << "\nthe fresh one:\n"
                                                << textOf (saves.front());
    }
}

TEST (StateDocument, RestoreClearsTheUndoHistory)
{
    PluginProcessor processor { juce::File() };
    setParameter (processor, "Mix", 80.0f);
    save (processor); // writes the new value into the tree, with undo
    // Opens a separate transaction so that the property set next is a step of its own, whatever
    // the save before it recorded.
    processor.getTree().undoManager.beginNewTransaction();
    processor.getTree().state.setProperty ("Scratch", 1, &processor.getTree().undoManager);
    // Without this the final expectation would hold even if a restore never touched the history.
    ASSERT_TRUE (processor.getTree().undoManager.canUndo());

    ASSERT_TRUE (restore (processor, makeBlock (document ("", params (changed)))));
    // Undoing a step recorded before the restore would bring back parts of a session that is no
    // longer loaded, so none may remain.
    EXPECT_FALSE (processor.getTree().undoManager.canUndo());
}

//==============================================================================
TEST (StateDocument, DocumentWithoutPresetReferenceKeepsTheSelection)
{
    struct Case
    {
        const char* what;
        const char* rootAttributes;
        bool parametersDiffer;
    };

    // The last case carries a flag of 1 without a reference. With no preset named, the flag is not
    // taken from the document, and whether it is set depends only on whether the values differ.
    const Case cases[] = {
        { "no reference, values changed", "", true },
        { "no reference, same values", "", false },
        { "empty reference, values changed", "LoadedPreset=\"\" LoadedPresetModified=\"0\"", true },
        { "empty reference, same values", "LoadedPreset=\"\" LoadedPresetModified=\"1\"", false },
    };

    PresetsFixture fixture;
    const auto reference = fixture.warmPad.getFullPathName();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PluginProcessor processor { fixture.presets };
        // Selects a preset with the flag clear and the values at their defaults, so the second
        // restore starts from a known state and "same values" really means that no parameter
        // moves.
        ASSERT_TRUE (restore (processor, makeBlock (document (presetAttributes (reference, "0"), params (defaults)))));
        ASSERT_EQ (savedPresetInfo (processor), std::make_pair (reference, juce::String ("0")));
        const auto index = processor.getPresetManager().getCurrentIndex();

        ASSERT_TRUE (restore (processor, makeBlock (document (c.rootAttributes, params (c.parametersDiffer ? changed : defaults)))));

        EXPECT_EQ (processor.getPresetManager().getCurrentIndex(), index);
        // With the selection kept, changed values no longer match the preset, so the flag has to
        // be set; equal values leave it clear.
        EXPECT_EQ (processor.presetModified.load(), c.parametersDiffer);
        EXPECT_EQ (savedPresetInfo (processor), std::make_pair (reference, juce::String (c.parametersDiffer ? "1" : "0")));
    }
}

TEST (StateDocument, NamedPresetIsSelectedWithTheDocumentsFlagAfterTheParameters)
{
    PresetsFixture fixture;
    const auto warmPad = fixture.warmPad.getFullPathName();
    const auto darkHall = fixture.darkHall.getFullPathName();

    struct Case
    {
        const char* what;
        juce::String rootAttributes;
        // Empty when no preset may be selected after the restore.
        juce::String savedReference;
        bool modified;
    };

    // The relative path and the one with a parent step both lead to an existing preset, yet select
    // nothing: the reference counts as it is written and is not resolved first. In the cases that
    // select nothing, the document asks for a set flag and must not get it, because a flag without
    // a preset has no meaning.
    const Case cases[] = {
        { "existing preset, not modified", presetAttributes (warmPad, "0"), warmPad, false },
        { "existing preset, modified", presetAttributes (warmPad, "1"), warmPad, true },
        { "existing preset, no flag", "LoadedPreset=\"" + warmPad + "\"", warmPad, false },
        { "missing file", presetAttributes (fixture.presets.getChildFile ("Gone.nw01").getFullPathName(), "1"), "", false },
        { "file outside the presets folder", presetAttributes (fixture.outside.getFullPathName(), "1"), "", false },
        { "relative path", presetAttributes ("Presets/Warm_pad.nw01", "1"), "", false },
        { "path with a parent step", presetAttributes (fixture.presets.getFullPathName() + "/../Presets/Warm_pad.nw01", "1"), "", false },
        // No factory presets exist: selection and flag stay as they were, and
        // the flag is then set by the changed parameters.
        { "factory preset", presetAttributes ("FactoryPreset:Warm pad", "0"), darkHall, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PluginProcessor processor { fixture.presets };
        // Another preset is selected beforehand, so each case shows whether the selection moved,
        // was cleared or stayed. The factory case expects this one to remain.
        ASSERT_TRUE (restore (processor, makeBlock (document (presetAttributes (darkHall, "0"), params (defaults)))));
        ASSERT_FALSE (processor.presetModified.load());

        // The changed values set the flag while they are being applied. The first case still
        // expects it clear, so the document's flag has to be applied after the parameters; the
        // other way round, every restored session would look modified.
        ASSERT_TRUE (restore (processor, makeBlock (document (c.rootAttributes, params (changed)))));
        expectValues (processor, changed);
        EXPECT_EQ (processor.presetModified.load(), c.modified);

        // The saved flag can be 1 only next to a reference, so a save without a selection writes
        // 0.
        const auto savedFlag = juce::String (c.savedReference.isNotEmpty() && c.modified ? "1" : "0");
        EXPECT_EQ (savedPresetInfo (processor), std::make_pair (c.savedReference, savedFlag));

        if (c.savedReference.isEmpty())
        {
            // Checked in addition to the saved reference, which would also be empty if the
            // selection were kept but not written.
            EXPECT_LE (processor.getPresetManager().getCurrentIndex(), 9) << "no user preset is current";
        }
    }
}

//==============================================================================
TEST (StateDocument, RoundTripBetweenInstancesGivesIdenticalParametersAndBlock)
{
    PresetsFixture fixture;
    PluginProcessor source { fixture.presets };
    ASSERT_TRUE (restore (source, makeBlock (document ("Theme=\"dark\" " + presetAttributes (fixture.warmPad.getFullPathName(), "0"),
                                                       params (defaults)))));
    // The document restored above set the flag to 0, so these changes are what sets it, and the
    // expectation further down shows that it travels to the other instance.
    for (const auto& p : changed)
        setParameter (source, p.id, p.value);

    const auto block = save (source);

    PluginProcessor destination { fixture.presets };
    // Uses the host's own entry point, which returns nothing, so success is judged by the
    // comparisons that follow.
    destination.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    // Exact equality, not a tolerance: rendering the same session in another instance must not
    // differ by rounding.
    EXPECT_EQ (valuesOf (destination), valuesOf (source));
    expectValues (destination, changed);
    EXPECT_TRUE (destination.presetModified.load());
    EXPECT_EQ (save (destination), block);
    EXPECT_EQ (savedPresetInfo (destination), std::make_pair (fixture.warmPad.getFullPathName(), juce::String ("1")));
}

TEST (StateDocument, DocumentsWithEdgeValuesRestoreInAnotherInstance)
{
    enum class Values
    {
        defaults,
        minimums,
        maximums,
        offGrid
    };

    struct Case
    {
        const char* what;
        juce::String presetFileName; // empty: no preset selected
        juce::String theme;          // an extra root attribute carried along
        Values values;
    };

    // Needed because a juce::String made directly from a character pointer takes the bytes as
    // plain ASCII, so text beyond that has to be marked as UTF-8.
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };

    // The names and themes hold characters that XML has to escape, among them line breaks, control
    // characters and text that already looks like an entity. The literals are split before the
    // letters e and c because both are hexadecimal digits and would be drawn into the escape in
    // front of them.
    const Case cases[] = {
        { "plain", "Plain.nw01", "dark", Values::defaults },
        { "minimums", "", "", Values::minimums },
        { "maximums", "", "", Values::maximums },
        { "values off the 0.01 grid", "", "", Values::offGrid },
        { "markup characters in the preset name", "Angles <a> & \"quotes\" 'too'; &amp;.nw01", "<&>\"'", Values::maximums },
        { "letters beyond ASCII", utf8 ("Gr\xc3\xbc\xc3\x9f"
                                        "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80.nw01"),
          utf8 ("\xe2\x82\xac \xef\xbf\xbd \xf4\x8f\xbf\xbf"), Values::minimums },
        { "tab, line break and a control character", "Tab\there\nline\x01"
                                                     "char.nw01",
          "\t\r\n\x01\x1f\x7f", Values::offGrid },
        { "every printable ASCII character", "Back\\slash #$%.nw01",
          " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", Values::defaults },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new folder per case, so each processor finds at most the one preset that the case
        // names.
        TemporaryFolder folder;
        const auto presets = folder.makeFolder ("Presets");
        const auto preset = c.presetFileName.isEmpty() ? juce::File() : folder.makeFile ("Presets/" + c.presetFileName);
        // The names contain quotes, angle brackets and line breaks, which not every file system
        // allows. This stops the test there instead of letting it fail later for a reason that has
        // nothing to do with the document.
        ASSERT_TRUE (preset == juce::File() || preset.existsAsFile());

        // The document is written by the framework's writer, as a host's saved
        // session holds it; the values are chosen per parameter from its range.
        PluginProcessor source { presets };
        // Inside this loop the name hides the helper function document(), which would not do here:
        // it inserts text without escaping, while the framework's writer escapes the paths and
        // themes.
        juce::XmlElement document ("Nw01");
        // An empty theme is left out altogether. The comparison at the end still works, since a
        // missing attribute reads as an empty string.
        if (c.theme.isNotEmpty())
            document.setAttribute ("Theme", c.theme);
        if (preset != juce::File())
        {
            document.setAttribute ("LoadedPreset", preset.getFullPathName());
            document.setAttribute ("LoadedPresetModified", "0");
        }

        for (const auto& p : defaults)
        {
            const auto& range = source.getTree().getParameter (p.id)->getNormalisableRange();
            // The off-grid value lies a third of the way into each range: Mix, from 0 to 100, gets
            // 33.3333 and has to be snapped. Depth, from 3 to 150, gets 52, which happens to be on
            // the grid.
            const auto value = c.values == Values::minimums ? range.start
                             : c.values == Values::maximums ? range.end
                             : c.values == Values::offGrid  ? range.start + (range.end - range.start) / 3.0f
                                                            : p.value;
            auto* param = document.createNewChildElement ("PARAM");
            param->setAttribute ("id", p.id);
            param->setAttribute ("value", value);
        }

        ASSERT_TRUE (restore (source, makeBlock (document.toString (juce::XmlElement::TextFormat().singleLine()))));
        if (preset != juce::File())
        {
            // Makes sure that the source accepted the reference. Otherwise both instances would
            // have no selection and the comparison of their indices would prove nothing.
            ASSERT_EQ (savedPresetInfo (source).first, preset.getFullPathName());
        }

        const auto block = save (source);

        PluginProcessor destination { presets };
        ASSERT_TRUE (restore (destination, block));
        // Compared with the source and not with the values written above, because the source has
        // already clamped and snapped them.
        EXPECT_EQ (valuesOf (destination), valuesOf (source));
        EXPECT_EQ (destination.getPresetManager().getCurrentIndex(), source.getPresetManager().getCurrentIndex());
        // The theme is read back after parsing, so this confirms that escaping and reading cancel
        // out for every character in it.
        EXPECT_EQ (documentOf (block)->getStringAttribute ("Theme"), c.theme);
        EXPECT_EQ (save (destination), block);
    }
}

//==============================================================================
namespace
{
// Parameters have to be set before the call, because prepareToPlay runs here and the processor
// then starts from the values it finds. The input is copied and stays as it is.
juce::AudioBuffer<float> render (PluginProcessor& processor, const juce::AudioBuffer<float>& input)
{
    constexpr int blockSize = 256;
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        // The view refers to the samples of the output and copies nothing, so the processor works
        // in place. The last block may be shorter: 24000 samples make 93 blocks of 256 and one of
        // 192.
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                       juce::jmin (blockSize, output.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
    return output;
}

juce::AudioBuffer<float> noise (int numSamples)
{
    // The fixed seed gives the same signal on every run, which the bit for bit comparisons need.
    // The samples lie from -0.5 up to but not including 0.5, and the channels differ because they
    // draw from one sequence.
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    return buffer;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
{
    // Compares bits and not numbers, so 0 and -0 count as different. The second buffer must have
    // at least the channels and samples of the first, and from must not lie beyond the end.
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c, from), b.getReadPointer (c, from), sizeof (float) * size_t (a.getNumSamples() - from)) != 0)
            return false;
    return true;
}
} // namespace

TEST (StateDocument, RestoredValuesReachTheSignalChain)
{
    // At 48 kHz this is half a second. The comparison from sample 12000 on starts at 0.25 s, while
    // the longer ramp of 0.1 s ends after 4800 samples.
    const auto input = noise (24000);
    const int settled = 12000; // well after the 0.1 s and 75 ms ramps

    // Mix 0 % and 0 dB: once the ramps are done the output is the input itself.
    PluginProcessor dryOnly { juce::File() };
    ASSERT_TRUE (restore (dryOnly, makeBlock (document ("", "<PARAM id=\"Mix\" value=\"0\"/><PARAM id=\"OutputGain\" value=\"0\"/>"))));
    EXPECT_TRUE (sameSamples (render (dryOnly, input), input, settled));

    PluginProcessor untouched { juce::File() };
    const auto defaultOutput = render (untouched, input);
    // The control for the check above: with default settings the output must differ from the
    // input, or the dry comparison would pass even if the chain did nothing at all.
    EXPECT_FALSE (sameSamples (defaultOutput, input, settled));

    // Every restored value drives the chain as the same value set by the host does.
    PluginProcessor hostSet { juce::File() };
    for (const auto& p : changed)
        setParameter (hostSet, p.id, p.value);

    PluginProcessor restored { juce::File() };
    ASSERT_TRUE (restore (restored, makeBlock (document ("", params (changed)))));

    const auto expected = render (hostSet, input);
    // Compared from the first sample, so the beginning counts too: a restored processor must not
    // ramp from the defaults where one set by the host does not.
    EXPECT_TRUE (sameSamples (render (restored, input), expected, 0));
    // Shows that the changed values are audible in this signal. If they were not, two processors
    // that ignored them would also agree.
    EXPECT_FALSE (sameSamples (defaultOutput, expected, 0));
}
