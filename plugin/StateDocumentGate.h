// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nightwell
{
/** The most elements a state document may hold. The plug-in writes about ten;
    the limit keeps the framework's recursive XML reading and tree building far
    from the end of a host thread's stack, whatever the document's shape. */
inline constexpr int maxStateElements = 256;

/** The deepest nesting of elements a state document may have (the root is at
    depth 1). The plug-in writes two levels. */
inline constexpr int maxStateDepth = 64;

/** The longest state document text, in bytes, that is read at all. A document
    the plug-in writes is under 1 KiB with no preset selected (417 bytes); the
    longest preset reference a host's file system allows (a Windows path of
    32,767 UTF-16 units, every one written as an eight-byte character
    reference) adds at most 256 KiB. On Linux the longest is 3.2 KiB: a preset
    three folders deep, every name 255 bytes of three-byte characters. Larger
    texts are refused before any parsing. */
inline constexpr size_t maxStateDocumentBytes = size_t { 1 } << 20;

/** The most attributes one element may have. The root of a document the
    plug-in writes has 5 and each parameter's element 2. The framework's
    writer looks every attribute up among those already written, so a save
    takes time in the square of an element's attribute count; with this limit
    an element costs at most a few thousand comparisons. */
inline constexpr int maxStateAttributesPerElement = 64;

/** The longest one attribute value may be, in bytes, as the framework writes
    it back on the next save: every character escaped its way (up to ten bytes
    each), a binary value re-encoded at the length it declares. The longest
    value the plug-in writes is the preset reference, at most 262,136 bytes
    (the longest Windows path, see maxStateDocumentBytes); on Linux, with
    4,096-byte paths, at most 11 KiB. A longer value is refused, as it would be
    kept in memory and written again on every save. */
inline constexpr size_t maxStateValueBytes = 384 * 1024;

/** The longest an accepted document may be as the framework writes it back
    (the XML declaration, the tags, the attributes escaped its way; text,
    comments and whitespace between tags left out). A save adds to a restored
    tree at most the stamp: a real preset reference, which is shorter than
    maxStateValueBytes, and a few hundred bytes of fixed attributes and
    parameter elements. So every document saved after an accepted restore is
    within maxStateDocumentBytes, and is read again. */
inline constexpr size_t maxStateWrittenBytes = maxStateDocumentBytes - maxStateValueBytes;

/** Why a state document's text was refused. Each value names one rule of the
    small XML grammar that state documents are written in. */
enum class StateDocumentFault
{
    none,
    malformedUtf8,         ///< a byte sequence that is not well-formed UTF-8 (overlong, surrogate, cut off, out of range)
    forbiddenCharacter,    ///< a character XML does not allow in a document (control characters, U+FFFE, U+FFFF)
    malformedDeclaration,  ///< an XML declaration that is incomplete, out of place, or names an encoding other than UTF-8
    processingInstruction, ///< a processing instruction other than the XML declaration
    markupDeclaration,     ///< "<!" that opens neither a comment nor a CDATA section: DOCTYPE, ENTITY and the like
    malformedComment,      ///< a comment that is not closed or holds "--"
    malformedCData,        ///< a CDATA section that is not closed, or "]]>" in text
    malformedName,         ///< an element or attribute name that is missing or not a plain XML name
    malformedAttribute,    ///< an attribute without whitespace before it, '=', quotes, or with '<' in its value
    duplicateAttribute,    ///< the same attribute twice on one element
    malformedReference,    ///< an '&' that does not start a complete reference to a known entity or a valid character
    malformedTag,          ///< a start or end tag that is not closed properly
    mismatchedEndTag,      ///< an end tag that does not name the element it closes
    unclosedElement,       ///< the text ends inside an element
    missingRoot,           ///< no element at all
    contentOutsideRoot,    ///< text, or anything but whitespace, before or after the root element
    tooDeep,               ///< elements nested deeper than maxStateDepth
    tooManyElements,       ///< more than maxStateElements elements
    tooLong,               ///< a text longer than maxStateDocumentBytes
    tooManyAttributes,     ///< an element with more than maxStateAttributesPerElement attributes
    valueTooLong,          ///< an attribute value longer than maxStateValueBytes as written back
    writtenTooLong,        ///< a document longer than maxStateWrittenBytes as written back
    malformedBinaryValue,  ///< a "base64:" attribute whose value does not start with the byte count the framework would read safely
};

/** What checkStateDocument found. */
struct StateDocumentCheck
{
    StateDocumentFault fault = StateDocumentFault::none;

    /** The byte offset at which the fault was found. */
    size_t offset = 0;

    /** For an accepted text: the length of the document the framework's
        writer makes from the tree it is read into, on one line with its XML
        declaration (as a save writes it before the stamp is added). */
    size_t writtenBytes = 0;

    /** For an accepted text: the document to hand to the XML parser, made of
        the element tags alone, byte for byte as they stand in the text. Text
        content, CDATA sections, comments, whitespace between tags and the XML
        declaration are left out; a state tree has no place for any of them. */
    std::string markup;

    bool accepted() const noexcept { return fault == StateDocumentFault::none; }
};

/** Checks that text is a well-formed document of the grammar state documents
    use, before any XML parser sees it:

    - well-formed UTF-8 of characters XML allows, and nothing after a zero byte
      is looked at (the text ends there, as it does for the framework);
    - optional whitespace and an optional XML declaration (version 1.x, UTF-8
      if an encoding is named), then comments and whitespace, one root
      element, and nothing but whitespace after it;
    - at most maxStateDocumentBytes long, refused before anything else is
      looked at;
    - elements with ASCII XML names and attributes in single or double quotes,
      each name once per element; matching end tags; at most maxStateDepth
      deep and maxStateElements in all, each with at most
      maxStateAttributesPerElement attributes;
    - no attribute value longer than maxStateValueBytes, and the whole
      document no longer than maxStateWrittenBytes, as the framework writes
      them back; an attribute the framework reads as binary ("base64:" name,
      a '.' in the value) declares its byte count in plain digits;
    - the references &amp; &lt; &gt; &quot; &apos; and decimal (up to 12
      digits) or hexadecimal (up to 8 digits) character references that name
      a Unicode scalar value other than zero, each ended by ';'; no other '&';
    - between elements, text, CDATA sections and comments, which are checked
      and then left out of the markup handed on;
    - no document type declaration, no processing instruction but the
      declaration.

    The scanner reads each byte a bounded number of times and never recurses.
    Any thread; allocates, so never the audio thread. */
StateDocumentCheck checkStateDocument (std::string_view text);

/** A short description of the rule a fault breaks, for messages and tests. */
const char* describe (StateDocumentFault fault) noexcept;
} // namespace nightwell
