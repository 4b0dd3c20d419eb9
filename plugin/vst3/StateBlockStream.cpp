// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateBlockStream.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace nightwell::vst3
{
// Serves a state block to its reader as a seekable COM stream. read and seek move one shared
// position that stays between 0 and the block's size, tell reports it, and write and setStreamSize
// answer kNotImplemented, so the bytes stay as they were handed in. queryInterface offers the
// stream and its size under one reference count.
tresult PLUGIN_API StateBlockStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;

    // The position stays within the block, so left is at least 0. With 10 bytes and position 8, a
    // request for 4 gives 2; at the end a read gives 0 and still answers kResultOk.
    const auto left = static_cast<int64> (block.size()) - position;
    const auto given = static_cast<int32> (std::min<int64> (numBytes, left));
    if (given > 0)
        std::memcpy (buffer, block.data() + position, static_cast<size_t> (given));
    position += given;

    if (numBytesRead != nullptr)
        *numBytesRead = given;
    return kResultOk;
}

tresult PLUGIN_API StateBlockStream::write (void*, int32, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    return kNotImplemented;
}

tresult PLUGIN_API StateBlockStream::seek (int64 pos, int32 mode, int64* result)
{
    const auto size = static_cast<int64> (block.size());
    int64 base = 0;
    switch (mode)
    {
        case kIBSeekSet: base = 0; break;
        case kIBSeekCur: base = position; break;
        case kIBSeekEnd: base = size; break;
        default: return kInvalidArgument;
    }

    // Both lie within the block, so the sum cannot overflow.
    if (pos < -base || pos > size - base)
        return kInvalidArgument;

    // From position 4 of 10, kIBSeekCur gets here with -4 to 6; a refused seek leaves the position
    // alone.
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return kResultTrue;
}

tresult PLUGIN_API StateBlockStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultTrue;
}

tresult PLUGIN_API StateBlockStream::getStreamSize (int64& size)
{
    size = static_cast<int64> (block.size());
    return kResultTrue;
}

tresult PLUGIN_API StateBlockStream::setStreamSize (int64)
{
    return kNotImplemented;
}

tresult PLUGIN_API StateBlockStream::queryInterface (const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;

    // Both bases derive from FUnknown, so a request for it goes through IBStream to give one fixed
    // pointer.
    if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        *obj = static_cast<IBStream*> (this);
    else if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
        *obj = static_cast<ISizeableStream*> (this);
    else
    {
        *obj = nullptr;
        return kNoInterface;
    }

    addRef();
    return kResultOk;
}
} // namespace nightwell::vst3
