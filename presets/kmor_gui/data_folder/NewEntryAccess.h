// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_gui
{

/** True when this process may create entries in an existing directory, as the
    system judges it now: the folder's permissions (its access control list on
    Windows) and a file system mounted read-only, for the superuser too. Asks
    without creating anything. Any thread. */
bool acceptsNewEntries (const juce::File& directory);

} // namespace juce::kmor_gui
