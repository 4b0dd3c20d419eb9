// SPDX-License-Identifier: GPL-3.0-or-later
// The check every state document passes before the framework's XML parser
// sees it: which texts it accepts and what it hands on, and, for each rule of
// the grammar, texts that break it and are refused for that reason.

#include "StateDocumentGate.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
using nightwell::checkStateDocument;
using nightwell::StateDocumentFault;

// Each level contributes one start tag and, in the second loop, one end tag, so a depth of 3 gives
// three start tags followed by three end tags. The outermost element is the root and counts as a
// level, which is why maxStateDepth itself can be passed as the deepest accepted case. A depth of
// 0 gives an empty text, which has no root at all.
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// The root is one of the counted elements, so the loop starts at 1: a count of 3 gives the root
// with two children. The count must be at least 1, since 0 also yields the root alone. All
// children are siblings, so the element limit is reached without coming near the depth limit.
std::string elements (int count)
{
    std::string text = "<Nw01>";
    for (int i = 1; i < count; ++i)
        text += "<b/>";
    return text + "</Nw01>";
}

// The space at the end is part of the constant and makes it 39 bytes long, the figure writtenAs
// uses for the declaration. The tables below are built from this string during static
// initialisation, which within one file runs in order of definition, so it has to stay above
// acceptedTexts.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

/** A root element with count attributes a0, a1, ... holding "1". */
std::string attributes (int count)
{
    std::string text = "<Nw01";
    // The running number keeps the names distinct. With repeated names the text would be refused
    // as a duplicate attribute, and the limit on the number of attributes would never be tested.
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"1\"";
    return text + "/>";
}

/** A root element with one attribute whose value is what repeated n times. */
std::string valueOf (const std::string& what, size_t n, char quote = '"')
{
    // The repeated text goes in unescaped, so it must not contain the quote character that
    // encloses the value. The cases that repeat a double quote therefore pass a single quote as
    // the third argument.
    std::string text = "<Nw01 v=";
    text += quote;
    // Room for the whole result is taken once, because n runs up to the value limit. The 4 covers
    // the closing quote and the two characters that end the tag, with one byte to spare.
    text.reserve (text.size() + what.size() * n + 4);
    for (size_t i = 0; i < n; ++i)
        text += what;
    return text + quote + "/>";
}

/** The text padded with spaces after the root to exactly numBytes. */
std::string paddedTo (std::string text, size_t numBytes)
{
    // resize would also cut a longer text, so the text passed in has to be shorter than numBytes.
    // Spaces are used because whitespace after the root is allowed and leaves the length as the
    // only rule at stake.
    text.resize (numBytes, ' ');
    return text;
}

/** A root element whose attributes' values, each of plain letters, add up to
    a document of exactly numBytes as the framework writes it: the declaration
    and "<Nw01", then ' vN="..."' each, then "/>". */
std::string writtenAs (size_t numBytes)
{
    // The 39 is the declaration with the space behind it, the 5 is the opening bracket with the
    // root's name, and the 2 is the end of an empty tag. Together they are the 46 bytes of a
    // written document whose root has neither attributes nor children.
    constexpr size_t fixedBytes = 39 + 5 + 2;
    std::string text = "<Nw01";
    // The sizes are unsigned, so numBytes has to be at least fixedBytes; anything smaller would
    // wrap round to a huge remainder.
    auto remaining = numBytes - fixedBytes;

    // Each pass adds one attribute and takes its full written size off the remainder, and the loop
    // ends when that is exactly zero. Several attributes are needed because a single value may not
    // exceed maxStateValueBytes, and the point is to reach the document limit without breaking the
    // value limit.
    for (int i = 0; remaining > 0; ++i)
    {
        const auto name = "v" + std::to_string (i);
        // The 4 counts the space before the name, the equals sign and the two quotes. For v0 the
        // overhead is 6 bytes, for v10 it is 7.
        const auto overhead = name.size() + 4;
        // The remainder must be at least the overhead whenever this line is reached, or the
        // unsigned subtraction wraps. A remainder equal to the overhead is fine and gives an empty
        // value. Keep this in mind when changing either limit, since they decide what is left for
        // the last attribute.
        const auto valueBytes = std::min (nightwell::maxStateValueBytes, remaining - overhead);
        text += " " + name + "=\"" + std::string (valueBytes, 'x') + "\"";
        remaining -= overhead + valueBytes;
    }

    // The text is returned without the declaration, although its 39 bytes were subtracted above.
    // The gate counts what the framework would write, and the framework adds the declaration
    // itself, so the input is shorter than numBytes while the written form meets it exactly.
    return text + "/>";
}

