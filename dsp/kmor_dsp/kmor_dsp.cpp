// SPDX-License-Identifier: GPL-3.0-or-later
#include "kmor_dsp.h"

#include "first_family/Arg.cpp"
#include "first_family/PercentArg.cpp"
#include "first_family/GainArg_dB.cpp"
#include "first_family/Gain.cpp"
#include "engine/LinearRamp.cpp"
#include "engine/SyncableDelayArg_v2.cpp"
#include "engine/RingDelayLine.cpp"
#include "engine/Stillpool.cpp"
