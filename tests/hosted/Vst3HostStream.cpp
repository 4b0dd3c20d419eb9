// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vst3HostStream.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace nightwell::test
{
// Plays a host's state stream over a memory block, with short reads, a false size or endless
// filler as the shape asks. Reads, writes and seeks share one position, so reading back what was
// written needs a seek to the start first. The shape's size alters only what getStreamSize
// reports; reads go by the real bytes.
Vst3HostStream::Vst3HostStream (juce::MemoryBlock content, Vst3StreamShape streamShape)
    : bytes (std::move (content)), shape (streamShape)
{
}

tresult PLUGIN_API Vst3HostStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0)
        return kInvalidArgument;

    const auto end = shape.endless ? std::max<uint64_t> (Vst3StreamShape::endlessCap, bytes.getSize()) : bytes.getSize();
    // The inner min stops the unsigned subtraction from wrapping when a seek has gone past the
    // end; the count is then 0. With 100 bytes, position 90 and 64 asked for, 10 are given, or 7
    // if piece is 7.
    auto count = std::min<uint64_t> (static_cast<uint64_t> (numBytes), end - std::min (end, position));
    if (shape.piece > 0)
        count = std::min<uint64_t> (count, static_cast<uint64_t> (shape.piece));

    auto* out = static_cast<char*> (buffer);
    for (uint64_t i = 0; i < count; ++i, ++position)
        out[i] = position < bytes.getSize() ? static_cast<const char*> (bytes.getData())[position] : 'x';

    given += count;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32> (count);
    // The end of the stream is also kResultOk, told only by a count of 0.
    return kResultOk;
}

tresult PLUGIN_API Vst3HostStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;
    // Cuts the block at the position first, so bytes beyond it are lost: 10 written at 40 of 100
    // leave 50.
    bytes.setSize (static_cast<size_t> (position), false);
    bytes.append (buffer, static_cast<size_t> (numBytes));
    position = bytes.getSize();
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API Vst3HostStream::seek (int64 pos, int32 mode, int64* result)
{
    const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64> (position)
                                                                  : static_cast<int64> (bytes.getSize());
    // Checked while signed, since a negative position would turn huge as uint64_t.
    if (base + pos < 0)
        return kInvalidArgument;
    position = static_cast<uint64_t> (base + pos);
    if (result != nullptr)
        *result = static_cast<int64> (position);
    return kResultTrue;
}

tresult PLUGIN_API Vst3HostStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = static_cast<int64> (position);
    return kResultTrue;
}

tresult PLUGIN_API Vst3HostStream::getStreamSize (int64& size)
{
    const auto actual = static_cast<int64> (bytes.getSize());
    switch (shape.size)
    {
        case Vst3StreamShape::Size::none:
        case Vst3StreamShape::Size::exact: size = actual; break;
        case Vst3StreamShape::Size::tooSmall: size = actual / 2; break;
        case Vst3StreamShape::Size::tooLarge: size = actual * 2; break;
        case Vst3StreamShape::Size::junk: size = -1; break;
    }
    return kResultTrue;
}

tresult PLUGIN_API Vst3HostStream::setStreamSize (int64)
{
    return kNotImplemented;
}

tresult PLUGIN_API Vst3HostStream::queryInterface (const TUID iid, void** obj)
{
    // FUnknown is reached through IBStream because both bases derive from it, and a direct cast
    // would be ambiguous.
    if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = static_cast<IBStream*> (this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid) && shape.size != Vst3StreamShape::Size::none)
    {
        *obj = static_cast<ISizeableStream*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
} // namespace nightwell::test
