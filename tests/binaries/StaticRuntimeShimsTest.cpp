// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in the aarch64 binaries use for pthread_cond_clockwait on C
// libraries older than 2.30: a wait until a moment on another clock, done on
// the real-time clock. A wrong conversion (the other clock's reading taken
// as a real-time one, a unit slip) returns long before the moment or long
// after it; the first is caught here, since the wait never ends before its
// moment on its own clock, and the second by the test's time-out.

#include "StaticRuntimeShims.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace
{
long long nanoseconds (const timespec& t)
{
    return static_cast<long long> (t.tv_sec) * 1000000000LL + t.tv_nsec;
}

timespec now (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return t;
}

timespec later (clockid_t clock, long long byNanoseconds)
{
    const auto at = nanoseconds (now (clock)) + byNanoseconds;
    return { static_cast<time_t> (at / 1000000000LL), static_cast<long> (at % 1000000000LL) };
}
} // namespace

TEST (StaticRuntimeShims, AWaitOnRealtimeClockEndsAtItsMomentOnTheClockItWasGiven)
{
    const struct
    {
        const char* name;
        clockid_t clock;
        long long aheadNanoseconds;
    } cases[] = {
        { "steady clock, 30 ms ahead", CLOCK_MONOTONIC, 30000000LL },
        { "steady clock, already passed", CLOCK_MONOTONIC, -5000000000LL },
        { "real-time clock, 30 ms ahead", CLOCK_REALTIME, 30000000LL },
        { "boot-time clock, 30 ms ahead", CLOCK_BOOTTIME, 30000000LL },
    };
    for (const auto& c : cases)
    {
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
        const auto deadline = later (c.clock, c.aheadNanoseconds);

        pthread_mutex_lock (&mutex);
        int result = 0;
        // Nobody signals: a wake-up before the moment is a spurious one, after
        // which the wait goes on, as every caller's loop does.
        while ((result = nightwellCondWaitOnRealtimeClock (&condition, &mutex, c.clock, &deadline)) == 0)
        {
        }
        pthread_mutex_unlock (&mutex);

        EXPECT_EQ (result, ETIMEDOUT) << c.name;
        EXPECT_GE (nanoseconds (now (c.clock)), nanoseconds (deadline)) << c.name << ": ended before its moment";
        pthread_cond_destroy (&condition);
        pthread_mutex_destroy (&mutex);
    }
}
