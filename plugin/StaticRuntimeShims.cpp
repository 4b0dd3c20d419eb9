// Linked into every program and module that carries the C++ run-time inside
// (NIGHTWELL_STATIC_CXX_RUNTIME; in a portable build, all of them).
//
// This compiler's static libstdc++ expects two things from a newer C library
// than the systems the binaries must load on (glibc 2.31 and later), and
// each gets a stand-in here, hidden inside the binary:
//  - __libc_single_threaded (glibc 2.32), which the run-time reads to skip
//    atomic reference counting while a process has one thread. Always zero
//    here: the run-time then always takes its thread-safe path, as it did
//    before the C library had the flag.
//  - arc4random (glibc 2.36), called by std::random_device, which the string
//    code brings along. The binaries never make a random_device, but the
//    reference alone would keep them from loading; this one draws from
//    getrandom, which the C library has had since 2.25.

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

extern "C"
{
__attribute__ ((visibility ("hidden"))) char __libc_single_threaded = 0;
}

extern "C" __attribute__ ((visibility ("hidden"))) std::uint32_t arc4random()
{
    std::uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*> (&value);
    std::size_t filled = 0;
    while (filled < sizeof (value))
    {
        const auto got = getrandom (bytes + filled, sizeof (value) - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t> (got);
        else if (errno != EINTR)
            break; // no kernel source of randomness: nothing better to give
    }
    return value;
}
