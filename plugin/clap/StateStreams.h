// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <clap/clap.h>
#include <juce_core/juce_core.h>

#include <cstddef>

namespace nightwell::clap
{
/** A host's state streams, which may take or give fewer bytes than asked for
    on any call. Main thread; reading allocates. */
namespace stateStreams
{
/** Writes all of data; false when the stream fails, or stops taking bytes. */
bool writeAll (const clap_ostream& stream, const void* data, size_t size);

/** Reads the stream to its end into destination; false when it fails, gives
    more than it was asked for, or holds more than nightwell::maxStateBlockBytes
    (then it is asked for at most one byte more than that). */
bool readAll (const clap_istream& stream, juce::MemoryBlock& destination);
} // namespace stateStreams
} // namespace nightwell::clap
