// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FloatWavFile.h"
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nightwell::test
{
inline const std::string pluginUri = NIGHTWELL_LV2_URI;

/** The folder that holds the freshly built bundle, followed by the system's
    LV2 folder (for the core and extension bundles the description refers to). The built
    bundle comes first, so lilv takes it even where the plug-in is also
    installed on the machine. */
inline std::string lv2Path()
{
    return std::filesystem::path (NIGHTWELL_LV2_BUNDLE).parent_path().string() + ":" + NIGHTWELL_SYSTEM_LV2_DIR;
}

/** The published parameter table: identifier, minimum, maximum, default. */
struct PublishedParameter
{
    const char* id;
    float minimum, maximum, defaultValue;
};

inline const std::vector<PublishedParameter> publishedParameters {
    { "Mix", 0.0f, 100.0f, 55.0f },
    { "DelayMix", 0.0f, 100.0f, 75.0f },
    { "OutputGain", -24.0f, 24.0f, 1.0f },
    { "Delay", 1.0f, 500.0f, 85.0f },
    { "Feedback", 0.0f, 100.0f, 90.0f },
    { "Threshold", 0.0f, 100.0f, 15.0f },
    { "Depth", 3.0f, 150.0f, 100.0f },
};

using Settings = std::vector<std::pair<std::string, float>>;

/** A deterministic stereo test signal of `length` samples: a decaying sine and
    steps on the left, decaying noise on the right, silence at the end so the
    echoes ring out. */
Channels makeTestSignal (size_t length, double sampleRate);

/** A temporary folder, removed with everything in it. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::filesystem::path& path() const noexcept { return folder; }

private:
    std::filesystem::path folder;
};

/** Runs nightwell-render on input at sampleRate with the settings and block
    length and no tail, and returns its output; fails the test (and returns
    nothing) when the program fails. */
Channels renderWithNightwellRender (const Channels& input, int sampleRate, const Settings& settings, int blockLength);

/** Exact comparison: same shape, every sample bit for bit. */
::testing::AssertionResult sameSamples (const Channels& actual, const Channels& expected);
} // namespace nightwell::test
