// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bytes the process's heap holds for it right now, every thread's and
// every loaded module's allocations together: the C library's count (its
// arenas and its separately mapped blocks), or the sanitizer's where one
// replaces the allocator. Compare two readings on a quiet process to see
// what the work between them kept.

#include <cstddef>

namespace nightwell::test
{
std::size_t heapBytesInUse() noexcept;
} // namespace nightwell::test
