// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace nightwell::test
{
/** Holds some lock from a second thread for as long as the object lives; the
    constructor returns once the lock is held. take and give are run on that
    second thread. */
class HeldByOtherThread
{
public:
    HeldByOtherThread (std::function<void()> take, std::function<void()> give)
        : holder ([this, take = std::move (take), give = std::move (give)] {
              take();
              held.store (true);

              while (! release.load())
                  std::this_thread::yield();

              give();
          })
    {
        while (! held.load())
            std::this_thread::yield();
    }

    ~HeldByOtherThread()
    {
        release.store (true);
        holder.join();
    }

    HeldByOtherThread (const HeldByOtherThread&) = delete;
    HeldByOtherThread& operator= (const HeldByOtherThread&) = delete;

private:
    std::atomic<bool> held { false };
    std::atomic<bool> release { false };
    std::thread holder;
};
} // namespace nightwell::test
