// Linked into the plug-in modules only when they carry the C++ run-time
// inside (NIGHTWELL_STATIC_CXX_RUNTIME).
//
// This compiler's static libstdc++ brings std::random_device along with its
// string code, and std::random_device calls arc4random, which the C library
// has had only since version 2.36. The modules never make a random_device,
// but the reference alone would keep them from loading on systems with an
// older C library (boards and pedals run 2.35). The module's own arc4random,
// hidden inside it, takes the reference instead; it draws from getrandom,
// which the C library has had since 2.25.

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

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
