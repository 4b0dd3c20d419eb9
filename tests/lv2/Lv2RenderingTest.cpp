// SPDX-License-Identifier: GPL-3.0-or-later
// Audio through the LV2 plug-in in a lilv host, against nightwell-render run
// as a separate program with the same settings and block length.

#include "Lv2TestSupport.h"

#include <cmath>
#include <limits>

using namespace nightwell::test;

namespace
{
struct RenderCase
{
    // Also the source of the test's name, so names must still differ once spaces and punctuation
    // are removed.
    const char* name;
    int sampleRate;
    int blockLength;
    Settings settings;
};

// Every value lies on the parameters' 0.01 step and is exact as a float.
const RenderCase renderCases[] = {
    { "CD rate, every parameter moved", 44100, 512, { { "Mix", 75.0f }, { "DelayMix", 50.0f }, { "OutputGain", -3.0f }, { "Delay", 125.75f }, { "Feedback", 62.5f }, { "Threshold", 37.5f }, { "Depth", 76.5f } } },
    { "high rate, odd block, extremes", 96000, 1000, { { "Mix", 100.0f }, { "DelayMix", 12.25f }, { "OutputGain", 6.5f }, { "Delay", 1.0f }, { "Feedback", 100.0f }, { "Threshold", 0.0f }, { "Depth", 150.0f } } },
    // The ends of the rate and block ranges, with every parameter at one end
    // of its range: on every architecture the LV2 must match the renderer
    // there too, as the renderer matches across architectures.
    { "lowest rate, single samples, bottoms", 22050, 1, { { "Mix", 0.0f }, { "DelayMix", 0.0f }, { "OutputGain", -24.0f }, { "Delay", 1.0f }, { "Feedback", 0.0f }, { "Threshold", 0.0f }, { "Depth", 3.0f } } },
    { "highest rate, longest blocks, tops", 192000, 4096, { { "Mix", 100.0f }, { "DelayMix", 100.0f }, { "OutputGain", 24.0f }, { "Delay", 500.0f }, { "Feedback", 100.0f }, { "Threshold", 100.0f }, { "Depth", 150.0f } } },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// RenderCase. Failures then show readable text in place of raw bytes.
void PrintTo (const RenderCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.sampleRate << " Hz, blocks of " << c.blockLength << ")";
}

struct Lv2Rendering : public ::testing::TestWithParam<RenderCase>
{
    Lv2TestHost host { lv2Path() };
    const LilvPlugin* plugin = host.findPlugin (pluginUri);
};

// GoogleTest does not accept spaces or punctuation in test names, so only letters and digits are
// kept: "CD rate, every parameter moved" becomes "CDrateeveryparametermoved".
std::string caseName (const ::testing::TestParamInfo<RenderCase>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c != 0; ++c)
        if (std::isalnum (static_cast<unsigned char> (*c)))
            name += *c;
    return name;
}

// Each call makes a fresh instance, so no audio from an earlier render can leak into the next. If
// that fails, the test is marked as failed and the caller gets empty channels.
Channels renderWith (Lv2TestHost& host, const LilvPlugin* plugin, int sampleRate, int blockLength,
                     const Settings& settings, const Channels& input, bool inPlace = false)
{
    Lv2TestInstance instance (host, plugin, sampleRate, blockLength);
    if (instance.instance() == nullptr)
    {
        ADD_FAILURE() << "the plug-in did not instantiate";
        return {};
    }
    // Ports that settings does not name stay as a new instance has them. All values are in place
    // before the first block runs.
    for (const auto& [id, value] : settings)
        instance.setControl (id, value);
    return instance.render (input, inPlace);
}
} // namespace

TEST_P (Lv2Rendering, EqualsNightwellRenderBitForBit)
{
    const auto& param = GetParam();
    ASSERT_NE (plugin, nullptr);

    // One and a half seconds plus 77 frames, so that the length is rarely a whole number of
    // blocks: at 44100 Hz it is 66227 frames, or 129 blocks of 512 and a last one of 179.
    const auto input = makeTestSignal (static_cast<size_t> (param.sampleRate * 3 / 2 + 77), param.sampleRate);
    const auto hosted = renderWith (host, plugin, param.sampleRate, param.blockLength, param.settings, input);
    const auto rendered = renderWithNightwellRender (input, param.sampleRate, param.settings, param.blockLength);

    ASSERT_FALSE (rendered.empty());
    // Without this, two renders that both merely passed the input through would count as a match.
    EXPECT_FALSE (sameSamples (hosted, input)) << "the plug-in left the audio untouched";
    EXPECT_TRUE (sameSamples (hosted, rendered));
}

