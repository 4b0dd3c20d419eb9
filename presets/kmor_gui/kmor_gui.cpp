#include "kmor_gui.h"

#include "data_folder/DataFolders.cpp"
#include "library/PresetManager.cpp"

// Last: it includes the system's own headers.
#include "library/StoredSpelling.cpp"
