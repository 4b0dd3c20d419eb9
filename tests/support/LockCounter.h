// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Counts the operating-system lock and wait calls the current thread makes:
// pthread mutexes (lock, trylock, timed lock), read-write locks, condition
// waits and semaphore waits. The counting versions live in LockCounter.cpp
// and take the C library's place for the whole program and every module it
// loads (the program exports them, see nightwell_count_real_time in the tests'
// CMake file); they forward to the C library and bump a thread-local counter.
//
// Under ThreadSanitizer the sanitizer's run-time intercepts the same functions
// to follow the program's locking; counting versions would hide them from it,
// so there nothing is counted and locksCounted() is false.

namespace nightwell::test
{
/** Whether this build counts locks at all. */
bool locksCounted() noexcept;

/** Lock and wait calls made by the calling thread since it started. */
long locksOnThisThread() noexcept;

/** The names of the lock functions the calling thread has called since it
    started or since the last forgetLockFunctionsOnThisThread, separated by
    spaces (for failure messages). */
std::string lockFunctionsCalledOnThisThread();
void forgetLockFunctionsOnThisThread() noexcept;
} // namespace nightwell::test
