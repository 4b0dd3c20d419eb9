// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LockCounter.h"
#include "ThreadSanitizer.h"
#include "WatchedAudioThread.h"

#include <gtest/gtest.h>

#include <iostream>

namespace nightwell::test
{
/** Whether the watched thread's system calls were counted. Where they were
    not, that is a note under an emulator (qemu-user does not pass a guest's
    seccomp filter on to the kernel) and in the thread sanitizer's build (its
    run-time's own calls would be counted), and a failure anywhere else. */
inline bool systemCallsWereCounted (const WatchedAudioThread& audio)
{
    if (audio.countedSystemCalls())
        return true;

#if NIGHTWELL_UNDER_EMULATOR || NIGHTWELL_THREAD_SANITIZER
    std::cout << "[ note     ] system calls not counted: " << audio.whySystemCallsWereNotCounted() << "\n";
#else
    ADD_FAILURE() << "system calls not counted: " << audio.whySystemCallsWereNotCounted();
#endif
    return false;
}

/** The audio thread's counts must be zero: no allocation, no operating-system
    lock (where this build counts them), no system call (where the kernel lets
    them be counted; an emulator may not). */
inline void expectNoneOnTheAudioThread (const WatchedAudioThread& audio, const RealTimeCounts& counts, int blocks)
{
    EXPECT_EQ (counts.allocations, 0) << "over " << blocks << " blocks";
    if (locksCounted())
    {
        EXPECT_EQ (counts.locks, 0) << "over " << blocks << " blocks: " << audio.lockFunctions();
    }

    if (systemCallsWereCounted (audio))
    {
        EXPECT_EQ (counts.systemCalls, 0) << "over " << blocks << " blocks, the last one number " << audio.lastSystemCall();
    }
}
} // namespace nightwell::test
