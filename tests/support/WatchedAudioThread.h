// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SystemCallCounter.h"

#include <functional>
#include <ostream>
#include <string>

namespace nightwell::test
{
/** What an audio thread must never do, counted: heap allocations, operating
    system locks and waits, and system calls. */
struct RealTimeCounts
{
    long allocations = 0, locks = 0, systemCalls = 0;

    RealTimeCounts& operator+= (const RealTimeCounts& other) noexcept
    {
        allocations += other.allocations;
        locks += other.locks;
        systemCalls += other.systemCalls;
        return *this;
    }
};

std::ostream& operator<< (std::ostream& stream, const RealTimeCounts& counts);

/** A thread made to stand for a host's audio thread, on which work runs while
    its allocations (AllocationCounter), locks (LockCounter) and system calls
    (SystemCallCounter) are counted inside measured stretches.

        WatchedAudioThread audio;
        audio.run ([&] { for (...) audio.measure ([&] { plugin.process(); }); });
        EXPECT_EQ (audio.total().locks, 0);

    Create it, and read its results, on another thread. */
class WatchedAudioThread
{
public:
    WatchedAudioThread() = default;

    /** Runs work on a new, watched thread and returns once it has ended. Once
        per object. */
    void run (const std::function<void()>& work);

    /** Counts what fn does; on the watched thread, inside run's work. The
        counts are added to the total as well. */
    template <typename Fn>
    RealTimeCounts measure (Fn&& fn)
    {
        const auto start = begin();
        fn();
        return end (start);
    }

    RealTimeCounts total() const noexcept { return sum; }

    /** Whether system calls were counted; where not, why not. */
    bool countedSystemCalls() const noexcept { return systemCalls.available(); }
    std::string whySystemCallsWereNotCounted() const { return systemCalls.unavailableReason(); }

    /** The lock functions the watched thread has called since run began
        (inside measured stretches or not), and the number of the last system
        call counted. */
    const std::string& lockFunctions() const noexcept { return lockNames; }
    long lastSystemCall() const noexcept { return systemCalls.lastCallNumber(); }

private:
    RealTimeCounts begin() noexcept;
    RealTimeCounts end (const RealTimeCounts& start);

    SystemCallCounter systemCalls;
    RealTimeCounts sum;
    std::string lockNames;
};
} // namespace nightwell::test
