// The LV2 plug-in's audio thread as a lilv host drives it: run() makes no heap
// allocation while the host moves every control and the bypass between blocks.

#include "Lv2TestSupport.h"

#include <cmath>
#include <random>

using namespace nightwell::test;

TEST (Lv2RealTime, RunNeverAllocatesWhileTheHostMovesEveryControlAndTheBypass)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockLength = 256;

    Lv2TestHost host { lv2Path() };
    const auto* plugin = host.findPlugin (pluginUri);
    ASSERT_NE (plugin, nullptr);
    Lv2TestInstance instance (host, plugin, sampleRate, blockLength);
    ASSERT_NE (instance.instance(), nullptr);

    std::mt19937 random (41);
    const auto anywhereIn = [&random] (float low, float high) { return std::uniform_real_distribution<float> (low, high) (random); };
    size_t blocks = 0;

    // New values for all seven controls before every block; the bypass goes
    // off and on again every few blocks, shorter blocks come in between.
    const auto moveEverything = [&] (size_t)
    {
        for (const auto& parameter : publishedParameters)
            instance.setControl (parameter.id, anywhereIn (parameter.minimum, parameter.maximum));

        instance.setControl ("enabled", blocks % 7 == 3 || blocks % 7 == 4 ? 0.0f : 1.0f);
        ++blocks;
    };

    const auto input = makeTestSignal (static_cast<size_t> (blockLength) * 200 + 77, sampleRate);
    const auto output = instance.render (input, false, moveEverything);
    const auto allocations = instance.allocationsInLastRender();

    ASSERT_EQ (blocks, 201u);
    // The count reaches into the plug-in: preparing its delay lines allocates.
    EXPECT_GT (allocations.inActivate, 0) << "the counter does not see the plug-in's allocations";
    EXPECT_EQ (allocations.inRun, 0) << "over " << blocks << " blocks";

    for (const auto& channel : output)
        for (const auto sample : channel)
            ASSERT_TRUE (std::isfinite (sample));
}
