// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RefCounted.h"

#include <pluginterfaces/base/ibstream.h>

#include <vector>

namespace nightwell::vst3
{
/** A read-only stream over a state block that has been read and checked
    whole: what the framework's component is given in place of the host's
    stream. It reports its true size, so the framework reads it in one call,
    from its start, and sees exactly these bytes.

    Made with one reference, which its maker releases. Host or message
    thread, as the state calls. */
class StateBlockStream final : public Steinberg::IBStream,
                               public Steinberg::ISizeableStream,
                               private RefCounted
{
public:
    explicit StateBlockStream (std::vector<char> checkedBlock) : block (std::move (checkedBlock)) {}

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return addReference(); }
    Steinberg::uint32 PLUGIN_API release() override { return releaseReference (this); }

private:
    const std::vector<char> block;
    Steinberg::int64 position = 0;
};
} // namespace nightwell::vst3
