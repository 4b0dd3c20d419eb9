// SPDX-License-Identifier: GPL-3.0-or-later
#include "kmor_gui.h"

#include "data_folder/DataFolders.cpp"
#include "data_folder/SharedDataFolders.cpp"
#include "library/PresetManager.cpp"

// Last: these include the system's own headers.
#include "data_folder/NewEntryAccess.cpp"
#include "library/StoredSpelling.cpp"
