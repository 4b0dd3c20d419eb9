// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateDocumentGate.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

namespace nightwell
{
namespace
{
using Fault = StateDocumentFault;

//==============================================================================
// Characters

/** Decodes the UTF-8 character at text[i]; returns its length in bytes, or 0
    when the bytes there are not a well-formed, shortest-form encoding of a
    Unicode scalar value. */
size_t decodeUtf8 (std::string_view text, size_t i, std::uint32_t& codePoint) noexcept
{
    const auto byteAt = [&text] (size_t index) { return static_cast<std::uint8_t> (text[index]); };
    const auto lead = byteAt (i);

    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }

    size_t length = 0;
    std::uint32_t minimum = 0;

    if ((lead & 0xe0) == 0xc0)
    {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1fu;
    }
    else if ((lead & 0xf0) == 0xe0)
    {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0fu;
    }
    else if ((lead & 0xf8) == 0xf0)
    {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07u;
    }
    else
        return 0;

    if (text.size() - i < length)
        return 0;

    for (size_t k = 1; k < length; ++k)
    {
        const auto next = byteAt (i + k);

        if ((next & 0xc0) != 0x80)
            return 0;

        codePoint = (codePoint << 6) | (next & 0x3fu);
    }

    const auto isSurrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;

    if (codePoint < minimum || codePoint > 0x10ffff || isSurrogate)
        return 0;

