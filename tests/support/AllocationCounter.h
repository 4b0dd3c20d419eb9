// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Counts heap allocations made through the global operator new family by the
// current thread (with NIGHTWELL_COUNT_MALLOC, every allocation through the
// C library's malloc family, the operator new family's included). The replaced operators live in AllocationCounter.cpp and are
// linked into every test program that uses this header; they forward to the C
// allocator and only bump a thread-local counter, so other threads and other
// tests are unaffected.
//
//     nightwell::test::ScopedAllocationCount counter;
//     unit.process (block);
//     EXPECT_EQ (counter.count(), 0);

namespace nightwell::test
{

/** Number of operator new / new[] calls (any overload) made by the calling
    thread since the program started. */
long allocationsOnThisThread() noexcept;

/** Counts the allocations the current thread makes while the object lives.
    Create, use and read it on one thread. */
struct ScopedAllocationCount
{
    ScopedAllocationCount() noexcept;

    /** Allocations made by this thread since construction. */
    long count() const noexcept;

private:
    long start;
};

} // namespace nightwell::test
