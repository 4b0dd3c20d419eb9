// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every program and module that carries the C++ run-time inside
// (NIGHTWELL_STATIC_CXX_RUNTIME; in a portable build, all of them).
//
// This compiler's static libstdc++ expects things from a newer C library
// than the systems the binaries must load on (glibc 2.31 and later; on
// aarch64 2.27, the MOD Dwarf's), and each gets a stand-in here, hidden
// inside the binary:
//  - __libc_single_threaded (glibc 2.32), which the run-time reads to skip
//    atomic reference counting while a process has one thread. Always zero
//    here: the run-time then always takes its thread-safe path, as it did
//    before the C library had the flag.
//  - arc4random (glibc 2.36), called by std::random_device, which the string
//    code brings along. The binaries never make a random_device, but the
//    reference alone would keep them from loading; this one draws from
//    getrandom, which the C library has had since 2.25.
//  - with NIGHTWELL_CLOCKWAIT_STAND_IN (the aarch64 build),
//    pthread_cond_clockwait (glibc 2.30), which the inline code of
//    std::condition_variable calls for waits on the steady clock. Where the
//    C library has it, the stand-in calls it; an older one gets the wait the
//    C++ library itself did before 2.30: until the same moment measured on
//    the real-time clock, the condition variable's own.
//
// One more comes from FreeType, which the binaries take from the system:
//  - FT_Set_Default_Properties (FreeType 2.8), which the framework's copy of
//    HarfBuzz calls when it makes a FreeType library of its own, to apply the
//    FREETYPE_PROPERTIES environment variable. The stand-in calls the loaded
//    FreeType's own where it has one; an older FreeType had no default
//    properties, so there is nothing to apply. Without it every binary would
//    need FreeType 2.8; with it, 2.4.10 (FT_Outline_EmboldenXY), as the
//    systems the binaries load on all have.

#include "StaticRuntimeShims.h"

#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <sys/random.h>

extern "C"
{
    __attribute__ ((visibility ("hidden"))) char __libc_single_threaded = 0;
}

extern "C" __attribute__ ((visibility ("hidden"))) std::uint32_t arc4random()
{
    std::uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*> (&value);
    std::size_t filled = 0;
    while (filled < sizeof (value))
    {
        const auto got = getrandom (bytes + filled, sizeof (value) - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t> (got);
        else if (errno != EINTR)
            break; // no kernel source of randomness: nothing better to give
    }
    return value;
}

extern "C" int nightwellCondWaitOnRealtimeClock (pthread_cond_t* condition, pthread_mutex_t* mutex,
                                                 clockid_t clock, const timespec* deadline)
{
    if (clock == CLOCK_REALTIME)
        return pthread_cond_timedwait (condition, mutex, deadline);

    constexpr long long nanosecondsPerSecond = 1000000000LL;
    timespec clockNow {}, realNow {};
    if (clock_gettime (clock, &clockNow) != 0 || clock_gettime (CLOCK_REALTIME, &realNow) != 0)
        return EINVAL;

    const auto remaining = (static_cast<long long> (deadline->tv_sec) - clockNow.tv_sec) * nanosecondsPerSecond
                         + (deadline->tv_nsec - clockNow.tv_nsec);
    const auto realDeadline = static_cast<long long> (realNow.tv_sec) * nanosecondsPerSecond + realNow.tv_nsec
                            + (remaining > 0 ? remaining : 0);
    const timespec converted { static_cast<time_t> (realDeadline / nanosecondsPerSecond),
                               static_cast<long> (realDeadline % nanosecondsPerSecond) };
    return pthread_cond_timedwait (condition, mutex, &converted);
}

#if NIGHTWELL_CLOCKWAIT_STAND_IN
// Named pthread_cond_clockwait for the linker, under another name here so as
// not to redefine the C library's declaration.
extern "C" __attribute__ ((visibility ("hidden"))) int nightwellCondClockwait (
    pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* deadline) __asm__("pthread_cond_clockwait");

extern "C" int nightwellCondClockwait (pthread_cond_t* condition, pthread_mutex_t* mutex,
                                       clockid_t clock, const timespec* deadline)
{
    using Clockwait = int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
    // Looked up once; the C library's own, versioned, so never this stand-in.
    static const auto cLibrarys = reinterpret_cast<Clockwait> (
        dlvsym (RTLD_DEFAULT, "pthread_cond_clockwait", "GLIBC_2.30"));
    if (cLibrarys != nullptr)
        return cLibrarys (condition, mutex, clock, deadline);
    return nightwellCondWaitOnRealtimeClock (condition, mutex, clock, deadline);
}
#endif

// Named FT_Set_Default_Properties for the linker, under another name here.
extern "C" __attribute__ ((visibility ("hidden"))) void nightwellFreeTypeSetDefaultProperties (void* library) __asm__("FT_Set_Default_Properties");

extern "C" void nightwellFreeTypeSetDefaultProperties (void* library)
{
    using SetDefaultProperties = void (*) (void*);
    // Looked up once, in the FreeType already loaded with this binary (the
    // lookup loads nothing), whose symbols never include this hidden one.
    static const auto freeTypes = []() -> SetDefaultProperties {
        auto* freeType = dlopen ("libfreetype.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (freeType == nullptr)
            return nullptr;
        auto* found = reinterpret_cast<SetDefaultProperties> (dlsym (freeType, "FT_Set_Default_Properties"));
        dlclose (freeType); // only the reference this lookup took
        return found;
    }();
    if (freeTypes != nullptr)
        freeTypes (library);
}
