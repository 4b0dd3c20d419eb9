// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateValueText.h"

namespace nightwell
{
namespace
{
bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}
} // namespace

juce::String StateValueText::limitExponentDigits (const juce::String& text)
{
    // The number the framework reads: optional whitespace and sign, digits
    // with at most one decimal point, then 'e' or 'E', a sign and digits.
    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '-' || *p == '+')
        ++p;

    bool mantissaHasDigits = false, pointSeen = false;

    for (;; ++p)
    {
        if (isDigit (*p))
            mantissaHasDigits = true;
        else if (*p == '.' && ! pointSeen)
            pointSeen = true;
        else
            break;
    }

    if (! mantissaHasDigits || (*p != 'e' && *p != 'E'))
        return text;

    ++p;
    if (*p == '-' || *p == '+')
        ++p;

    while (*p == '0')
        ++p;

    const auto digitsStart = p;
    int numDigits = 0;

    while (isDigit (*p))
    {
        ++p;
        ++numDigits;
    }

    if (numDigits <= 4)
        return text;

    return juce::String (text.getCharPointer(), digitsStart) + "9999" + juce::String (p);
}

bool StateValueText::readFlag (const juce::var& value)
{
    if (! value.isString())
        return static_cast<bool> (value);

    const auto text = value.toString();
    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '-')
        ++p;

    // The framework's wrap-around arithmetic: the negation it would apply
    // after it does not change whether the result is zero.
    juce::uint32 leadingInteger = 0;

    for (; isDigit (*p); ++p)
        leadingInteger = leadingInteger * 10 + static_cast<juce::uint32> (*p - '0');

    const auto word = text.trim();
    return leadingInteger != 0 || word.equalsIgnoreCase ("true") || word.equalsIgnoreCase ("yes");
}
} // namespace nightwell
