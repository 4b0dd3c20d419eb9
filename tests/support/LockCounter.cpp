// SPDX-License-Identifier: GPL-3.0-or-later
#include "LockCounter.h"

#include "ThreadSanitizer.h"

#if ! NIGHTWELL_THREAD_SANITIZER && ! defined(_WIN32)
 // Replacements for the C library's lock and wait functions add one to a thread-local count, set
 // their function's bit in a thread-local mask, then forward to the library's own version. One
 // macro list generates the enum, the name table and the replacements, so a bit and its name
 // cannot drift apart. Callers take the difference of two counts, and turn the mask into names
 // when a check fails.
 #define NIGHTWELL_COUNT_LOCKS 1
#else
 #define NIGHTWELL_COUNT_LOCKS 0
#endif

#if NIGHTWELL_COUNT_LOCKS
 #include <dlfcn.h>
 #include <pthread.h>
 #include <semaphore.h>
 #include <time.h>

 #include <atomic>
#endif

namespace
{
// The functions counted, in the order of their bits in calledFunctions.
#define NIGHTWELL_LOCK_FUNCTIONS(X) \
 X (pthread_mutex_lock, int, (pthread_mutex_t * m), (m)) \
 X (pthread_mutex_trylock, int, (pthread_mutex_t * m), (m)) \
 X (pthread_mutex_timedlock, int, (pthread_mutex_t * m, const timespec* t), (m, t)) \
 X (pthread_mutex_clocklock, int, (pthread_mutex_t * m, clockid_t c, const timespec* t), (m, c, t)) \
 X (pthread_rwlock_rdlock, int, (pthread_rwlock_t * l), (l)) \
 X (pthread_rwlock_wrlock, int, (pthread_rwlock_t * l), (l)) \
 X (pthread_rwlock_tryrdlock, int, (pthread_rwlock_t * l), (l)) \
 X (pthread_rwlock_trywrlock, int, (pthread_rwlock_t * l), (l)) \
 X (pthread_rwlock_timedrdlock, int, (pthread_rwlock_t * l, const timespec* t), (l, t)) \
 X (pthread_rwlock_timedwrlock, int, (pthread_rwlock_t * l, const timespec* t), (l, t)) \
 X (pthread_cond_wait, int, (pthread_cond_t * c, pthread_mutex_t * m), (c, m)) \
 X (pthread_cond_timedwait, int, (pthread_cond_t * c, pthread_mutex_t * m, const timespec* t), (c, m, t)) \
 X (sem_wait, int, (sem_t * s), (s)) \
 X (sem_trywait, int, (sem_t * s), (s)) \
 X (sem_timedwait, int, (sem_t * s, const timespec* t), (s, t))

#if NIGHTWELL_COUNT_LOCKS
enum LockFunction
{
 #define NIGHTWELL_ENUM(name, result, parameters, arguments) name##Function,
    NIGHTWELL_LOCK_FUNCTIONS (NIGHTWELL_ENUM)
 #undef NIGHTWELL_ENUM
    numLockFunctions
};

const char* const lockFunctionNames[] = {
 #define NIGHTWELL_NAME(name, result, parameters, arguments) #name,
    NIGHTWELL_LOCK_FUNCTIONS (NIGHTWELL_NAME)
 #undef NIGHTWELL_NAME
};

// Trivially initialised, so they are usable from the first lock the C
// library's start-up takes.
thread_local long lockCount = 0;
// One bit per function, 15 in all, so the list must stay within the width of unsigned.
thread_local unsigned calledFunctions = 0;

// Runs before the call is forwarded, so a trylock that fails or a wait that times out counts too.
void countLock (LockFunction function) noexcept
{
    ++lockCount;
    calledFunctions |= 1u << function;
}

/** The C library's own version of a function, found once (the dynamic
    linker's lookup takes its own internal lock, not through these). */
template <typename Function>
Function* next (std::atomic<Function*>& cache, const char* name) noexcept
{
    auto* function = cache.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        // RTLD_NEXT skips the module this code is in; a plain lookup of the name could return the
        // counting version, which would then call itself without end. Threads that race here find
        // the same address, so storing it twice does no harm.
        function = reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
        cache.store (function, std::memory_order_release);
    }
    return function;
}
#endif
} // namespace

#if NIGHTWELL_COUNT_LOCKS
extern "C"
{
 // The static pointer is constant-initialised, so it needs no initialisation guard, which could
 // itself take a lock.
 #define NIGHTWELL_COUNTING(name, result, parameters, arguments) \
  result name parameters \
  { \
   static std::atomic<result (*) parameters> real { nullptr }; \
   countLock (name##Function); \
   return next (real, #name) arguments; \
  }
    NIGHTWELL_LOCK_FUNCTIONS (NIGHTWELL_COUNTING)
 #undef NIGHTWELL_COUNTING
}
#endif

namespace nightwell::test
{
#if NIGHTWELL_COUNT_LOCKS
bool locksCounted() noexcept
{
    return true;
}

long locksOnThisThread() noexcept { return lockCount; }

std::string lockFunctionsCalledOnThisThread()
{
    std::string names;
    // Names come in list order, once each, however often or in what order the calls were made: a
    // mask of 4097 (bits 0 and 12) gives "pthread_mutex_lock sem_wait".
    for (int function = 0; function < numLockFunctions; ++function)
        if ((calledFunctions & (1u << function)) != 0)
            names += (names.empty() ? "" : " ") + std::string (lockFunctionNames[function]);
    return names;
}

// Clears the mask only; the count runs on, so differences from earlier readings stay valid.
void forgetLockFunctionsOnThisThread() noexcept { calledFunctions = 0; }
#else
bool locksCounted() noexcept
{
    return false;
}
long locksOnThisThread() noexcept { return 0; }
std::string lockFunctionsCalledOnThisThread() { return {}; }
void forgetLockFunctionsOnThisThread() noexcept {}
#endif
} // namespace nightwell::test
