// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

class PluginProcessor;

namespace nightwell
{
/** The host state documents nightwell-render restores (--state) and saves
    (--save-state). A state file is untrusted: it is read only up to a size no
    state document comes near, and handed to the processor's own restore. */
struct StateFiles
{
    /** A saved state is well under a kilobyte. */
    static constexpr juce::int64 largestStateFile = 1 << 20;

    /** Restores the processor from file; on failure returns false, says why in
        error and leaves the processor as it was. */
    static bool load (PluginProcessor& processor, const juce::File& file, juce::String& error);

    /** Saves the processor's state into file, replacing it only when the new
        file is complete; on failure returns false and says why in error. */
    static bool save (PluginProcessor& processor, const juce::File& file, juce::String& error);
};
} // namespace nightwell
