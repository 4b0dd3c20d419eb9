// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace nightwell
{
/** Reading the texts of a restored state document that the framework would
    otherwise turn into numbers itself. Its number readers accumulate digits in
    an int: an exponent with many digits ("1e3333333333") or the text
    "-2147483648" overflows it, which is undefined behaviour in a host's
    process. These helpers give the framework only texts it reads safely, and
    read the flag themselves, with the framework's results otherwise. */
struct StateValueText
{
    /** The text with an exponent of more than four significant digits
        replaced by 9999 (keeping its sign), which the framework reads as the
        same infinity or zero; any other text is returned as it is. */
    static juce::String limitExponentDigits (const juce::String& text);

    /** What juce::var's conversion to bool gives, without its int overflow:
        a number is true when not zero; a text is true when its leading
        integer is not zero (in the framework's wrap-around arithmetic) or it
        reads "true" or "yes" in any letter case. */
    static bool readFlag (const juce::var& value);
};
} // namespace nightwell
