// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(_WIN32)
 #include <malloc.h>
#endif

namespace
{
// Trivially initialised, so it is usable from operator new at any time.
thread_local long allocationCount = 0;

// Where malloc itself counts (below), operator new only forwards, so that
// each allocation counts once.
#if NIGHTWELL_COUNT_MALLOC
void countNew() noexcept
{
}
#else
void countNew() noexcept
{
    ++allocationCount;
}
#endif

void* allocateOrNull (std::size_t size) noexcept
{
    countNew();
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAlignedOrNull (std::size_t size, std::align_val_t alignment) noexcept
{
    countNew();
    auto align = static_cast<std::size_t> (alignment);

    if (align < sizeof (void*))
        align = sizeof (void*);

#if defined(_WIN32)
    return _aligned_malloc (size == 0 ? 1 : size, align);
#else
    void* result = nullptr;

    if (posix_memalign (&result, align, size == 0 ? 1 : size) != 0)
        return nullptr;

    return result;
#endif
}

void freeAligned (void* p) noexcept
{
#if defined(_WIN32)
    _aligned_free (p);
#else
    std::free (p);
#endif
}

void* allocate (std::size_t size)
{
    if (auto* p = allocateOrNull (size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAlignedOrNull (size, alignment))
        return p;

    throw std::bad_alloc();
}
} // namespace

#if NIGHTWELL_COUNT_MALLOC
// Plug-in modules that carry their own C++ run-time (the ARM64 builds) call
// their own, hidden operator new, which the replacements below never see. They
// still allocate through the C library's malloc, and a program's own malloc
// takes the place of the C library's for every module it loads: so in such a
// build the count is kept here, and the glibc allocator does the work.
 #include <cerrno>

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        ++allocationCount;
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        ++allocationCount;
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, std::size_t size)
    {
        ++allocationCount;
        return __libc_realloc (block, size);
    }

    void free (void* block)
    {
        __libc_free (block);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        ++allocationCount;
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        return memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        auto* block = memalign (alignment, size);
        if (block == nullptr)
            return ENOMEM;
        *result = block;
        return 0;
    }
}
#endif

namespace nightwell::test
{
long allocationsOnThisThread() noexcept { return allocationCount; }

ScopedAllocationCount::ScopedAllocationCount() noexcept : start (allocationCount) {}

long ScopedAllocationCount::count() const noexcept { return allocationCount - start; }
} // namespace nightwell::test

// Replaced global allocation functions: every overload, so that each new and its
// matching delete go through the same allocator.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedOrNull (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedOrNull (size, a); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { freeAligned (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { freeAligned (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { freeAligned (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { freeAligned (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeAligned (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeAligned (p); }
