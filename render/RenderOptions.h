// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace nightwell
{
/** The renderer's command line:
    nightwell-render [options] INPUT OUTPUT */
struct RenderOptions
{
    std::vector<std::pair<juce::String, double>> settings; // --set ID=VALUE, in order
    int blockSize = 512;                                   // --block N
    std::optional<double> tailSeconds;                     // --tail SECONDS
    juce::File stateIn;                                    // --state FILE
    juce::File stateOut;                                   // --save-state FILE
    bool listParameters = false;                           // --list-parameters
    bool showHelp = false;                                 // --help
    juce::File input, output;

    /** Parses the arguments after the program name; on failure returns false
        and says why in error. Relative paths are taken from the working folder.
        Main thread. */
    bool parse (const juce::StringArray& arguments, juce::String& error);

    /** The help text printed by --help and after a command-line error. */
    static const char* usage();
};
} // namespace nightwell
