// SPDX-License-Identifier: GPL-3.0-or-later
#include "WatchedAudioThread.h"

#include "AllocationCounter.h"
#include "LockCounter.h"

#include <thread>

namespace nightwell::test
{
// Work runs on a fresh thread, and each measured stretch is the difference between per-thread
// counters read by begin and end, summed into a total.
std::ostream& operator<< (std::ostream& stream, const RealTimeCounts& counts)
{
    return stream << counts.allocations << " allocations, " << counts.locks << " locks, "
                  << counts.systemCalls << " system calls";
}

void WatchedAudioThread::run (const std::function<void()>& work)
{
    std::thread audio ([this, &work] {
        // A refused filter does not stop the work; allocations and locks are still counted.
        systemCalls.watchCallingThread();
        forgetLockFunctionsOnThisThread();
        work();
    });
    // After the join the caller can read the totals without a race.
    audio.join();
}

RealTimeCounts WatchedAudioThread::begin() noexcept
{
    RealTimeCounts start;
    start.allocations = allocationsOnThisThread();
    start.locks = locksOnThisThread();
    systemCalls.setCounting (true);
    start.systemCalls = systemCalls.count();
    return start;
}

RealTimeCounts WatchedAudioThread::end (const RealTimeCounts& start)
{
    RealTimeCounts counts;
    counts.systemCalls = systemCalls.count() - start.systemCalls;
    // Switched off before the names are built below, since growing that string may allocate and
    // enter the kernel.
    systemCalls.setCounting (false);
    counts.locks = locksOnThisThread() - start.locks;
    counts.allocations = allocationsOnThisThread() - start.allocations;
    sum += counts;

    if (counts.locks > 0)
        lockNames = lockFunctionsCalledOnThisThread();
    return counts;
}
} // namespace nightwell::test
