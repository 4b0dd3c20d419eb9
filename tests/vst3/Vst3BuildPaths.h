// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace nightwell::test
{
/** The VST3 bundle this build made. */
juce::File builtBundle();
} // namespace nightwell::test
