// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pluginterfaces/base/ibstream.h>

#include <vector>

namespace nightwell::vst3
{
/** Reads a host's state stream whole, from its start, into block: what the
    framework's own readers get wrong with some hosts' streams.

    - Streams may give fewer bytes than asked for on any call; reading goes on
      until a call gives none, whatever the call answers (some hosts answer
      an error with every piece).
    - The size an ISizeableStream reports is never trusted: some hosts report
      junk, or a size other than the bytes the stream gives. A size within
      the bound only reserves room.
    - A stream that holds more than nightwell::maxStateBlockBytes, or never
      ends, is refused once one byte more has been read: the stream is asked
      for at most that many bytes.

    False, with block empty, when the stream cannot be put at its start, a
    read gives a count it was not asked for, or the stream is too long.

    Host or message thread; allocates. */
bool readHostState (Steinberg::IBStream& stream, std::vector<char>& block);
} // namespace nightwell::vst3
