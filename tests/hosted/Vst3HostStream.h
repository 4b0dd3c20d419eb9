// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ibstream.h>

#include <cstdint>

namespace nightwell::test
{
/** How a host's state stream behaves towards the plug-in reading it. */
struct Vst3StreamShape
{
    /** The most bytes one read gives; 0 gives all that is asked for. */
    int32_t piece = 0;

    /** What the stream answers as ISizeableStream, if it offers it at all:
        the true size, half of it, twice it, or junk (-1). */
    enum class Size
    {
        none,
        exact,
        tooSmall,
        tooLarge,
        junk
    };
    Size size = Size::none;

    /** After its bytes, the stream goes on giving 'x' for as long as it is
        asked, up to endlessCap bytes (a bound the tests never expect a
        plug-in to reach; without it a plug-in that reads on would fill the
        machine's memory). */
    bool endless = false;
    static constexpr uint64_t endlessCap = uint64_t { 64 } << 20;
};

/** A host's state stream on the tests' own memory: read from by restores,
    written to by saves. It counts the bytes it gives. Lives on the
    caller's stack; reference counting is a no-op. Main thread. */
class Vst3HostStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    explicit Vst3HostStream (juce::MemoryBlock content = {}, Vst3StreamShape shape = {});

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;
    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    const juce::MemoryBlock& content() const noexcept { return bytes; }

    /** The bytes all reads together gave. */
    uint64_t bytesGiven() const noexcept { return given; }

private:
    juce::MemoryBlock bytes;
    Vst3StreamShape shape;
    uint64_t position = 0, given = 0;
};
} // namespace nightwell::test