// The tables divide this by the written size of one character: 6 for a double quote, which is
// written as a named entity, and 8 for the character with the number 19968, which is written as a
// decimal reference of five digits.
constexpr auto maxValue = nightwell::maxStateValueBytes;

struct Accepted
{
    const char* what;
    // A std::string rather than a character pointer, because one case holds a zero byte in the
    // middle. Its explicit length of 16 is made up of 7 bytes of root, the zero and 8 bytes of
    // garbage.
    std::string text;
    std::string markup;
};

// Most limits appear here at their exact value and in the refused table one step beyond. The
// binary case has its number written out: 294906 bytes at six bits per character make 393208
// characters, plus 7 for the count and its dot, 393215 in all, so it has to be worked out again if
// maxStateValueBytes changes. Literals are split before the letter e where a hexadecimal escape
// precedes it, since the escape would otherwise swallow that letter as another digit.
const Accepted acceptedTexts[] = {
    { "the plug-in's own layout",
      declaration + "<Nw01 CompanyName=\"Kestrelmoor\" LoadedPreset=\"\"><PARAM id=\"Mix\" value=\"55.0\"/></Nw01>",
      "<Nw01 CompanyName=\"Kestrelmoor\" LoadedPreset=\"\"><PARAM id=\"Mix\" value=\"55.0\"/></Nw01>" },
    { "no declaration", "<Nw01/>", "<Nw01/>" },
    { "declaration in single quotes, version only", "<?xml version='1.1'?><Nw01/>", "<Nw01/>" },
    { "declaration with standalone, encoding in lower case",
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n<Nw01/>", "<Nw01/>" },
    { "whitespace before the declaration and around everything",
      " \t\n<?xml version=\"1.0\"?>\n<Nw01 \n a = \"1\"\t>\n  <b />\n</Nw01 >\n\n", "<Nw01 \n a = \"1\"\t><b /></Nw01 >" },
    { "comments before the root and inside it are left out",
      "<!-- one --><!----><Nw01><!-- two - still two --><b/></Nw01>", "<Nw01><b/></Nw01>" },
    { "text and CDATA are left out",
      "<Nw01>some text &amp; &#233; more<b>x</b><![CDATA[<c/> & ]]]]></Nw01>", "<Nw01><b></b></Nw01>" },
    { "the five entities and character references in a value",
      "<Nw01 v=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x1F600;&#x10FFFF;&#1;&#9;&#000000000065;&#x0000004A;\"/>", "" },
    { "quotes of the other kind inside a value", "<Nw01 a=\"it's\" b='say \"hi\"' c=\"a > b\"/>", "" },
    { "UTF-8 of every length in values and text",
      "<Nw01 Note=\"Gr\xc3\xbc\xc3\x9f"
      "e \xe2\x82\xac \xf0\x9f\x98\x80\">\xe6\x97\xa5</Nw01>",
      "<Nw01 Note=\"Gr\xc3\xbc\xc3\x9f"
      "e \xe2\x82\xac \xf0\x9f\x98\x80\"></Nw01>" },
    { "names with the other name characters", "<_x:y.z-1 _a:b.c-2=\"\"/>", "<_x:y.z-1 _a:b.c-2=\"\"/>" },
    { "the text ends at a zero byte", std::string ("<Nw01/>\0<garbage", 16), "<Nw01/>" },
    { "nested as deep as allowed", nested (nightwell::maxStateDepth), nested (nightwell::maxStateDepth) },
    { "as many elements as allowed", elements (nightwell::maxStateElements), "" },
    { "as many attributes as allowed", attributes (nightwell::maxStateAttributesPerElement), "" },
    { "a text as long as allowed", paddedTo ("<Nw01/>", nightwell::maxStateDocumentBytes), "<Nw01/>" },
    { "a value as long as allowed", valueOf ("x", maxValue), "" },
    { "a value of quotes, written back six bytes each, as long as allowed", valueOf ("\"", maxValue / 6, '\''), "" },
    { "a value of references to characters beyond ASCII, written back as they stand, as long as allowed",
      valueOf ("&#19968;", maxValue / 8), "" },
    { "a document as long as allowed as written back", writtenAs (nightwell::maxStateWrittenBytes), "" },
    { "a binary value the framework writes back as long as allowed", "<Nw01 base64:b=\"294906.\"/>", "" },
    { "a binary name without '.' in the value is text", "<Nw01 base64:b=\"-1\" base64:=\"x\"/>", "" },
};
} // namespace

