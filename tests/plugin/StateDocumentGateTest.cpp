// The check every state document passes before the framework's XML parser
// sees it: which texts it accepts and what it hands on, and, for each rule of
// the grammar, texts that break it and are refused for that reason.

#include "StateDocumentGate.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using nightwell::StateDocumentFault;
using nightwell::checkStateDocument;

// Puts depth elements inside one another, writing the start tags first and then as many end tags:
// a depth of 3 gives three of each. The root counts as a level, so a depth of maxStateDepth is the
// deepest accepted text. A depth of 0 gives an empty text, which is refused for its missing root.
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// Builds a document of count elements. The loop starts at 1 because the root is one of them: a
// count of 3 gives the root and two children. The children are siblings, so the text stays two
// levels deep and reaches the limit on elements without the one on depth.
std::string elements (int count)
{
    std::string text = "<Nw01>";
    for (int i = 1; i < count; ++i)
        text += "<b/>";
    // The root gets its end tag even without children, so a count of 1 is still a complete
    // document.
    return text + "</Nw01>";
}

// Must stay above acceptedTexts, which reads it while being initialised; within one source file,
// such objects are initialised in the order of their definition. The space at the end is
// whitespace before the root, which the gate drops from what it hands on.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

struct Accepted
{
    const char* what;
    // A std::string and not a char pointer, because one case holds a zero byte in the middle.
    std::string text;
    // Compared byte for byte, including the whitespace inside tags. It can stay empty where the
    // gate drops nothing.
    std::string markup;
};

// Whitespace inside a tag is kept, while whitespace between tags is dropped with the other text.
// References in values are handed on as written, not decoded. Twelve decimal and eight hexadecimal
// digits are the longest accepted, leading zeros included; the refused cases have one digit more.
// The zero byte case passes its length, 7 + 1 + 8 = 16, because the constructor would otherwise
// stop at the zero. The literals split after \x9f keep the following e out of the escape, which
// would otherwise take it as a third hexadecimal digit.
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
      "<Nw01 Note=\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80\">\xe6\x97\xa5</Nw01>",
      "<Nw01 Note=\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80\"></Nw01>" },
    { "names with the other name characters", "<_x:y.z-1 _a:b.c-2=\"\"/>", "<_x:y.z-1 _a:b.c-2=\"\"/>" },
    { "the text ends at a zero byte", std::string ("<Nw01/>\0<garbage", 16), "<Nw01/>" },
    { "nested as deep as allowed", nested (nightwell::maxStateDepth), nested (nightwell::maxStateDepth) },
    { "as many elements as allowed", elements (nightwell::maxStateElements), "" },
};
} // namespace

// A refusal prints the fault's description and offset, and the markup is still compared, since
// neither check ends the test.
TEST (StateDocumentGate, AcceptsTheGrammarAndHandsOnOnlyTheTags)
{
    for (const auto& c : acceptedTexts)
    {
        SCOPED_TRACE (c.what);
        const auto check = checkStateDocument (c.text);
        EXPECT_TRUE (check.accepted()) << nightwell::describe (check.fault) << " at " << check.offset;

        // An empty expectation means: the tags are the whole text.
        EXPECT_EQ (check.markup, c.markup.empty() ? c.text : c.markup);
    }
}

// Each row names the exact fault. Where a text breaks several rules, the row also fixes which one
// is reported, so changing the order of the checks in the gate can fail rows here without any text
// becoming accepted.
TEST (StateDocumentGate, RefusesEachBrokenRuleByName)
{
    struct Refused
    {
        const char* what;
        std::string text;
        StateDocumentFault fault;
    };

    // Malformed UTF-8 wins over an earlier grammar fault: the reproducer begins with text outside
    // the root, yet its last byte decides. A text that ends inside a declaration, comment, CDATA
    // section or reference gets that construct's fault; one that ends inside a tag, a plain value
    // or an open element gets unclosedElement. A bad first character is a malformedName for an
    // element, but a malformedTag where an attribute could start. N followed by a non-ASCII letter
    // is a malformedTag too, because the name has already ended there.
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
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto check = checkStateDocument (c.text);
        EXPECT_EQ (check.fault, c.fault) << "got: " << nightwell::describe (check.fault) << " at " << check.offset;
        // A refused text must hand on nothing, even where whole tags came before the fault, as
        // with text after a closed root. The caller gets no partial document to pass to the
        // parser.
        EXPECT_TRUE (check.markup.empty());
    }
}

TEST (StateDocumentGate, FaultIsFoundWhereItStands)
{
    struct Case
    {
        std::string text;
        // Counted from zero, at the start of what is wrong, not at the place where the gate could
        // first tell.
        size_t offset;
    };

    // In the first text the value's quote is at 8, so the lead byte stands at 9, and that is
    // reported, not the byte after it. The second attribute starts at 12, after the closing quote
    // at 10 and a space. In the third, the complete reference at 11 to 15 passes and the lone
    // ampersand at 17 is the fault. The wrong end tag starts at 9, after start tags of six and
    // three bytes. In the last, the space at 7 is allowed after the root, so the fault is the x at
    // 8.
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
