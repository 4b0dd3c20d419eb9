#include "kmor_gui.h"

#include "data_folder/DataFolders.cpp"
#include "library/PresetManager.cpp"
