// SPDX-License-Identifier: GPL-3.0-or-later
// What one more instance of the plug-in costs in heap memory, through the
// CLAP and through the VST3, each in a host of the tests' own: the heap the
// process holds after making and activating several instances, less what it
// held before, per instance. A first instance of each format, made and
// activated beforehand and kept, takes what the module spends once (the
// framework's singletons, the shared data-folder search), so that only what
// every instance adds is counted. The formats wrap the same processor, so
// the CLAP may cost its bridge's share more, but not a multiple.

#include "ClapTestHost.h"
#include "HeapInUse.h"
#include "HostedPluginLoader.h"
#include "Vst3TestHost.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <vector>

using namespace nightwell::test;

namespace
{
constexpr int numInstances = 8;
constexpr int blockLength = 512;

/** The heap each of numInstances more instances holds once activated, in
    bytes; make() makes and activates one, and says whether it could. */
template <typename Instance, typename Make>
double bytesPerInstance (Make make)
{
    std::vector<std::unique_ptr<Instance>> instances;
    instances.reserve (numInstances);
    const auto before = heapBytesInUse();
    for (int i = 0; i < numInstances; ++i)
    {
        instances.push_back (nullptr);
        if (! make (instances.back()))
            return -1.0;
    }
    const auto after = heapBytesInUse();
    return (static_cast<double> (after) - static_cast<double> (before)) / numInstances;
}

bool makeClap (double sampleRate, std::unique_ptr<ClapTestHost>& instance)
{
    instance = std::make_unique<ClapTestHost>();
    return instance->error().isEmpty() && instance->activate (sampleRate, blockLength);
}

bool makeVst3 (double sampleRate, std::unique_ptr<Vst3TestHost>& instance)
{
    instance = std::make_unique<Vst3TestHost> (builtBundle());
    return instance->error().isEmpty() && instance->start (sampleRate, blockLength);
}
} // namespace

TEST (InstanceMemory, AClapInstanceHoldsAtMostHalfAsMuchAgainAsAVst3Instance)
{
    for (const auto sampleRate : { 48000.0, 192000.0 })
    {
        SCOPED_TRACE ("at " + std::to_string (static_cast<int> (sampleRate)) + " Hz");

        std::unique_ptr<ClapTestHost> firstClap;
        std::unique_ptr<Vst3TestHost> firstVst3;
        ASSERT_TRUE (makeClap (sampleRate, firstClap)) << firstClap->error();
        ASSERT_TRUE (makeVst3 (sampleRate, firstVst3)) << firstVst3->error();

        const auto clap = bytesPerInstance<ClapTestHost> ([&] (auto& instance) { return makeClap (sampleRate, instance); });
        const auto vst3 = bytesPerInstance<Vst3TestHost> ([&] (auto& instance) { return makeVst3 (sampleRate, instance); });
        ASSERT_GT (clap, 0.0) << "a CLAP instance did not start";
        ASSERT_GT (vst3, 0.0) << "a VST3 instance did not start";

        std::cout << static_cast<int> (sampleRate) << " Hz: CLAP " << clap / 1024.0 << " KiB, VST3 "
                  << vst3 / 1024.0 << " KiB an instance" << std::endl;
        EXPECT_LE (clap, 1.5 * vst3) << "CLAP " << clap / 1024.0 << " KiB, VST3 " << vst3 / 1024.0 << " KiB an instance";
    }
}
