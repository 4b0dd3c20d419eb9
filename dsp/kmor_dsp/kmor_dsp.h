/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 kmor_dsp
  vendor:             Kestrelmoor
  version:            0.1.1
  name:               Kestrelmoor DSP building blocks
  description:        DSP units, smoothed arguments and the Stillpool effect engine.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_dsp

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define KMOR_DSP_H_INCLUDED

#include <juce_dsp/juce_dsp.h>

#include "base/Processor.h"
