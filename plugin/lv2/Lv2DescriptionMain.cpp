// SPDX-License-Identifier: GPL-3.0-or-later
// nightwell-lv2-turtle BUNDLE_FOLDER BINARY_FILE_NAME
// Writes the LV2 bundle's manifest.ttl and plug-in description, taken from a
// freshly constructed processor. Part of the build.

#include "Lv2Description.h"

#include "../PluginProcessor.h"

#include <iostream>

namespace
{
bool writeFile (const juce::File& file, const juce::String& text)
{
    if (file.getParentDirectory().createDirectory().failed() || ! file.replaceWithText (text, false, false, "\n"))
    {
        std::cerr << "nightwell-lv2-turtle: cannot write " << file.getFullPathName() << std::endl;
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: nightwell-lv2-turtle BUNDLE_FOLDER BINARY_FILE_NAME" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;

    // An empty presets folder: describing the plug-in must not look for, or
    // create, a data folder on the building machine.
    PluginProcessor processor { juce::File() };

    juce::String error;
    const auto description = nightwell::lv2::Lv2Description::plugin (processor, error);
    if (description.isEmpty())
    {
        std::cerr << "nightwell-lv2-turtle: " << error << std::endl;
        return 1;
    }

    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto ok = writeFile (bundle.getChildFile ("manifest.ttl"), nightwell::lv2::Lv2Description::manifest (argv[2]))
                 && writeFile (bundle.getChildFile (nightwell::lv2::Lv2Description::pluginFileName), description);
    return ok ? 0 : 1;
}
