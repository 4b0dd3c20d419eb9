// SPDX-License-Identifier: GPL-3.0-or-later
/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 kmor_dsp
  vendor:             Kestrelmoor
  version:            0.1.1
  name:               Kestrelmoor DSP building blocks
  description:        DSP units, smoothed arguments and the Stillpool effect engine.
  license:            GPL-3.0-or-later
  minimumCppStandard: 17

  dependencies:       juce_dsp

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define KMOR_DSP_H_INCLUDED

#include <juce_dsp/juce_dsp.h>

#include "base/Processor.h"
#include "base/Silence.h"
#include "first_family/Arg.h"
#include "first_family/PercentArg.h"
#include "first_family/GainArg_dB.h"
#include "first_family/Gain.h"
#include "engine/LinearRamp.h"
#include "engine/FloatArg_v2.h"
#include "engine/PercentArg_v2.h"
#include "engine/SyncableDelayArg_v2.h"
#include "engine/FloatLanes.h"
#include "engine/RingDelayLine.h"
#include "engine/RingDelayLineLaneView.h"
#include "engine/Stillpool.h"
