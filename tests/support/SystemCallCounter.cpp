// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemCallCounter.h"
#include "ThreadSanitizer.h"

#include <cerrno>
#include <cstring>
#include <vector>

#if defined(__linux__)
 #include <linux/filter.h>
 #include <linux/seccomp.h>
 #include <poll.h>
 #include <sys/ioctl.h>
 #include <sys/prctl.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace nightwell::test
{
SystemCallCounter::SystemCallCounter()
    : reason ("system calls are counted on Linux only")
{
#if NIGHTWELL_THREAD_SANITIZER
    // The sanitizer's run-time makes system calls of its own on every thread
    // (its internal locks wait in the kernel when threads meet), which would
    // be counted as the watched code's.
    reason = "the thread sanitizer's run-time makes system calls of its own";
#elif defined(__linux__) && defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE)
    reason.clear();
    supervisor = std::thread ([this] { supervise(); });
#endif
}

SystemCallCounter::~SystemCallCounter()
{
    stopping.store (true);
    if (supervisor.joinable())
        supervisor.join();
#if defined(__linux__)
    if (listener.load() >= 0)
        close (listener.load());
#endif
}

bool SystemCallCounter::watchCallingThread()
{
#if ! NIGHTWELL_THREAD_SANITIZER && defined(__linux__) && defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE)
    if (! supervisor.joinable())
        return false;

    // Every system call of this thread goes to the supervisor.
    sock_filter everyCall[] = { BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF) };
    sock_fprog program { 1, everyCall };

    // A filter needs either privilege or the promise never to gain any by
    // exec; the promise is the thread's own, like the filter.
    if (prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    {
        reason = std::string ("no_new_privs refused: ") + std::strerror (errno);
        gaveUp.store (true);
        return false;
    }

    const auto fd = static_cast<int> (syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    if (fd < 0)
    {
        reason = std::string ("seccomp filter with a listener refused: ") + std::strerror (errno);
        gaveUp.store (true);
        return false;
    }

    // From here on, each system call of this thread waits for the
    // supervisor, which picks the listener up without one from this thread.
    listener.store (fd);
    return true;
#else
    return false;
#endif
}

void SystemCallCounter::supervise()
{
#if ! NIGHTWELL_THREAD_SANITIZER && defined(__linux__) && defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE)
    // The watched thread hands the listener over through memory only.
    while (listener.load() < 0)
    {
        if (stopping.load() || gaveUp.load())
            return;
        std::this_thread::yield();
    }

    seccomp_notif_sizes sizes {};
    if (syscall (SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
        sizes = { sizeof (seccomp_notif), sizeof (seccomp_notif_resp), sizeof (seccomp_data) };

    std::vector<unsigned char> requestMemory (std::max<size_t> (sizes.seccomp_notif, sizeof (seccomp_notif)));
    std::vector<unsigned char> responseMemory (std::max<size_t> (sizes.seccomp_notif_resp, sizeof (seccomp_notif_resp)));
    auto* request = reinterpret_cast<seccomp_notif*> (requestMemory.data());
    auto* response = reinterpret_cast<seccomp_notif_resp*> (responseMemory.data());
    const auto fd = listener.load();

    for (;;)
    {
        // The timeout only lets the loop see stopping; no result depends on it.
        pollfd waiting { fd, POLLIN, 0 };
        const auto ready = poll (&waiting, 1, 20);

        if (ready > 0 && (waiting.revents & POLLIN) != 0)
        {
            std::memset (request, 0, requestMemory.size());
            if (ioctl (fd, SECCOMP_IOCTL_NOTIF_RECV, request) != 0)
                continue;

            // The watched thread is stopped in this call, so its switch holds.
            if (counting.load())
            {
                ++counted;
                lastNumber.store (request->data.nr);
            }

            std::memset (response, 0, responseMemory.size());
            response->id = request->id;
            response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl (fd, SECCOMP_IOCTL_NOTIF_SEND, response);
            continue;
        }

        // The watched thread has ended (the filter has no more users), or it
        // is asked to stop; the destructor runs after the thread ended.
        const auto ended = ready > 0 && (waiting.revents & (POLLHUP | POLLERR)) != 0;
        if (stopping.load() && (ready == 0 || ended))
            return;
        if (ready < 0 && errno != EINTR)
            return;
        if (ended)
            std::this_thread::yield();
    }
#endif
}
} // namespace nightwell::test
