// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderOptions.h"

#include <cmath>

namespace nightwell
{
namespace
{
// getChildFile keeps an absolute path as it stands, so only relative text is joined to the working
// folder.
juce::File fileFromArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// getDoubleValue reports no failure: text without a number gives 0, and whatever follows a number
// is ignored, so "12abc" would count as 12. The character test therefore runs first, and it also
// turns away words such as "nan". Callers use number only after a true result.
bool parseNumber (const juce::String& text, double& number)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        return false;

    number = trimmed.getDoubleValue();
    // An exponent too large for a double passes the character test, so the converted value is
    // checked too.
    return std::isfinite (number);
}
} // namespace

const char* RenderOptions::usage()
{
    return "usage: nightwell-render [options] INPUT OUTPUT\n"
           "  --set ID=VALUE      set a parameter in its own units before playback (repeatable)\n"
           "  --block N           host block size in samples (default 512)\n"
           "  --tail SECONDS      silence rendered after the input (default: the plug-in's tail, at most 30 s)\n"
           "  --state FILE        restore a saved host state document before the settings\n"
           "  --save-state FILE   save the host state document after rendering; when it cannot be\n"
           "                      written, the rendered OUTPUT is kept and the exit code is 1\n"
           "  --list-parameters   print the parameters (after --state and --set) and exit\n"
           "INPUT: WAV, AIFF or FLAC, mono or stereo, at 8000 to 768000 Hz; its sample rate is the\n"
           "       host rate. It is read, processed and written in pieces, so any length will do.\n"
           "OUTPUT: .wav (32-bit float), .aif/.aiff or .flac (24-bit); replaced only when complete\n"
           "        (an interrupted run removes its temporary file and ends by the signal).\n"
           "Exit codes: 0 done, 1 a file or state problem, 2 a command-line or parameter problem.\n";
}

// One pass over the arguments fills the fields directly, so after a failure the options read
// before the bad one stay set. Files are collected aside and counted only at the end, which lets
// options stand before, between or after them.
bool RenderOptions::parse (const juce::StringArray& arguments, juce::String& error)
{
    juce::StringArray positional;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Advancing the loop's own i consumes the value, so the loop does not meet it again as an
        // option or a file. The next argument is taken whatever it looks like: "--tail -1" reaches
        // the range check instead of being reported as an unknown option.
        const auto valueOf = [&] (juce::String& value) {
            if (i + 1 >= arguments.size())
            {
                error = argument + " needs a value";
                return false;
            }
            value = arguments[++i];
            return true;
        };

        juce::String value;

        if (argument == "--help" || argument == "-h")
        {
            showHelp = true;
        }
        else if (argument == "--list-parameters")
        {
            listParameters = true;
        }
        else if (argument == "--set")
        {
            if (! valueOf (value))
                return false;

            // The first "=" splits the text: "mix = 0.5" gives "mix" and 0.5, while "mix=1=2"
            // fails because "1=2" is not a number.
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            double number = 0.0;
            if (! value.contains ("=") || id.isEmpty() || ! parseNumber (value.fromFirstOccurrenceOf ("=", false, false), number))
            {
                error = "--set needs ID=VALUE with a number, not " + value.quoted();
                return false;
            }
            // A repeated ID is kept as a second entry; the settings are applied in this order, so
            // the last one wins. Whether the ID exists and the value is in range can only be
            // checked against a processor, later.
            settings.emplace_back (id, number);
        }
        else if (argument == "--block")
        {
            double number = 0.0;
            if (! valueOf (value))
                return false;
            // 1e3 is accepted as 1000 and 512.5 is refused. The upper bound also keeps the cast to
            // int below within range.
            if (! parseNumber (value, number) || number < 1.0 || number > 1 << 20 || number != std::floor (number))
            {
                error = "--block needs a whole number of samples from 1 to 1048576, not " + value.quoted();
                return false;
            }
            blockSize = static_cast<int> (number);
        }
        else if (argument == "--tail")
        {
            double number = 0.0;
            if (! valueOf (value))
                return false;
            if (! parseNumber (value, number) || number < 0.0 || number > 3600.0)
            {
                error = "--tail needs seconds from 0 to 3600, not " + value.quoted();
                return false;
            }
            // The optional tells "--tail 0", no tail at all, from an absent option, which falls
            // back to the plug-in's tail.
            tailSeconds = number;
        }
        else if (argument == "--state" || argument == "--save-state")
        {
            if (! valueOf (value))
                return false;
            (argument == "--state" ? stateIn : stateOut) = fileFromArgument (value);
        }
        else if (argument.startsWith ("-") && argument.length() > 1)
        {
            error = "unknown option " + argument;
            return false;
        }
        else
        {
            // A lone "-" also arrives here and counts as a file name.
            positional.add (argument);
        }
    }

    // Neither mode needs files, so their count is not checked and input and output stay unset. The
    // loop has finished by now, so a faulty option elsewhere on the line is still reported.
    if (showHelp || listParameters)
        return true;

    if (positional.size() != 2)
    {
        error = "expected INPUT and OUTPUT files";
        return false;
    }

    input = fileFromArgument (positional[0]);
    output = fileFromArgument (positional[1]);
    return true;
}
} // namespace nightwell
