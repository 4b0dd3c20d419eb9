// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <string>
#include <thread>

// Counts the system calls one thread makes while counting is switched on.
//
// The watched thread installs a seccomp filter on itself (and only on itself:
// the other threads of the test program are untouched) that hands each of its
// system calls to a supervising thread, which counts it and lets the kernel
// carry it out unchanged. The watched thread waits for that answer, so the
// counting switch it sets cannot change while a call of its is being counted.
// A filter stays for the rest of its thread's life, so the watched thread is
// one made for the purpose (see WatchedAudioThread).
//
// Where the kernel (or an emulator such as qemu-user, which does not pass a
// guest's seccomp filters on) refuses the filter, nothing is counted and
// available() is false, with the reason in unavailableReason().

namespace nightwell::test
{
class SystemCallCounter
{
public:
    /** Starts the supervising thread; call on a thread without a filter. */
    SystemCallCounter();

    /** Stops the supervising thread. The watched thread must have ended. */
    ~SystemCallCounter();

    SystemCallCounter (const SystemCallCounter&) = delete;
    SystemCallCounter& operator= (const SystemCallCounter&) = delete;

    /** Installs the filter on the calling thread; false when it cannot. Once
        per counter, on the thread to watch. */
    bool watchCallingThread();

    bool available() const noexcept { return listener.load() >= 0; }
    const std::string& unavailableReason() const noexcept { return reason; }

    /** Counting on or off, from the watched thread (no system call). */
    void setCounting (bool shouldCount) noexcept { counting.store (shouldCount); }

    /** System calls counted so far, and the number of the last one. */
    long count() const noexcept { return counted.load(); }
    long lastCallNumber() const noexcept { return lastNumber.load(); }

private:
    void supervise();

    std::atomic<int> listener { -1 };
    std::atomic<bool> counting { false }, stopping { false }, gaveUp { false };
    std::atomic<long> counted { 0 }, lastNumber { -1 };
    std::string reason;
    std::thread supervisor;
};
} // namespace nightwell::test
