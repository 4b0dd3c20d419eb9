// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorParameters.h"

#include "PluginProcessor.h"

namespace nightwell
{
// Searches the parameters in order and returns the first whose identifier matches exactly; those
// that are not ranged fail the cast and are skipped.
juce::RangedAudioParameter* findParameter (PluginProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}
} // namespace nightwell
