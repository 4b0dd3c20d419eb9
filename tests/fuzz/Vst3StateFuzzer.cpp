// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary bytes as the state a host restores into the
// built VST3 module, through the SDK's interfaces alone (the tests' own host,
// tests/hosted/Vst3TestHost): IComponent::setState, then
// IEditController::setComponentState with the same bytes, each from a host
// stream that gives pieces of a size and reports a stream size both chosen by
// the input (HostStateInput.h). One component and controller take every
// input. A refused state that changed what the component saves is a finding;
// so is a sanitizer report anywhere, the module included.

#include "HostStateInput.h"
#include "Vst3HostStream.h"
#include "Vst3TestHost.h"

#include <cstdio>
#include <cstdlib>

using namespace nightwell::test;

namespace
{
Vst3TestHost& host()
{
    // Built once and never destroyed; libFuzzer ends the process with exit().
    static auto* const instance = new Vst3TestHost (juce::File (NIGHTWELL_FUZZ_VST3_BUNDLE));
    return *instance;
}

Vst3StreamShape shapeOf (const nightwell::fuzz::HostStateInput& input)
{
    static constexpr Vst3StreamShape::Size sizes[] = { Vst3StreamShape::Size::none, Vst3StreamShape::Size::exact,
                                                       Vst3StreamShape::Size::tooSmall, Vst3StreamShape::Size::tooLarge,
                                                       Vst3StreamShape::Size::junk };
    return { input.piece, sizes[input.sizeMode], false };
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (! host().error().isEmpty())
    {
        std::fprintf (stderr, "no VST3 host: %s\n", host().error().toRawUTF8());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    nightwell::fuzz::HostStateInput input;
    if (! nightwell::fuzz::splitHostStateInput (data, size, input))
        return 0;

    auto& h = host();
    juce::MemoryBlock before, after;
    if (! h.saveComponent (before))
        std::abort();

    const juce::MemoryBlock block (input.block, input.blockSize);
    Vst3HostStream forComponent (block, shapeOf (input));
    if (h.restoreComponent (forComponent) != Steinberg::kResultTrue)
    {
        if (! h.saveComponent (after) || after != before)
        {
            std::fprintf (stderr, "a refused state changed the component's state\n");
            std::abort();
        }
    }

    Vst3HostStream forController (block, shapeOf (input));
    h.restoreController (forController);
    return 0;
}