// Both renders come from the plug-in with equal settings, so sharing input and output buffers is
// the only difference. It would show up if a block's output were written over input still to be
// read.
TEST_P (Lv2Rendering, InPlaceBuffersGiveTheSameOutput)
{
    const auto& param = GetParam();
    ASSERT_NE (plugin, nullptr);

    const auto input = makeTestSignal (static_cast<size_t> (param.sampleRate / 2 + 31), param.sampleRate);
    const auto separate = renderWith (host, plugin, param.sampleRate, param.blockLength, param.settings, input, false);
    const auto inPlace = renderWith (host, plugin, param.sampleRate, param.blockLength, param.settings, input, true);

    EXPECT_TRUE (sameSamples (inPlace, separate));
}

// Runs both parameterised tests on each of the four cases, eight tests in all.
INSTANTIATE_TEST_SUITE_P (Rates, Lv2Rendering, ::testing::ValuesIn (renderCases), caseName);

//==============================================================================
struct Lv2Ports : public ::testing::Test
{
    static constexpr int sampleRate = 48000;
    static constexpr int blockLength = 256;

    Lv2TestHost host { lv2Path() };
    const LilvPlugin* plugin = host.findPlugin (pluginUri);
    // Half a second, 24000 frames: 93 blocks of 256 and a shorter one of 192.
    const Channels input = makeTestSignal (sampleRate / 2, sampleRate);
};

// The comparison starts at the first sample, so a plug-in that is disabled from the start may
// neither fade nor delay the audio.
TEST_F (Lv2Ports, DisabledPassesTheInputUntouched)
{
    ASSERT_NE (plugin, nullptr);
    for (const bool inPlace : { false, true })
    {
        Lv2TestInstance instance (host, plugin, sampleRate, blockLength);
        ASSERT_NE (instance.instance(), nullptr);
        instance.setControl ("enabled", 0.0f);
        EXPECT_TRUE (sameSamples (instance.render (input, inPlace), input)) << (inPlace ? "in place" : "separate buffers");
    }
}

// Judges by sound, not by reading a value back: one render gets the out-of-range value, the other
// the value it should act as, and both must match exactly.
TEST_F (Lv2Ports, ValuesOutsideTheRangeAreHeldAtItsEnds)
{
    ASSERT_NE (plugin, nullptr);
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();

    // A port value from the host, and the value the plug-in must act as if set to.
    const struct
    {
        const char* id;
        float given, actsAs;
    } cases[] = {
        { "Delay", 1000.0f, 500.0f },
        { "Mix", -5.0f, 0.0f },
        { "OutputGain", infinity, 24.0f },
        { "Depth", -infinity, 3.0f },
        { "Feedback", notANumber, 90.0f }, // not a number: the parameter keeps its value
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Only the port under test is set, so the others are the same in both renders.
        const auto given = renderWith (host, plugin, sampleRate, blockLength, { { c.id, c.given } }, input);
        const auto expected = renderWith (host, plugin, sampleRate, blockLength, { { c.id, c.actsAs } }, input);
        EXPECT_TRUE (sameSamples (given, expected));
    }
}

TEST_F (Lv2Ports, APortChangedDuringPlaybackReachesTheProcessor)
{
    ASSERT_NE (plugin, nullptr);
    const size_t changeAt = static_cast<size_t> (blockLength) * 40;

    const auto renderChangingAt = [&] (size_t at) {
        Lv2TestInstance instance (host, plugin, sampleRate, blockLength);
        return instance.render (input, false, [&] (size_t start) {
            if (start == at)
                instance.setControl ("OutputGain", -12.0f);
        });
    };

    const auto unchanged = renderChangingAt (std::numeric_limits<size_t>::max());
    const auto changed = renderChangingAt (changeAt);

    // Equal up to the change, different after it.
    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto& a = changed[channel];
        const auto& b = unchanged[channel];
        EXPECT_TRUE (std::equal (a.begin(), a.begin() + static_cast<std::ptrdiff_t> (changeAt), b.begin()));
        EXPECT_FALSE (std::equal (a.begin() + static_cast<std::ptrdiff_t> (changeAt), a.end(),
                                  b.begin() + static_cast<std::ptrdiff_t> (changeAt)));
    }
}
