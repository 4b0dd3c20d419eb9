// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pluginterfaces/vst/ivstaudioprocessor.h>

namespace nightwell::vst3
{
/** What the component says of each output channel after a block, in the
    output buses' silence flags (one bit a channel, set when the channel
    holds only zeros). Whatever the host left there before the call is
    overwritten: a flag nobody sets means "may sound". Audio thread; no
    allocation. */
enum class BlockOutcome
{
    computed,      // the output may sound: every flag clear
    sleptThrough,  // +0.0 on every channel of every output bus
    passedThrough, // bypassed: the main output is the main input, channel for channel
};

void writeOutputSilenceFlags (Steinberg::Vst::ProcessData& data, BlockOutcome outcome) noexcept;
} // namespace nightwell::vst3
