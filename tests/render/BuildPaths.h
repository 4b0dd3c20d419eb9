// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where this build put the programs the renderer's tests start, and where the
// renderer's seed inputs lie. Only BuildPaths.cpp is compiled with the
// build's paths, so that the tests themselves do not depend on where the
// build lies (and the compiler cache shares them between clones).

#include <juce_core/juce_core.h>

namespace nightwell::test
{
/** How to start this build's nightwell-render (under an emulator, a launcher). */
const char* renderExecutable();

/** How to start this build's nightwell-demo. */
const char* demoExecutable();

/** The renderer's seed inputs in the source tree. */
juce::File renderCorpus();
} // namespace nightwell::test
