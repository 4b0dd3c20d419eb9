// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The stand-ins of StaticRuntimeShims.cpp that the tests reach.

#include <pthread.h>
#include <time.h>

extern "C"
{
    /** Waits on condition (which uses the real-time clock, the default) until
    deadline on clock, by converting the deadline to the real-time clock: the
    fallback of the pthread_cond_clockwait stand-in on C libraries older than
    2.30. Returns what pthread_cond_timedwait returns. */
    __attribute__ ((visibility ("hidden"))) int nightwellCondWaitOnRealtimeClock (
        pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* deadline);
}
