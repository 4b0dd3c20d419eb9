#include "kmor_gui.h"
