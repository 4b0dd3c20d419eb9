// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeapInUse.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define NIGHTWELL_SANITIZER_HEAP 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define NIGHTWELL_SANITIZER_HEAP 1
 #endif
#endif

#if NIGHTWELL_SANITIZER_HEAP
// The sanitizers' run-time has it; the compiler's headers do not always
// declare it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
 #include <malloc.h>
#else
 #error "heapBytesInUse needs the GNU C library or a sanitizer's allocator"
#endif

namespace nightwell::test
{
std::size_t heapBytesInUse() noexcept
{
#if NIGHTWELL_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#elif __GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33)
    // Large blocks (a delay line, a big member array) are mapped on their
    // own and counted apart from the arenas.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    // Older C libraries have only the int fields, enough below 2 GiB.
    const auto info = mallinfo();
    return static_cast<std::size_t> (static_cast<unsigned> (info.uordblks))
         + static_cast<std::size_t> (static_cast<unsigned> (info.hblkhd));
#endif
}
} // namespace nightwell::test
