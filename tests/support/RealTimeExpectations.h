#pragma once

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
} // namespace nightwell::test
