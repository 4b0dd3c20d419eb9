// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in the aarch64 binaries use for pthread_cond_clockwait on C
// libraries older than 2.30: a wait until a moment on another clock, done on
// the real-time clock. A wrong conversion (the other clock's reading taken
// as a real-time one, a unit slip) returns long before the moment or long
// after it; the first is caught here, since the wait never ends before its
// moment on its own clock, and the second by the test's time-out. Then the
// stand-in every portable binary uses for FreeType's FT_Set_Default_Properties.

#include "StaticRuntimeShims.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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

namespace
{
void* allocate (FT_Memory, long size) { return std::malloc (static_cast<std::size_t> (size)); }
void release (FT_Memory, void* block) { std::free (block); }
void* reallocate (FT_Memory, long, long size, void* block) { return std::realloc (block, static_cast<std::size_t> (size)); }

FT_UInt trueTypeInterpreter (FT_Library library)
{
    FT_UInt version = 0;
    EXPECT_EQ (FT_Property_Get (library, "truetype", "interpreter-version", &version), 0);
    return version;
}
} // namespace

// The stand-in for FreeType's FT_Set_Default_Properties applies
// FREETYPE_PROPERTIES exactly as FreeType's own does, on a FreeType that has
// one: a library made without the defaults keeps FreeType's own interpreter
// until the call, which must choose the one the variable names.
TEST (StaticRuntimeShims, FreeTypeDefaultPropertiesAreAppliedByTheLoadedFreeType)
{
    FT_MemoryRec_ memory { nullptr, allocate, release, reallocate };
    FT_Library library = nullptr;
    ASSERT_EQ (FT_New_Library (&memory, &library), 0);
    FT_Add_Default_Modules (library);
    const auto before = trueTypeInterpreter (library);

    const FT_UInt other = before == TT_INTERPRETER_VERSION_35 ? TT_INTERPRETER_VERSION_40 : TT_INTERPRETER_VERSION_35;
    const auto setting = "truetype:interpreter-version=" + std::to_string (other);
    ASSERT_EQ (setenv ("FREETYPE_PROPERTIES", setting.c_str(), 1), 0);
    FT_Set_Default_Properties (library);
    unsetenv ("FREETYPE_PROPERTIES");

    EXPECT_EQ (trueTypeInterpreter (library), other) << "the interpreter was " << before << " before the call";
    FT_Done_Library (library);
}
