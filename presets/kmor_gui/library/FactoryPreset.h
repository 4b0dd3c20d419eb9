// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_gui
{

/** A preset that ships inside the plug-in, known by its index and name. This
    product ships none, so the library's table of them stays empty. */
struct FactoryPreset
{
    int index = 0;
    juce::String name;
};

} // namespace juce::kmor_gui