TEST (StateDocumentGate, AcceptsTheGrammarAndHandsOnOnlyTheTags)
{
    for (const auto& c : acceptedTexts)
    {
        SCOPED_TRACE (c.what);
        const auto check = checkStateDocument (c.text);
        // A failed expectation does not stop the loop, so one run reports every failing text, each
        // under the name given to the trace.
        EXPECT_TRUE (check.accepted()) << nightwell::describe (check.fault) << " at " << check.offset;

        // An empty expectation means: the tags are the whole text.
        EXPECT_EQ (check.markup, c.markup.empty() ? c.text : c.markup);
    }
}

// A refusal alone is not enough here: the reported fault has to be the one named. That also pins
// down which rule wins where a text breaks more than one, so reordering the checks inside the gate
// can fail a case even though the text is still refused.
TEST (StateDocumentGate, RefusesEachBrokenRuleByName)
{
    struct Refused
    {
        const char* what;
        std::string text;
        StateDocumentFault fault;
    };

    // Some faults depend on the order of checks. A child left open is reported at the root's end
    // tag as a mismatch, not as an unclosed element. The 200,000 attributes make a text of
    // 2,288,897 bytes and are refused for that length before any attribute is counted. The binary
    // count 294907 needs 393210 characters plus 7, two more than 294906 does, because characters
    // come in whole numbers.
    const Refused cases[] = {
        // Characters.
        { "lead byte without its continuation", "<Nw01 a=\"\xc3(\"/>", StateDocumentFault::malformedUtf8 },
        { "continuation byte alone", "<Nw01 a=\"\x80\"/>", StateDocumentFault::malformedUtf8 },
        { "overlong '<'", "\xc0\xbc!DOCTYPE d><Nw01/>", StateDocumentFault::malformedUtf8 },
        { "overlong three-byte form", "<Nw01 a=\"\xe0\x80\xaf\"/>", StateDocumentFault::malformedUtf8 },
        { "surrogate", "<Nw01 a=\"\xed\xa0\x80\"/>", StateDocumentFault::malformedUtf8 },
        { "beyond U+10FFFF", "<Nw01 a=\"\xf4\x90\x80\x80\"/>", StateDocumentFault::malformedUtf8 },
        { "byte 0xFF", "<Nw01 a=\"\xff\"/>", StateDocumentFault::malformedUtf8 },
        { "sequence cut off by the end of the text", "<Nw01 a=\"\xe2\x82", StateDocumentFault::malformedUtf8 },
        { "the fuzzer's reproducer text", "><a>&<a>&#x\xbb", StateDocumentFault::malformedUtf8 },
        { "control character", "<Nw01 a=\"\x01\"/>", StateDocumentFault::forbiddenCharacter },
        { "vertical tab as whitespace", "<Nw01\x0b/>", StateDocumentFault::forbiddenCharacter },
        { "U+FFFE", "<Nw01 a=\"\xef\xbf\xbe\"/>", StateDocumentFault::forbiddenCharacter },

        // Declaration and prolog.
        { "declaration without version", "<?xml encoding=\"UTF-8\"?><Nw01/>", StateDocumentFault::malformedDeclaration },
        { "declaration without anything", "<?xml ?><Nw01/>", StateDocumentFault::malformedDeclaration },
        { "version 2.0", "<?xml version=\"2.0\"?><Nw01/>", StateDocumentFault::malformedDeclaration },
        { "another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Nw01/>", StateDocumentFault::malformedDeclaration },
        { "standalone before encoding", "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?><Nw01/>", StateDocumentFault::malformedDeclaration },
        { "version twice", "<?xml version=\"1.0\" version=\"1.0\"?><Nw01/>", StateDocumentFault::malformedDeclaration },
        { "unknown pseudo-attribute", "<?xml version=\"1.0\" x=\"1\"?><Nw01/>", StateDocumentFault::malformedDeclaration },
        { "unquoted version", "<?xml version=1.0?><Nw01/>", StateDocumentFault::malformedDeclaration },
        { "declaration not closed", "<?xml version=\"1.0\"", StateDocumentFault::malformedDeclaration },
        { "no space between pseudo-attributes", "<?xml version=\"1.0\"encoding=\"UTF-8\"?><Nw01/>", StateDocumentFault::malformedDeclaration },
        { "declaration after a comment", "<!-- c --><?xml version=\"1.0\"?><Nw01/>", StateDocumentFault::processingInstruction },
        { "processing instruction that looks like the declaration", "<?xml-stylesheet href=\"a\"?><Nw01/>", StateDocumentFault::processingInstruction },
        { "processing instruction in the content", "<Nw01><?x?>text</Nw01>", StateDocumentFault::processingInstruction },
        { "processing instruction before the root", declaration + "<?x y?><Nw01/>", StateDocumentFault::processingInstruction },
        { "document type declaration", "<!DOCTYPE d [ <!ENTITY a \"xx&a;\" > ]><Nw01 v=\"&a;\"/>", StateDocumentFault::markupDeclaration },
        { "element declaration in the content", "<Nw01><!ELEMENT b ANY></Nw01>", StateDocumentFault::markupDeclaration },
        { "comment not closed", "<Nw01><!-- no end</Nw01>", StateDocumentFault::malformedComment },
        { "comment holding --", "<!-- a -- b --><Nw01/>", StateDocumentFault::malformedComment },
        { "comment ending in ---", "<Nw01><!-- a ---></Nw01>", StateDocumentFault::malformedComment },
        { "CDATA not closed", "<Nw01><![CDATA[ no end </Nw01>", StateDocumentFault::malformedCData },
        { "]]> in text", "<Nw01>a ]]> b</Nw01>", StateDocumentFault::malformedCData },

        // Names, attributes and tags.
        { "element name starting with a digit", "<1a/>", StateDocumentFault::malformedName },
        { "space before the element name", "< Nw01/>", StateDocumentFault::malformedName },
        { "element name outside ASCII", "<N\xc3\xabw/>", StateDocumentFault::malformedTag },
        { "attribute name starting with a digit", "<Nw01 1x=\"1\"/>", StateDocumentFault::malformedTag },
        { "attribute name outside ASCII", "<Nw01 \xc3\xa9=\"1\"/>", StateDocumentFault::malformedTag },
        { "end tag without a name", "<Nw01></>", StateDocumentFault::malformedName },
        { "attribute without a value", "<Nw01 a/>", StateDocumentFault::malformedAttribute },
        { "unquoted value", "<Nw01 a=1/>", StateDocumentFault::malformedAttribute },
        { "no space between attributes", "<Nw01 a=\"1\"b=\"2\"/>", StateDocumentFault::malformedAttribute },
        { "'<' in a value", "<Nw01 a=\"<b/>\"/>", StateDocumentFault::malformedAttribute },
        { "the same attribute twice", "<Nw01 a=\"1\" b=\"2\" a=\"3\"/>", StateDocumentFault::duplicateAttribute },
        { "space inside '/>'", "<Nw01 / >", StateDocumentFault::malformedTag },
        { "attribute in an end tag", "<Nw01></Nw01 a=\"1\">", StateDocumentFault::malformedTag },
        { "end tag naming another element", "<Nw01><a></b></Nw01>", StateDocumentFault::mismatchedEndTag },
        { "end tag in another letter case", "<Nw01></nw01>", StateDocumentFault::mismatchedEndTag },

        // References.
        { "'&' alone in a value", "<Nw01 a=\"x & y\"/>", StateDocumentFault::malformedReference },
        { "'&' alone in text", "<Nw01>x & y</Nw01>", StateDocumentFault::malformedReference },
        { "entity without ';'", "<Nw01 a=\"&amp\"/>", StateDocumentFault::malformedReference },
        { "entity in upper case", "<Nw01 a=\"&AMP;\"/>", StateDocumentFault::malformedReference },
        { "unknown entity", "<Nw01 a=\"&nbsp;\"/>", StateDocumentFault::malformedReference },
        { "character reference without digits", "<Nw01 a=\"&#;\"/>", StateDocumentFault::malformedReference },
        { "hexadecimal reference without digits", "<Nw01 a=\"&#x;\"/>", StateDocumentFault::malformedReference },
        { "hexadecimal reference cut off", "<Nw01 a=\"&#x4", StateDocumentFault::malformedReference },
        { "reference to zero", "<Nw01 a=\"&#0;\"/>", StateDocumentFault::malformedReference },
        { "reference to a surrogate", "<Nw01 a=\"&#xD800;\"/>", StateDocumentFault::malformedReference },
        { "reference beyond U+10FFFF", "<Nw01 a=\"&#x110000;\"/>", StateDocumentFault::malformedReference },
        { "nine hexadecimal digits", "<Nw01 a=\"&#x000000041;\"/>", StateDocumentFault::malformedReference },
        { "thirteen decimal digits", "<Nw01 a=\"&#0000000000065;\"/>", StateDocumentFault::malformedReference },
        { "letters in a decimal reference", "<Nw01 a=\"&#12a;\"/>", StateDocumentFault::malformedReference },

        // Structure.
        { "empty text", "", StateDocumentFault::missingRoot },
        { "whitespace only", " \n\t ", StateDocumentFault::missingRoot },
        { "declaration only", declaration, StateDocumentFault::missingRoot },
        { "comment only", "<!-- nothing -->", StateDocumentFault::missingRoot },
        { "text before the root", "text<Nw01/>", StateDocumentFault::contentOutsideRoot },
        { "text after the root", "<Nw01/>text", StateDocumentFault::contentOutsideRoot },
        { "second root", "<Nw01/><Nw01/>", StateDocumentFault::contentOutsideRoot },
        { "comment after the root", "<Nw01/><!-- after -->", StateDocumentFault::contentOutsideRoot },
        { "root not closed", "<Nw01>", StateDocumentFault::unclosedElement },
        { "start tag not closed", "<Nw01", StateDocumentFault::unclosedElement },
        { "value not closed", "<Nw01 a=\"1", StateDocumentFault::unclosedElement },
        { "child not closed", "<Nw01><a></Nw01>", StateDocumentFault::mismatchedEndTag },
        { "end tag not closed", "<Nw01></Nw01", StateDocumentFault::unclosedElement },
        { "one level too deep", nested (nightwell::maxStateDepth + 1), StateDocumentFault::tooDeep },
        { "one element too many", elements (nightwell::maxStateElements + 1), StateDocumentFault::tooManyElements },

        // Sizes.
        { "one attribute too many", attributes (nightwell::maxStateAttributesPerElement + 1), StateDocumentFault::tooManyAttributes },
        { "a text one byte too long", paddedTo ("<Nw01/>", nightwell::maxStateDocumentBytes + 1), StateDocumentFault::tooLong },
        { "200,000 attributes on the root", attributes (200000), StateDocumentFault::tooLong },
        { "a value one byte too long", valueOf ("x", maxValue + 1), StateDocumentFault::valueTooLong },
        { "a value of quotes one too long as written back", valueOf ("\"", maxValue / 6 + 1, '\''), StateDocumentFault::valueTooLong },
        { "a value of characters beyond ASCII too long as written back", valueOf ("\xe4\xb8\x80", maxValue / 8 + 1), StateDocumentFault::valueTooLong },
        { "a document one byte too long as written back", writtenAs (nightwell::maxStateWrittenBytes + 1), StateDocumentFault::writtenTooLong },
        { "a binary value one byte too long as written back", "<Nw01 base64:b=\"294907.\"/>", StateDocumentFault::valueTooLong },
        { "a binary value of 2 GiB", "<Nw01 base64:b=\"2147483647.\"/>", StateDocumentFault::valueTooLong },
        { "a binary count that overflows", "<Nw01 base64:b=\"99999999999999999999999.\"/>", StateDocumentFault::valueTooLong },
        { "a negative binary count", "<Nw01 base64:b=\"-1.\"/>", StateDocumentFault::malformedBinaryValue },
        { "a binary count after a space", "<Nw01 base64:b=\" 1.A\"/>", StateDocumentFault::malformedBinaryValue },
        { "a binary count with a sign", "<Nw01 base64:b=\"+1.A\"/>", StateDocumentFault::malformedBinaryValue },
        { "a binary value without a name", "<Nw01 base64:=\"1.A\"/>", StateDocumentFault::malformedBinaryValue },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto check = checkStateDocument (c.text);
        EXPECT_EQ (check.fault, c.fault) << "got: " << nightwell::describe (check.fault) << " at " << check.offset;
        // A refused text must hand on nothing, not even the tags read before the fault, so that a
        // caller cannot parse half a document by mistake.
        EXPECT_TRUE (check.markup.empty());
    }
}

