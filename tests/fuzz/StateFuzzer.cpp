// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary bytes as the state block a host hands to the
// plug-in on restore, as a damaged or hostile session file would. One
// processor takes every input, so each restore also meets whatever the inputs
// before it left in the tree; every accepted document is saved again at once,
// which walks the restored tree through the save path. A framework assertion
// on the way is a finding.

#include "FuzzAssertions.h"
#include "PluginProcessor.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{
struct Harness
{
    juce::ScopedJuceInitialiser_GUI library;
    AbortOnAssertion assertions;

    // No presets folder: preset references are looked up without touching the disk.
    PluginProcessor processor { juce::File() };
    juce::MemoryBlock saved;
};

Harness& harness()
{
    // Built once and never destroyed; libFuzzer ends the process with exit().
    static auto* const instance = new Harness();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // A host passes the size as an int.
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;

    auto& h = harness();
    const AbortOnAssertion::DuringInput duringInput (h.assertions);

    if (h.processor.setState (data, static_cast<int> (size)))
        h.processor.getStateInformation (h.saved);

    return 0;
}
