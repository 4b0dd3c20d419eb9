// SPDX-License-Identifier: GPL-3.0-or-later
// A module linked as the plug-in modules are (their C++ run-time inside,
// only its entry exported), which does what the run-time must do on the
// system it loads on: throw an exception through several frames and catch
// it (the unwinder is the system's libgcc_s), format text with a stream,
// and wait with a time-out on a condition another thread signals.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
[[noreturn]] void throwFrom (int depth)
{
    if (depth == 0)
        throw std::runtime_error ("thrown " + std::to_string (3) + " frames down");
    throwFrom (depth - 1);
}

bool exceptionsWork()
{
    try
    {
        throwFrom (3);
    }
    catch (const std::exception& caught)
    {
        return std::string (caught.what()) == "thrown 3 frames down";
    }
    return false;
}

bool streamsWork()
{
    std::ostringstream text;
    text << 1.5 << ' ' << 42;
    return text.str() == "1.5 42";
}

bool timedWaitsWork()
{
    std::mutex lock;
    std::condition_variable signalled;
    bool done = false;
    std::thread other ([&] {
        const std::lock_guard<std::mutex> held (lock);
        done = true;
        signalled.notify_one();
    });
    std::unique_lock<std::mutex> held (lock);
    // Waits until the other thread has run, however late it starts.
    while (! done)
        signalled.wait_for (held, std::chrono::milliseconds (50));
    held.unlock();
    other.join();
    return done;
}
} // namespace

extern "C" int nightwell_runtime_probe()
{
    return exceptionsWork() && streamsWork() && timedWaitsWork() ? 1 : 0;
}