// Offsets count bytes from zero and point at the start of the offending item, not at the place
// where the gate noticed it.
TEST (StateDocumentGate, FaultIsFoundWhereItStands)
{
    struct Case
    {
        std::string text;
        size_t offset;
    };

    // In the first text the lead byte at 9 is reported, not the bracket at 10 that fails to
    // continue it. In the second it is the name of the repeated attribute at 12, in the third the
    // lone ampersand at 17 rather than the valid entity at 11, in the fourth the start of the
    // wrong end tag, and in the last the letter at 8, past the permitted space at 7.
    const Case cases[] = {
        { "<Nw01 a=\"\xc3(\"/>", 9 },
        { "<Nw01 a=\"1\" a=\"2\"/>", 12 },
        { "<Nw01 a=\"x &amp; & y\"/>", 17 },
        { "<Nw01><a></b></Nw01>", 9 },
        { "<Nw01/> x", 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (checkStateDocument (c.text).offset, c.offset);
    }
}

// The gate predicts the size of the next save without building the tree, so its count has to
// follow the framework's escaping exactly. This test compares the prediction with the real writer,
// and a framework update that changes the escaping or the layout would show up here.
TEST (StateDocumentGate, WrittenLengthIsWhatTheFrameworksWriterMakesOfTheTree)
{
    // As a restore and the next save do: tree from the markup, XML from the
    // tree, one line with the declaration.
    const std::string cases[] = {
        "<Nw01/>",
        "<Nw01 a=\"1\" b='x'><PARAM id=\"Mix\" value=\"55.0\"/><PARAM id=\"Depth\" value=\"100.0\"/></Nw01>",
        "<Nw01><a><b/></a><c></c><d>text only</d></Nw01>",
        "<Nw01 v=\"&amp;&lt;&gt;&quot;&apos;&#9;&#10;&#13;&#1;&#127;\" w='\"&apos;' x=\"\t\r\n tab\"/>",
        "<Nw01 v=\"Gr\xc3\xbc\xc3\x9f"
        "e \xe2\x82\xac \xf0\x9f\x98\x80 &#x10FFFF; &#65535;\"/>",
        "<Nw01 v=\" !#$%()*+,-./09:;=?@AZ[\\]^_`az{|}~\"/>",
        "<Nw01 base64:b=\"5.ABCDEFGH\" base64:c=\"0.\" base64:d=\"00012.\" base64:e=\"no dot\" base64:f=\"3.&#46;x\"/>",
        "<Nw01 a=\"\">  <!-- c -->  <b  x = '1' /> <![CDATA[ y ]]> </Nw01>",
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text);
        const auto check = checkStateDocument (text);
        // This has to be an assertion, since the steps below work on the markup and a refused text
        // has none.
        ASSERT_TRUE (check.accepted()) << nightwell::describe (check.fault) << " at " << check.offset;

        const auto xml = juce::parseXML (juce::String::fromUTF8 (check.markup.data(), static_cast<int> (check.markup.size())));
        ASSERT_NE (xml, nullptr);
        // Passing through the value tree matters for attributes whose names start with base64:
        // they become binary data there and are encoded afresh on writing, so leading zeros in the
        // count or surplus characters do not come back as they were.
        const auto saved = juce::ValueTree::fromXml (*xml).createXml()->toString (juce::XmlElement::TextFormat().singleLine());

        // The count covers the declaration as well and leaves out the terminating zero. For the
        // root alone that is 39 + 7 = 46 bytes.
        EXPECT_EQ (check.writtenBytes, saved.getNumBytesAsUTF8()) << saved;
    }
}

TEST (StateDocumentGate, LongestTextIsRefusedBeforeItIsRead)
{
    // A text of invalid bytes one past the limit: refused for its length, at
    // the limit, not for the first byte that would have been read.
    const std::string text (nightwell::maxStateDocumentBytes + 1, '\xff');
    const auto check = checkStateDocument (text);

    EXPECT_EQ (check.fault, StateDocumentFault::tooLong);
    EXPECT_EQ (check.offset, nightwell::maxStateDocumentBytes);
    // With one byte removed the text is exactly as long as allowed, so the length check lets it
    // through and the first invalid byte is what stops it. This shows that the limit itself is
    // still within bounds.
    EXPECT_EQ (checkStateDocument (text.substr (1)).fault, StateDocumentFault::malformedUtf8);
}
