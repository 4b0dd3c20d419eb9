// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_gui
{

/** True when the last component of an existing file's path is spelled exactly
    as its folder stores it, so that a listing of that folder would give this
    very path. On Windows a path can reach an existing file in a spelling no
    listing produces: in other letter case, or by its short name. Asks the file
    system about that one name only and lists no folder. Any thread. */
bool isSpelledAsStored (const juce::File& file);

} // namespace juce::kmor_gui
