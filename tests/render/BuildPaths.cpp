// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuildPaths.h"

namespace nightwell::test
{
// Turns path macros supplied at compile time into functions, so callers need only the
// declarations.
const char* renderExecutable() { return NIGHTWELL_RENDER_EXECUTABLE; }
const char* demoExecutable() { return NIGHTWELL_DEMO_EXECUTABLE; }
juce::File renderCorpus() { return juce::File (NIGHTWELL_RENDER_CORPUS); }
} // namespace nightwell::test
