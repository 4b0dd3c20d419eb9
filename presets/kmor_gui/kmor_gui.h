// SPDX-License-Identifier: GPL-3.0-or-later
/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 kmor_gui
  vendor:             Kestrelmoor
  version:            0.1.1
  name:               Kestrelmoor presets and data folder
  description:        The preset library and the per-machine data folder.
  license:            GPL-3.0-or-later
  minimumCppStandard: 17

  dependencies:       juce_core juce_data_structures juce_events

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define KMOR_GUI_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "data_folder/DataFolders.h"
#include "data_folder/NewEntryAccess.h"
#include "data_folder/SharedDataFolders.h"
#include "library/FactoryPreset.h"
#include "library/PresetEntry.h"
#include "library/PresetFolder.h"
#include "library/PresetManager.h"
#include "library/StoredSpelling.h"
