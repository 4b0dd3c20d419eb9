// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pluginterfaces/base/ftypes.h>

#include <atomic>

namespace nightwell::vst3
{
/** The reference count of the module's own COM objects: each starts with the
    one reference its maker holds and deletes itself when the last goes. */
class RefCounted
{
protected:
    Steinberg::uint32 addReference() { return ++refCount; }

    template <typename Self>
    Steinberg::uint32 releaseReference (Self* self)
    {
        const auto remaining = --refCount;
        if (remaining == 0)
            delete self;
        return remaining;
    }

private:
    std::atomic<Steinberg::uint32> refCount { 1 };
};
} // namespace nightwell::vst3