    return length;
}

/** The characters XML 1.0 allows in a document. */
bool isXmlCharacter (std::uint32_t c) noexcept
{
    // Leaves out the control characters below 0x20 other than tab, line feed and carriage return,
    // and also 0xFFFE and 0xFFFF.
    return c == 0x9 || c == 0xa || c == 0xd
        || (c >= 0x20 && c <= 0xd7ff)
        || (c >= 0xe000 && c <= 0xfffd)
        || (c >= 0x10000 && c <= 0x10ffff);
}

bool isWhitespace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Plain range tests do not depend on the locale, and bytes from 0x80 up fail them whether char is
// signed or not.
bool isAsciiLetter (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Gives -1 for anything else, including the '\0' that peek returns at the end, which is how
// scanReference notices a reference that breaks off.
int hexDigitValue (char c) noexcept
{
    if (isDigit (c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Names are the ASCII part of XML's names. The framework's parser splits names
// with a table for ASCII and a locale-dependent test beyond it, so names outside
// ASCII could be read differently from how they were checked here.
bool isNameStart (char c) noexcept
{
    return isAsciiLetter (c) || c == '_' || c == ':';
}

// The '\0' from peek is not a name character, so loops over a name stop at the end of the text
// without a separate test.
bool isNameCharacter (char c) noexcept
{
    return isNameStart (c) || isDigit (c) || c == '-' || c == '.';
}

//==============================================================================
// The framework's writer

/** What the framework writes before the root element of a saved document. */
constexpr std::string_view writtenDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

/** The characters the framework's writer puts into a value as they are. */
bool isWrittenAsItIs (std::uint32_t c) noexcept
{
    constexpr std::string_view punctuation = " .,;:-()_+=?!$#@[]/|*%~{}'\\";

    if (c >= 0x80)
        return false;

    const auto ascii = static_cast<char> (c);
    return isAsciiLetter (ascii) || isDigit (ascii) || punctuation.find (ascii) != std::string_view::npos;
}

size_t numDecimalDigits (std::uint64_t value) noexcept
{
    size_t digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

/** The bytes the framework's writer uses for one character of an attribute
    value: four markup characters become entities, and every other character
    it does not write as it is (line breaks, tabs and everything beyond ASCII
    among them) becomes a decimal character reference. */
size_t writtenValueCharacterBytes (std::uint32_t c) noexcept
{
    if (isWrittenAsItIs (c))
        return 1;

    switch (c)
    {
        case '&': return 5; // &amp;
        case '"': return 6; // &quot;
        case '<':
        case '>': return 4; // &lt; &gt;
        default: return 3 + numDecimalDigits (c);
    }
}

/** The framework reads an attribute whose name starts with this, and whose
    value holds a '.', as binary: it allocates as many bytes as the number
    before the '.' says, and writes them back in its own encoding. */
constexpr std::string_view binaryNamePrefix = "base64:";

/** The length of the framework's encoding of a binary value of numBytes:
    the count in decimal, '.', then six bits a character. */
size_t writtenBinaryValueBytes (std::uint64_t numBytes) noexcept
{
    return numDecimalDigits (numBytes) + 1 + static_cast<size_t> ((numBytes * 8 + 5) / 6);
}

/** The bytes of the framework's writer for one element, beyond its attributes:
    "<name" and then "/>" without child elements, or "></name>" with them. */
size_t writtenTagBytes (std::string_view name, bool hasChildElements) noexcept
{
    return 1 + name.size() + (hasChildElements ? 3 + name.size() + 1 : 2);
}

//==============================================================================
/** One pass over the text. Every step either advances or ends with a fault,
    and no byte is looked at more than a few times. */
class Scanner
{
public:
    // The scanner keeps a view, not a copy, so the caller's text must outlive it.
    explicit Scanner (std::string_view textToCheck) : text (textToCheck) {}

    StateDocumentCheck run()
    {
        if (checkCharacters())
            scanDocument();

        // Tags collected before a fault would form a truncated document, so they are discarded.
        if (result.fault != Fault::none)
            result.markup.clear();

        // A member is not moved implicitly on return, so without std::move the markup would be
        // copied. It leaves the result emptied out, so a Scanner serves for one run.
        return std::move (result);
    }

private:
    struct OpenElement
    {
        std::string_view name;
        bool hasChildElements = false;
    };

    std::string_view text;
    size_t pos = 0;
    StateDocumentCheck result;
    std::vector<OpenElement> openElements;
    // Names seen in the start tag being read. One set is enough because a tag's attributes are
    // finished before any child begins.
    std::unordered_set<std::string_view> attributeNames;
    // Counts start tags, self-closing ones included, and never goes down when an element closes.
    int numElements = 0;

    // What the framework's writer would make of the document read so far.
    size_t writtenBytes = writtenDeclaration.size();

    //==========================================================================
    bool fail (Fault fault, size_t offset)
    {
        // The first fault wins. The false result lets a step record its fault and stop in a single
        // return statement.
        if (result.fault == Fault::none)
        {
            result.fault = fault;
            result.offset = offset;
        }
        return false;
    }

    bool fail (Fault fault) { return fail (fault, pos); }

    bool addWrittenBytes (size_t numBytes, size_t offset)
    {
        writtenBytes += numBytes;
        return writtenBytes <= maxStateWrittenBytes || fail (Fault::writtenTooLong, offset);
    }

    bool atEnd() const noexcept { return pos >= text.size(); }
    // The text holds no zero byte by the time it is scanned, so '\0' here can only mean that the
    // position is past the end.
    char peek (size_t ahead = 0) const noexcept { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }

    // Near the end substr gives a shorter view, which simply does not match. It throws if pos lies
    // beyond the end, and in a noexcept function that would terminate the program.
    bool startsWith (std::string_view prefix) const noexcept
    {
        return text.substr (pos, prefix.size()) == prefix;
    }

    // The result tells whether anything was skipped, which callers use to insist on a space
    // between attributes.
    bool skipWhitespace()
    {
        const auto start = pos;
        while (! atEnd() && isWhitespace (text[pos]))
            ++pos;
        return pos > start;
    }

    //==========================================================================
    /** Every character well-formed and allowed. After this, a byte below 0x80
        is always a character of its own, so the structure can be read byte by
        byte and every other byte treated as part of some allowed character. */
    bool checkCharacters()
    {
        // An empty text passes this loop and is refused later with missingRoot.
        for (size_t i = 0; i < text.size();)
        {
            std::uint32_t codePoint = 0;
            const auto length = decodeUtf8 (text, i, codePoint);

            if (length == 0)
                return fail (Fault::malformedUtf8, i);

            if (! isXmlCharacter (codePoint))
                return fail (Fault::forbiddenCharacter, i);

            i += length;
        }
        return true;
    }

    //==========================================================================
    void scanDocument()
    {
        skipWhitespace();

        if (startsWith ("<?xml") && (isWhitespace (peek (5)) || peek (5) == '?'))
            if (! scanDeclaration())
                return;

        if (! scanMiscellany())
            return;

        if (atEnd())
        {
            fail (Fault::missingRoot);
            return;
        }

        if (peek() != '<')
        {
            fail (Fault::contentOutsideRoot);
            return;
        }

        if (! scanElements())
            return;

        skipWhitespace();

        if (! atEnd())
        {
            fail (Fault::contentOutsideRoot);
            return;
        }

        result.writtenBytes = writtenBytes;
    }

    /** '<?xml' version, then optionally encoding (UTF-8 only) and standalone,
        each once and in this order, then '?>'. */
    bool scanDeclaration()
    {
        static constexpr std::string_view names[] = { "version", "encoding", "standalone" };

        const auto start = pos;
        pos += 5;
        // One past the index in names of the last name matched. Searching from here on enforces
        // the order and refuses repeats.
        size_t numNamesPassed = 0;

        for (;;)
        {
            const auto hadSpace = skipWhitespace();

            if (startsWith ("?>"))
            {
                pos += 2;
                // Without a version (always the first) nothing has been passed.
                return numNamesPassed > 0 || fail (Fault::malformedDeclaration, start);
            }

            // A space is needed before each name but not before "?>", so
            // version="1.0"encoding="UTF-8" is refused.
            if (! hadSpace)
                return fail (Fault::malformedDeclaration);

            const auto nameStart = pos;
            while (isAsciiLetter (peek()))
                ++pos;

            // After version the search covers encoding and standalone, so encoding may be left
            // out. After standalone the range is empty and any further name fails. If no letters
            // were read, the empty name matches nothing.
            const auto* const found = std::find (std::begin (names) + numNamesPassed, std::end (names),
                                                 text.substr (nameStart, pos - nameStart));

            if (found == std::end (names) || (numNamesPassed == 0 && found != std::begin (names)))
                return fail (Fault::malformedDeclaration, nameStart);

            skipWhitespace();
            if (peek() != '=')
                return fail (Fault::malformedDeclaration);
            ++pos;
            skipWhitespace();

            const auto quote = peek();
            if (quote != '"' && quote != '\'')
                return fail (Fault::malformedDeclaration);

            const auto valueStart = ++pos;
            // Also stops at '<', '&' and '?', none of which an accepted value contains; the quote
            // test below then refuses the declaration.
            while (! atEnd() && text[pos] != quote && text[pos] != '<' && text[pos] != '&' && text[pos] != '?')
                ++pos;

            if (peek() != quote)
                return fail (Fault::malformedDeclaration);

            const auto index = static_cast<size_t> (found - std::begin (names));
            if (! isAcceptedDeclarationValue (index, text.substr (valueStart, pos - valueStart)))
                return fail (Fault::malformedDeclaration, valueStart);

            ++pos;
            numNamesPassed = index + 1;
        }
    }

    // Folds only A to Z, independent of the locale, so "utf-8" and "Utf-8" both match.
    static bool equalsIgnoringCase (std::string_view a, std::string_view b) noexcept
    {
        if (a.size() != b.size())
            return false;

        for (size_t i = 0; i < a.size(); ++i)
        {
            const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };
            if (lower (a[i]) != lower (b[i]))
                return false;
        }
        return true;
    }

    // nameIndex follows the order of the names array in scanDeclaration, so the two must change
    // together. For the version, "1.0" and "1.1" pass while "1." and "2.0" do not.
    static bool isAcceptedDeclarationValue (size_t nameIndex, std::string_view value) noexcept
    {
        switch (nameIndex)
        {
            case 0: // version: "1." and digits
                if (value.size() < 3 || value.substr (0, 2) != "1.")
                    return false;
                for (auto c : value.substr (2))
                    if (! isDigit (c))
                        return false;
                return true;

            case 1: return equalsIgnoringCase (value, "UTF-8");
            case 2: return value == "yes" || value == "no";
            default: return false;
        }
    }

    /** Comments and whitespace before the root element. */
    bool scanMiscellany()
    {
        // Ends at the first thing that is neither whitespace nor markup starting with "<!" or
        // "<?", or at the end of the text; scanDocument decides what that means. The comment test
        // comes first because "<!--" also starts with "<!".
        for (;;)
        {
            skipWhitespace();

            if (startsWith ("<!--"))
            {
                if (! scanComment())
                    return false;
            }
            else if (startsWith ("<?"))
                return fail (Fault::processingInstruction);
            else if (startsWith ("<!"))
                return fail (Fault::markupDeclaration);
            else
                return true;
        }
    }

    /** "<!--", then no "--" until "-->". */
    bool scanComment()
    {
        const auto start = pos;
        // The search starts after the opening dashes so that they cannot serve as the closing ones
        // too: "<!-->" is refused.
        const auto end = text.find ("--", pos + 4);

        if (end == std::string_view::npos)
            return fail (Fault::malformedComment, start);

        // The first "--" must be the closing one. In "<!--a-->" it is at 5, '>' is at 7 and
        // scanning resumes at 8; in "<!--a--->" a third dash is at 7, so the comment is refused.
        if (peek (end - pos + 2) != '>')
            return fail (Fault::malformedComment, end);

        pos = end + 3;
        return true;
    }

    //==========================================================================
    /** The root element and everything inside it, without recursion: the names
        of the open elements are kept on a stack of at most maxStateDepth. */
    bool scanElements()
    {
        // The caller has already seen '<'. A self-closing root leaves the stack empty, so the loop
        // below does not run.
        if (! scanStartTag())
            return false;

        // Comments and CDATA sections also start with "<!", so they are tested before the branch
        // that refuses other markup declarations.
        while (! openElements.empty())
        {
            if (atEnd())
                return fail (Fault::unclosedElement);

            if (peek() != '<')
            {
                if (! scanText())
                    return false;
            }
            else if (peek (1) == '/')
            {
                if (! scanEndTag())
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                if (! scanComment())
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! scanCData())
                    return false;
            }
            else if (peek (1) == '!')
                return fail (Fault::markupDeclaration);
            else if (peek (1) == '?')
                return fail (Fault::processingInstruction);
            else if (! scanStartTag())
                return false;
        }
        return true;
    }

    // Leaves pos on the first byte that cannot belong to the name. A non-ASCII letter inside a
    // name therefore ends it, and the caller's next test refuses that byte.
    bool scanName()
    {
        if (atEnd())
            return fail (Fault::unclosedElement);

        if (! isNameStart (peek()))
            return fail (Fault::malformedName);

        while (isNameCharacter (peek()))
            ++pos;
        return true;
    }

    /** '<' name, attributes, then '>' (the element stays open) or '/>'. */
    bool scanStartTag()
    {
        const auto start = pos;

        if (++numElements > maxStateElements)
            return fail (Fault::tooManyElements);

        if (static_cast<int> (openElements.size()) >= maxStateDepth)
            return fail (Fault::tooDeep);

        if (! openElements.empty())
            openElements.back().hasChildElements = true;

        ++pos;
        const auto nameStart = pos;
        if (! scanName())
            return false;
        const auto name = text.substr (nameStart, pos - nameStart);

        attributeNames.clear();

        for (;;)
        {
            const auto hadSpace = skipWhitespace();

            if (atEnd())
                return fail (Fault::unclosedElement);

            if (startsWith ("/>"))
            {
                pos += 2;
                if (! addWrittenBytes (writtenTagBytes (name, false), start))
                    return false;
                break;
            }

            if (peek() == '>')
            {
                ++pos;
                openElements.push_back ({ name });
                break;
            }

            if (! isNameStart (peek()))
                return fail (Fault::malformedTag);

            if (! hadSpace)
                return fail (Fault::malformedAttribute);

            if (attributeNames.size() >= static_cast<size_t> (maxStateAttributesPerElement))
                return fail (Fault::tooManyAttributes);

            if (! scanAttribute())
                return false;
        }

        result.markup.append (text.substr (start, pos - start));
        return true;
    }

    /** Reads what the framework would take for the byte count of a binary
        value: the characters before its first '.', which must be decimal
        digits (the framework's reading of anything else can overflow, or go
        negative and ask for more memory than there is). */
    struct BinaryCount
    {
        bool dotSeen = false;
        bool onlyDigits = true;
        std::uint64_t numBytes = 0;

        void add (std::uint32_t c) noexcept
        {
            if (dotSeen)
                return;

            if (c == '.')
                dotSeen = true;
            else if (c >= '0' && c <= '9')
                // Past the longest value it could ever be, the count stays there.
                numBytes = std::min<std::uint64_t> (numBytes * 10 + (c - '0'), maxStateValueBytes + 1);
            else
                onlyDigits = false;
        }
    };

    /** name '=' quoted value; whitespace around '=' allowed. */
    bool scanAttribute()
    {
        const auto nameStart = pos;
        if (! scanName())
            return false;

        const auto name = text.substr (nameStart, pos - nameStart);

        if (! attributeNames.insert (name).second)
            return fail (Fault::duplicateAttribute, nameStart);

        skipWhitespace();
        if (peek() != '=')
            return fail (Fault::malformedAttribute);
        ++pos;
        skipWhitespace();

        const auto quote = peek();
        if (quote != '"' && quote != '\'')
            return fail (Fault::malformedAttribute);
        ++pos;

        const auto valueStart = pos;
        size_t writtenValueBytes = 0;
        BinaryCount binaryCount;

        for (;;)
        {
            if (atEnd())
                return fail (Fault::unclosedElement);

            const auto c = text[pos];

            if (c == quote)
            {
                ++pos;
                break;
            }

            if (c == '<')
                return fail (Fault::malformedAttribute);

            std::uint32_t character = 0;

            if (c == '&')
            {
                if (! scanReference (&character))
                    return false;
            }
            else
            {
                // The characters were checked whole before, so this decodes.
                pos += decodeUtf8 (text, pos, character);
            }

            binaryCount.add (character);
            writtenValueBytes += writtenValueCharacterBytes (character);

            if (writtenValueBytes > maxStateValueBytes)
                return fail (Fault::valueTooLong, valueStart);
        }

        if (name.substr (0, binaryNamePrefix.size()) == binaryNamePrefix && binaryCount.dotSeen)
        {
            // The framework names the property without the prefix, and a
            // property needs a name.
            if (! binaryCount.onlyDigits || name.size() == binaryNamePrefix.size())
                return fail (Fault::malformedBinaryValue, valueStart);

            writtenValueBytes = writtenBinaryValueBytes (binaryCount.numBytes);

            if (writtenValueBytes > maxStateValueBytes)
                return fail (Fault::valueTooLong, valueStart);
        }

        // ' name="value"'
        return addWrittenBytes (1 + name.size() + 2 + writtenValueBytes + 1, nameStart);
    }

    /** '&' and one of the five entities, or a character reference, with ';';
        the character it stands for goes to character when that is given. */
    bool scanReference (std::uint32_t* character = nullptr)
    {
        const auto start = pos;
        ++pos;

        constexpr std::pair<std::string_view, char> entities[] = {
            { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
        };

        for (const auto& [entity, meaning] : entities)
        {
            if (startsWith (entity))
            {
                pos += entity.size();
                if (character != nullptr)
                    *character = static_cast<std::uint32_t> (meaning);
                return true;
            }
        }

        if (peek() != '#')
            return fail (Fault::malformedReference, start);
        ++pos;

        const auto hexadecimal = peek() == 'x';
        if (hexadecimal)
            ++pos;

        // The framework's parser reads at most 8 hexadecimal or 12 decimal digits.
        const size_t maxDigits = hexadecimal ? 8 : 12;
        const std::uint64_t base = hexadecimal ? 16 : 10;
        std::uint64_t value = 0;
        size_t numDigits = 0;

        for (; peek() != ';'; ++pos)
        {
            const auto digit = hexadecimal ? hexDigitValue (peek()) : (isDigit (peek()) ? peek() - '0' : -1);

            if (digit < 0 || ++numDigits > maxDigits)
                return fail (Fault::malformedReference, start);

            value = value * base + static_cast<std::uint64_t> (digit);
        }

        const auto isScalarValue = value <= 0x10ffff && ! (value >= 0xd800 && value <= 0xdfff);

        if (numDigits == 0 || value == 0 || ! isScalarValue)
            return fail (Fault::malformedReference, start);

        ++pos; // ';'
        if (character != nullptr)
            *character = static_cast<std::uint32_t> (value);
        return true;
    }

    /** '</' name, optional whitespace, '>', naming the innermost open element. */
    bool scanEndTag()
    {
        const auto start = pos;
        pos += 2;

        const auto nameStart = pos;
        if (! scanName())
            return false;

        const auto element = openElements.back();

        if (text.substr (nameStart, pos - nameStart) != element.name)
            return fail (Fault::mismatchedEndTag, start);

        skipWhitespace();

        if (atEnd())
            return fail (Fault::unclosedElement);

        if (peek() != '>')
            return fail (Fault::malformedTag);

        ++pos;
        openElements.pop_back();
        result.markup.append (text.substr (start, pos - start));
        return addWrittenBytes (writtenTagBytes (element.name, element.hasChildElements), start);
    }

    /** Text content up to the next '<': checked, then left out. */
    bool scanText()
    {
        // Running out of text is not a fault here; scanElements then reports the element as
        // unclosed.
        while (! atEnd() && peek() != '<')
        {
            if (peek() == '&')
            {
                if (! scanReference())
                    return false;
            }
            else if (startsWith ("]]>"))
            {
                // XML does not allow "]]>" in plain text, though a lone ']' or '>' is accepted.
                return fail (Fault::malformedCData);
            }
            else
            {
                ++pos;
            }
        }
        return true;
    }

    /** "<![CDATA[" up to "]]>": left out. */
    bool scanCData()
    {
        // Skips the nine opening characters and takes the first "]]>" as the end. '<' and '&' have
        // no special meaning in between, so nothing there is scanned.
        const auto end = text.find ("]]>", pos + 9);

        if (end == std::string_view::npos)
            return fail (Fault::malformedCData);

        pos = end + 3;
        return true;
    }
};
} // namespace

StateDocumentCheck checkStateDocument (std::string_view text)
{
    if (text.size() > maxStateDocumentBytes)
    {
        StateDocumentCheck refused;
        refused.fault = Fault::tooLong;
        refused.offset = maxStateDocumentBytes;
        return refused;
    }

    // The framework's reading of a text stops at its first zero byte.
    if (const auto zero = text.find ('\0'); zero != std::string_view::npos)
        text = text.substr (0, zero);

    return Scanner (text).run();
}

const char* describe (StateDocumentFault fault) noexcept
{
    switch (fault)
    {
        case Fault::none: return "accepted";
        case Fault::malformedUtf8: return "malformed UTF-8";
        case Fault::forbiddenCharacter: return "a character XML does not allow";
        case Fault::malformedDeclaration: return "malformed XML declaration";
        case Fault::processingInstruction: return "processing instruction";
        case Fault::markupDeclaration: return "document type or other markup declaration";
        case Fault::malformedComment: return "malformed comment";
        case Fault::malformedCData: return "malformed CDATA section";
        case Fault::malformedName: return "malformed name";
        case Fault::malformedAttribute: return "malformed attribute";
        case Fault::duplicateAttribute: return "attribute given twice";
        case Fault::malformedReference: return "malformed or unknown reference";
        case Fault::malformedTag: return "malformed tag";
        case Fault::mismatchedEndTag: return "end tag does not match";
        case Fault::unclosedElement: return "element not closed";
        case Fault::missingRoot: return "no root element";
        case Fault::contentOutsideRoot: return "content outside the root element";
        case Fault::tooDeep: return "elements nested too deep";
        case Fault::tooManyElements: return "too many elements";
        case Fault::tooLong: return "text too long";
        case Fault::tooManyAttributes: return "too many attributes on one element";
        case Fault::valueTooLong: return "attribute value too long";
        case Fault::writtenTooLong: return "document too long as it would be saved again";
        case Fault::malformedBinaryValue: return "binary attribute without a plain byte count";
    }
    return "unknown";
}
} // namespace nightwell
