// SPDX-License-Identifier: GPL-3.0-or-later
#include "SilenceFlags.h"

namespace nightwell::vst3
{
namespace
{
Steinberg::uint64 everyChannel (Steinberg::int32 numChannels) noexcept
{
    if (numChannels <= 0)
        return 0;
    if (numChannels >= 64)
        return ~Steinberg::uint64 { 0 };
    return (Steinberg::uint64 { 1 } << numChannels) - 1;
}

/** The input's flags, when the framework copied that input to the output
    unchanged; otherwise none. They are the host's word, which may be set for
    -0.0 too; passed on, they say exactly as much of the output. */
Steinberg::uint64 passedFlags (const Steinberg::Vst::ProcessData& data) noexcept
{
    if (data.inputs == nullptr || data.numInputs <= 0)
        return 0;

    const auto& in = data.inputs[0];
    const auto& out = data.outputs[0];
    if (in.numChannels != out.numChannels)
        return 0;

    return in.silenceFlags & everyChannel (out.numChannels);
}
} // namespace

void writeOutputSilenceFlags (Steinberg::Vst::ProcessData& data, BlockOutcome outcome) noexcept
{
    if (data.outputs == nullptr || data.numOutputs <= 0)
        return;

    for (Steinberg::int32 bus = 0; bus < data.numOutputs; ++bus)
    {
        auto& out = data.outputs[bus];
        switch (outcome)
        {
            case BlockOutcome::sleptThrough: out.silenceFlags = everyChannel (out.numChannels); break;
            case BlockOutcome::passedThrough: out.silenceFlags = bus == 0 ? passedFlags (data) : 0; break;
            case BlockOutcome::computed: out.silenceFlags = 0; break;
        }
    }
}
} // namespace nightwell::vst3
