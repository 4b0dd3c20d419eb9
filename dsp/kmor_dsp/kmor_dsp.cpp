#include "kmor_dsp.h"
