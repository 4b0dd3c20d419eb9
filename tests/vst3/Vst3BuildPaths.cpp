// SPDX-License-Identifier: GPL-3.0-or-later
// The one source compiled with this build's paths, so that the tests do not
// depend on where the build lies (and the compiler cache shares them).

#include "Vst3BuildPaths.h"

namespace nightwell::test
{
juce::File builtBundle() { return juce::File (NIGHTWELL_VST3_BUNDLE); }
} // namespace nightwell::test
