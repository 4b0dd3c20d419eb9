// SPDX-License-Identifier: GPL-3.0-or-later
// The one source of the test host compiled with this build's paths, so that
// the tests themselves do not depend on where the build lies (and the
// compiler cache shares them between clones).

#include "HostedAudio.h"
#include "HostedPluginLoader.h"

namespace nightwell::test
{
juce::File builtBundle() { return juce::File (NIGHTWELL_VST3_BUNDLE); }
juce::String builtRenderer() { return NIGHTWELL_RENDER; }

#if defined(NIGHTWELL_CLAP_MODULE)
juce::File builtClap()
{
    return juce::File (NIGHTWELL_CLAP_MODULE);
}
#endif
} // namespace nightwell::test
