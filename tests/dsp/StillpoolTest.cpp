// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace nightwell::test;

namespace
{
// The plug-in's default settings: Delay 85 ms, Depth 100 ms, Threshold 15,
// DelayMix 75 %, Feedback 90 %.
constexpr EngineSettings defaults { 85.0f, 100.0f, 15.0f, 75.0f, 90.0f };

// The buffer's constructor leaves its samples uninitialised, so the clear has to come before the
// ones are written. With the one at index 0, the index at which an echo comes out gives the delay
// directly.
juce::AudioBuffer<float> makeImpulse (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();

    for (int c = 0; c < numChannels; ++c)
        buffer.setSample (c, 0, 1.0f);

    return buffer;
}

// Compares with exact equality, so a difference in the last bit fails; 0.0f and -0.0f count as
// equal. The channels are given separately so that channel 1 of a stereo buffer can be held
// against channel 0 of a mono one. A failed ASSERT only leaves this helper: the calling test runs
// on, marked as failed.
void expectSameSamples (const juce::AudioBuffer<float>& actual, int actualChannel,
                        const juce::AudioBuffer<float>& expected, int expectedChannel)
{
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());

    for (int j = 0; j < actual.getNumSamples(); ++j)
        ASSERT_EQ (actual.getSample (actualChannel, j), expected.getSample (expectedChannel, j)) << "sample " << j;
}

// The channel count is checked first because the loop indexes both buffers with the same c. A
// mismatch in one channel ends only that call of expectSameSamples, so the remaining channels are
// still compared and reported.
void expectSameBuffers (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());

    for (int c = 0; c < actual.getNumChannels(); ++c)
    {
        // Adds the channel to each failure message raised inside the helper, which by itself names
        // only the sample.
        SCOPED_TRACE ("channel " + std::to_string (c));
        expectSameSamples (actual, c, expected, c);
    }
}

/** Copies numSamples samples of source from start into a buffer of their own. */
juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& source, int start, int numSamples)
{
    // No clear is needed here, since the loop below overwrites every sample of every channel. The
    // range from start to start + numSamples must lie inside source.
    juce::AudioBuffer<float> part (source.getNumChannels(), numSamples);

    for (int c = 0; c < source.getNumChannels(); ++c)
        part.copyFrom (c, 0, source, c, start, numSamples);

    return part;
}
} // namespace

// ---------------------------------------------------------------------------
// Preparation and reset

namespace
{
// One sample rate with the sizes it must lead to. The lengths follow 0.65 s at the rate plus one
// sample: 0.65 * 44100 = 28665, so 28666; at 48000 Hz 31201; at 96000 Hz 62401.
struct PrepareCase
{
    double sampleRate;
    int lineLength;
    // The default 85 ms and 100 ms expressed in samples: at 44100 Hz 85 ms is 3748.5, so a delay
    // may fall between two samples. They are compared exactly and so must be representable as
    // floats.
    float delaySamples, depthSamples;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// PrepareCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo (const PrepareCase& prepareCase, std::ostream* stream)
{
    *stream << prepareCase.sampleRate << " Hz";
}

class StillpoolPrepare : public ::testing::TestWithParam<PrepareCase>
{
};

} // namespace
TEST_P (StillpoolPrepare, SizesTheLineForTheLongestDelayAndStartsFromSilence)
{
    const auto& param = GetParam();
    auto engine = makePreparedEngine (defaults, param.sampleRate, 512, 2);

    const auto& line = engine->getDelayLine();
    // These are assertions rather than expectations because the loops below index both channels
    // and read back as far as lineLength.
    ASSERT_EQ (line.getNumChannels(), 2);
    ASSERT_EQ (line.getLength(), param.lineLength);
    EXPECT_EQ (engine->getNumChannels(), 2);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (line.getWriteIndex (c), 0);
        EXPECT_EQ (engine->getTrackLag (c), 0.0f);
        EXPECT_EQ (engine->getTargetLag (c), -1.0f);

        // Offsets count backwards from the write position and start at 1, so running up to
        // lineLength visits every stored sample once. The lengths are far below 2^24, so each
        // offset converts to float exactly.
        for (int offset = 1; offset <= param.lineLength; ++offset)
            ASSERT_EQ (line.read (c, static_cast<float> (offset)), 0.0f);
    }

    // Value 0 already equals the full setting, so preparing leaves no ramp running towards it.
    EXPECT_EQ (engine->delay.getValue (0), param.delaySamples);
    EXPECT_EQ (engine->depth.getValue (0), param.depthSamples);
}

INSTANTIATE_TEST_SUITE_P (Rates, StillpoolPrepare,
                          ::testing::Values (PrepareCase { 44100.0, 28666, 3748.5f, 4410.0f },
                                             PrepareCase { 48000.0, 31201, 4080.0f, 4800.0f },
                                             PrepareCase { 96000.0, 62401, 8160.0f, 9600.0f }));

/** How many values of a block of numSamples the argument's running ramp fills
    before it settles: the index after which every value repeats. */
template <typename Arg>
int rampStepsInOneBlock (Arg& arg, int numSamples)
{
    // prepareBlock must report a ramp in progress, otherwise there is nothing to measure. EXPECT
    // is used because ASSERT returns without a value and cannot compile in a function that returns
    // int.
    EXPECT_TRUE (arg.prepareBlock (numSamples));
    int steps = numSamples;

    // Walks back from the end while the last two values agree. For 3, 2, 1, 0, 0, 0 the count
    // drops from 6 to 4, the first settled value being the fourth. numSamples must be longer than
    // the ramp, or the result is just numSamples; a constant block gives 1.
    while (steps > 1 && arg.getValue (steps - 1) == arg.getValue (steps - 2))
        --steps;

    // Values are read only between prepareBlock and releaseBlock, so the release comes after the
    // last getValue.
    arg.releaseBlock();
    return steps;
}

// A plain TEST can share its name with the parameterised fixture because those cases are
// registered under the prefix "Rates/", which makes them a different suite.
TEST (StillpoolPrepare, DelayMixKeepsTheRampLengthItWasBuiltWith)
{
    // The engine's reset prepares every argument but "DelayMix", so at 96000 Hz a
    // DelayMix change still takes the 3308 steps of 44100 Hz, Feedback 7201.
    auto engine = makePreparedEngine (defaults, 96000.0, 512, 1);
    ASSERT_TRUE (engine->delayMix.setTarget (0.0f));
    ASSERT_TRUE (engine->feedback.setTarget (0.0f));

    // 8000 samples leave room for both ramps to settle within one block. 75 ms at 44100 Hz is
    // 3307.5, rounded up to 3308, while Feedback follows the new rate and takes more than twice as
    // long.
    EXPECT_EQ (rampStepsInOneBlock (engine->delayMix, 8000), 3308);
    EXPECT_EQ (rampStepsInOneBlock (engine->feedback, 8000), 7201);
}

TEST (StillpoolReset, BetweenTwoIdenticalBlocksGivesIdenticalOutputWithoutAllocating)
{
    auto engine = makePreparedEngine (defaults, 44100.0, 4096, 2);
    const auto input = makeEngineNoise (2, 4096, 99u);

    // Processing replaces the samples in place, so each run gets its own copy and input stays
    // intact for the second one.
    auto first = input;
    processInBlocks (*engine, first, 4096);

    {
        // The extra scope limits the count to the reset. The buffer copies before and after it do
        // allocate and must stay outside.
        const ScopedAllocationCount counter;
        engine->reset();
        EXPECT_EQ (counter.count(), 0);
    }

    const auto& line = engine->getDelayLine();
    ASSERT_EQ (line.getLength(), 28666);

    // Checks the state directly as well as through the output: 4096 samples end soon after the
    // first echo at 3748.5, so leftovers deeper in the line would not be heard in the second run.
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (line.getWriteIndex (c), 0);
        EXPECT_EQ (engine->getTrackLag (c), 0.0f);
        EXPECT_EQ (engine->getTargetLag (c), -1.0f);

        for (int offset = 1; offset <= line.getLength(); ++offset)
            ASSERT_EQ (line.read (c, static_cast<float> (offset)), 0.0f);
    }

    auto second = input;
    processInBlocks (*engine, second, 4096);
    expectSameBuffers (second, first);
}

TEST (StillpoolReset, ANewPrepareWithMoreChannelsResizesTheState)
{
    auto engine = makePreparedEngine (defaults, 44100.0, 512, 1);
    // The fields are sample rate, largest block and channel count. Both rate and channel count
    // change, so the line must gain a channel and also grow from the 28666 samples of 44100 Hz to
    // 31201.
    engine->prepare ({ 48000.0, 512, 2 });

    EXPECT_EQ (engine->getDelayLine().getNumChannels(), 2);
    EXPECT_EQ (engine->getDelayLine().getLength(), 31201);
    // Channel 1 did not exist under the first prepare, so its start value shows that the
    // per-channel state was resized and initialised along with the line.
    EXPECT_EQ (engine->getTargetLag (1), -1.0f);
}

// ---------------------------------------------------------------------------
// Processing

TEST (StillpoolProcess, SilenceInGivesSilenceOut)
{
    auto engine = makePreparedEngine (defaults, 44100.0, 512, 2);
    juce::AudioBuffer<float> buffer (2, 44100);
    buffer.clear();
    processInBlocks (*engine, buffer, 512);

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < buffer.getNumSamples(); ++j)
            ASSERT_EQ (buffer.getSample (c, j), 0.0f);
}

// With DelayMix 0 the engine is a plain feedback delay: an impulse returns every
// d samples (first at d - 1, since the line is read after this sample's write),
// inverted and scaled by the feedback each time.
namespace
{
// One whole-sample delay with its feedback. delaySamples must equal delayMs at 44100 Hz, for
// example 250 ms * 44.1 = 11025, because the test derives every echo position from it.
struct ImpulseCase
{
    float delayMs;
    float feedbackPercent;
    int delaySamples;
};

void PrintTo (const ImpulseCase& impulseCase, std::ostream* stream)
{
    *stream << impulseCase.delayMs << " ms, feedback " << impulseCase.feedbackPercent << " %";
}

class StillpoolImpulse : public ::testing::TestWithParam<ImpulseCase>
{
};

} // namespace
TEST_P (StillpoolImpulse, ReturnsAtWholeDelaysInvertedByTheFeedback)
{
    const auto& param = GetParam();
    const int n = param.delaySamples;
    auto engine = makePreparedEngine ({ param.delayMs, 100.0f, 15.0f, 0.0f, param.feedbackPercent }, 44100.0, 512, 1);

    // The fourth echo falls at 4n - 1, so this length holds four echoes and ten further samples
    // that must be zero.
    auto buffer = makeImpulse (1, 4 * n + 10);
    processInBlocks (*engine, buffer, 512);

    // Feedback 50 % is exactly one half, so every echo is exact.
    const float fb = param.feedbackPercent / 100.0f;

    for (int j = 0; j < buffer.getNumSamples(); ++j)
    {
        float expected = 0.0f;

        // With n = 4410 and fb = 0.5, samples 4409, 8819, 13229 and 17639 must be 1, -0.5, 0.25
        // and -0.125. With fb = 0 the first power is (-0)^0 = 1 and the later ones are zeros,
        // whose sign the comparison ignores.
        if ((j + 1) % n == 0)
            expected = std::pow (-fb, static_cast<float> ((j + 1) / n - 1));

        ASSERT_EQ (buffer.getSample (0, j), expected) << "sample " << j;
    }
}

// Each delay is a whole number of samples, so no interpolation blurs the echo, and each feedback
// is 0 or one half, whose powers a float holds exactly. A case with a fractional delay or a
// feedback such as 90 % would break the exact comparison.
INSTANTIATE_TEST_SUITE_P (WholeSampleDelays, StillpoolImpulse,
                          ::testing::Values (ImpulseCase { 50.0f, 0.0f, 2205 },
                                             ImpulseCase { 100.0f, 50.0f, 4410 },
                                             ImpulseCase { 250.0f, 50.0f, 11025 },
                                             ImpulseCase { 500.0f, 0.0f, 22050 }));

TEST (StillpoolImpulse, AFractionalDelaySplitsTheImpulseBetweenTwoSamples)
{
    // 85 ms at 44100 Hz is 3748.5 samples.
    auto engine = makePreparedEngine ({ 85.0f, 100.0f, 15.0f, 0.0f, 0.0f }, 44100.0, 512, 1);
    auto buffer = makeImpulse (1, 8000);
    processInBlocks (*engine, buffer, 512);

    // The first return at d - 1 is 3747.5, halfway between two samples, so linear interpolation
    // gives each of them exactly one half. The buffer also reaches past 7496, where a second echo
    // would appear if feedback were not 0.
    for (int j = 0; j < buffer.getNumSamples(); ++j)
        ASSERT_EQ (buffer.getSample (0, j), (j == 3747 || j == 3748) ? 0.5f : 0.0f) << "sample " << j;
}

TEST (StillpoolImpulse, FeedbackRequestedBeforePrepareIsHeardFromTheFirstBlock)
{
    // A restored session: built at 90 %, asked for 0 % before the host prepares.
    auto engine = std::make_unique<Engine>();
    // The order matters: 90 % is put in force first, then 0 % is only requested, so prepare finds
    // a target that differs from the current value.
    applyImmediately (*engine, { 100.0f, 100.0f, 15.0f, 0.0f, 90.0f });
    ASSERT_TRUE (engine->feedback.setTarget (0.0f));
    engine->prepare ({ 44100.0, 512, 1 });

    auto buffer = makeImpulse (1, 3 * 4410);
    processInBlocks (*engine, buffer, 512);

    EXPECT_EQ (buffer.getSample (0, 4409), 1.0f);
    // Second echo position. If the feedback had stayed at 90 %, this sample would be -0.9 instead
    // of zero.
    EXPECT_EQ (buffer.getSample (0, 2 * 4410 - 1), 0.0f);
}

TEST (StillpoolTracking, AUnitStepRisesByTheGrowingBudgetAndThenCatchesUp)
{
    // Delay and Depth 100 ms (4410 samples), Threshold 15, tracking output only.
    auto engine = makePreparedEngine ({ 100.0f, 100.0f, 15.0f, 100.0f, 0.0f }, 44100.0, 512, 1);

    // Ends one sample before the step is reached: index 4489 is the last one below 1, and sample
    // 4490 is the first one handed over singly further down.
    juce::AudioBuffer<float> buffer (1, 4490);
    std::fill_n (buffer.getWritePointer (0), buffer.getNumSamples(), 1.0f);
    processInBlocks (*engine, buffer, 512);

    for (int j = 0; j < 4410; ++j)
        ASSERT_EQ (buffer.getSample (0, j), 0.0f) << "sample " << j;

    // Twice the first value is 0.024486, three millionths under the expected second one. The
    // tolerance of half a millionth is therefore tight enough to tell a growing rise from a
    // constant one.
    EXPECT_NEAR (buffer.getSample (0, 4410), 0.012243f, 5.0e-7f);
    EXPECT_NEAR (buffer.getSample (0, 4411), 0.024489f, 5.0e-7f);

    // The rise steepens until the step is reached, exactly, at sample 4490.
    for (int j = 4411; j < 4489; ++j)
    {
        // Compares two neighbouring rises, so the curve must bend upwards at every sample. The
        // last pass has j = 4488 and reads j + 1 = 4489, the end of the buffer.
        const float rise = buffer.getSample (0, j) - buffer.getSample (0, j - 1);
        ASSERT_GT (buffer.getSample (0, j + 1) - buffer.getSample (0, j), rise) << "sample " << j;
        ASSERT_LT (buffer.getSample (0, j + 1), 1.0f);
    }

    // From there on, sample by sample, the tracking output has caught up.
    juce::AudioBuffer<float> one (1, 1);

    for (int j = 4490; j < 4600; ++j)
    {
        // The block is overwritten by its own output, so the input has to be set again for every
        // sample. Blocks of one sample let the lags be checked after each step, not just at the
        // end of a block.
        one.setSample (0, 0, 1.0f);
        processInBlocks (*engine, one, 1);
        ASSERT_EQ (one.getSample (0, 0), 1.0f) << "sample " << j;
        ASSERT_EQ (engine->getTrackLag (0), 1.0f) << "sample " << j;
        ASSERT_EQ (engine->getTargetLag (0), 0.0f) << "sample " << j;
    }
}

namespace
{
/** A multichannel engine against one single-channel engine per channel, fed
    the same requests and the same blocks: channels are independent, so each
    channel must come out with the same bits and the same state. */
struct ChannelCase
{
    // Becomes part of the test name, which GoogleTest allows to contain only letters, digits and
    // underscores, and which must be unique.
    const char* name;
    EngineSettings settings;
    int numChannels;
    int blockSize;
    // Requests made before the given block, to every engine alike.
    int requestBeforeBlock;
    // A plain function pointer, so the lambdas given here cannot capture anything. Cases without a
    // request use null together with block -1, a number the block counter never reaches.
    void (*request) (Engine&);
    // Loud high tones drive the tracking far behind, into the lag recovery.
    bool loudTones;
};

void PrintTo (const ChannelCase& channelCase, std::ostream* stream)
{
    *stream << channelCase.name;
}

using LoopBuild = Engine::LoopBuild;

/** The loop builds of the engine run on all channels together and of the
    engines run on one channel each. */
struct LoopBuilds
{
    const char* name;
    LoopBuild together;
    LoopBuild alone;
};

// The tuple lets Combine pair each of the five signal cases with each of the three build pairs,
// giving 15 tests.
class StillpoolChannelIndependence : public ::testing::TestWithParam<std::tuple<ChannelCase, LoopBuilds>>
{
};
} // namespace

TEST_P (StillpoolChannelIndependence, EachChannelIsItsOwnEngine)
{
    const auto& [param, builds] = GetParam();

    // Both builds must be runnable before either is selected. Skipping returns from the test here,
    // so on such a machine the case counts as skipped rather than failed.
    if (! Engine::canRun (builds.together) || ! Engine::canRun (builds.alone))
        GTEST_SKIP() << "this machine does not run the wide register file build";

    constexpr double sampleRate = 44100.0;
    constexpr int numSamples = 60000;

    juce::AudioBuffer<float> input;

    if (param.loudTones)
    {
        input = makeTone (param.numChannels, numSamples, 14000.0, sampleRate, 1.0f);
        // Different material per channel: the second channel gets noise on top.
        const auto noise = makeEngineNoise (param.numChannels, numSamples, 77u, 0.3f);
        for (int c = 1; c < param.numChannels; ++c)
            input.addFrom (c, 0, noise, c, 0, numSamples);
    }
    else
    {
        input = makeEngineNoise (param.numChannels, numSamples, 7u);
    }

    auto together = input;
    auto engine = makePreparedEngine (param.settings, sampleRate, param.blockSize, param.numChannels);
    engine->setLoopBuild (builds.together);
    std::vector<std::unique_ptr<Engine>> alone;
    std::vector<juce::AudioBuffer<float>> aloneOutputs;

    for (int c = 0; c < param.numChannels; ++c)
    {
        alone.push_back (makePreparedEngine (param.settings, sampleRate, param.blockSize, 1));
        alone.back()->setLoopBuild (builds.alone);
        // The slice copies every channel, then channel 0 is overwritten with channel c. For c = 1
        // the mono engine thus finds input channel 1 in channel 0; the other copies never reach
        // it, since its blocks are built with one channel.
        aloneOutputs.push_back (slice (input, 0, numSamples));
        aloneOutputs.back().copyFrom (0, 0, input, c, 0, numSamples);
    }

    for (int start = 0, blockIndex = 0; start < numSamples; start += param.blockSize, ++blockIndex)
    {
        // Made between two blocks and to every engine before any of them runs the block, so that
        // all ramps start at the same sample. In the 100-sample case block 40 begins at 4000, and
        // a ramp of 3308 steps ends 8 samples into a later block.
        if (blockIndex == param.requestBeforeBlock && param.request != nullptr)
        {
            param.request (*engine);
            for (auto& single : alone)
                param.request (*single);
        }

        // 60000 is not a multiple of the block sizes used: 512 leaves a last block of 96 samples
        // and 37 leaves one of 23.
        const int length = std::min (param.blockSize, numSamples - start);
        // The block is only a view into together from start onwards, so the engine writes its
        // result straight back and the next block continues behind it.
        juce::dsp::AudioBlock<float> block (together.getArrayOfWritePointers(), static_cast<size_t> (param.numChannels),
                                            static_cast<size_t> (start), static_cast<size_t> (length));
        engine->process (juce::dsp::ProcessContextReplacing<float> (block));

        for (int c = 0; c < param.numChannels; ++c)
        {
            juce::dsp::AudioBlock<float> single (aloneOutputs[static_cast<size_t> (c)].getArrayOfWritePointers(), 1,
                                                 static_cast<size_t> (start), static_cast<size_t> (length));
            alone[static_cast<size_t> (c)]->process (juce::dsp::ProcessContextReplacing<float> (single));
        }
    }

    std::uint64_t recoveriesAlone = 0;

    for (int c = 0; c < param.numChannels; ++c)
    {
        SCOPED_TRACE ("channel " + std::to_string (c));
        const auto& single = *alone[static_cast<size_t> (c)];

        for (int j = 0; j < numSamples; ++j)
        {
            const float expected = aloneOutputs[static_cast<size_t> (c)].getSample (0, j);
            const float actual = together.getSample (c, j);
            // Equality alone would let 0.0f pass for -0.0f, so the sign bit is compared too. A NaN
            // fails the first condition even if both sides have one.
            ASSERT_TRUE (expected == actual && std::signbit (expected) == std::signbit (actual))
                << "sample " << j << ": " << expected << " alone, " << actual << " together";
        }

        EXPECT_EQ (engine->getTrackLag (c), single.getTrackLag (0));
        EXPECT_EQ (engine->getTargetLag (c), single.getTargetLag (0));
        EXPECT_EQ (engine->getDelayLine().getWriteIndex (c), single.getDelayLine().getWriteIndex (0));
        // The multichannel engine keeps one count for all its channels, so the single-channel
        // counts have to be added up before the two can be compared.
        recoveriesAlone += single.getNumLagRecoveries();
    }

    EXPECT_EQ (engine->getNumLagRecoveries(), recoveriesAlone);

    // Without this check a change of tone or settings could leave the recovery path unused while
    // the comparison still passed.
    if (param.loudTones)
    {
        EXPECT_GT (recoveriesAlone, 0u) << "the case is meant to reach the lag recovery";
    }
}

// Each loop build on its own, and the wide build's channels against the
// portable build's, which must agree as well.
INSTANTIATE_TEST_SUITE_P (
    Cases, StillpoolChannelIndependence,
    ::testing::Combine (::testing::Values (
                            ChannelCase { "StereoDefaults", defaults, 2, 512, -1, nullptr, false },
                            ChannelCase { "ThreeChannelsOddBlocks", defaults, 3, 37, -1, nullptr, false },
                            ChannelCase { "StereoRampsMidBlock", defaults, 2, 100, 40,
                                          [] (Engine& e) { e.delay.setDelayMs (12.5f); e.feedback.setTarget (99.0f); e.threshold.setTarget (3.0f); e.delayMix.setTarget (20.0f); },
                                          false },
                            // Depth dropping far under the lag that a loud tone built up.
                            ChannelCase { "StereoLagRecovery", { 100.0f, 150.0f, 0.0f, 100.0f, 0.0f }, 2, 512, 60, [] (Engine& e) { e.depth.setDelayMs (3.0f); }, true },
                            ChannelCase { "ThreeChannelsLagRecovery", { 100.0f, 150.0f, 0.0f, 100.0f, 0.0f }, 3, 64, 500, [] (Engine& e) { e.depth.setDelayMs (3.0f); }, true }),
                        ::testing::Values (LoopBuilds { "PortableLoop", LoopBuild::portable, LoopBuild::portable },
                                           LoopBuilds { "WideRegisterFileLoop", LoopBuild::wideRegisterFile, LoopBuild::wideRegisterFile },
                                           LoopBuilds { "WideRegisterFileAgainstPortableLoop", LoopBuild::wideRegisterFile, LoopBuild::portable })),
    [] (const auto& info) { return std::string (std::get<0> (info.param).name) + "_" + std::get<1> (info.param).name; });

TEST (StillpoolChannels, AChannelLeftOutOfABlockGoesOnAloneAndStaysExact)
{
    // A block that carries only the first channel leaves the second channel's
    // delay line a step behind; from then on each channel still behaves as its
    // own engine fed only the blocks it was in.
    constexpr int blockSize = 64;
    const auto input = makeEngineNoise (2, 20 * blockSize, 31u);
    auto stereo = input;
    auto engine = makePreparedEngine (defaults, 48000.0, blockSize, 2);
    auto first = makePreparedEngine (defaults, 48000.0, blockSize, 1);
    auto second = makePreparedEngine (defaults, 48000.0, blockSize, 1);
    auto firstOutput = slice (input, 0, input.getNumSamples());
    auto secondOutput = slice (input, 0, input.getNumSamples());
    secondOutput.copyFrom (0, 0, input, 1, 0, input.getNumSamples());

    for (int b = 0; b < 20; ++b)
    {
        const auto start = static_cast<size_t> (b * blockSize);
        // Block 5 covers samples 320 to 383. The engine is prepared for two channels but receives
        // one, and the second mono engine skips the same block.
        const size_t channelsInBlock = b == 5 ? 1 : 2;
        juce::dsp::AudioBlock<float> block (stereo.getArrayOfWritePointers(), channelsInBlock, start, blockSize);
        engine->process (juce::dsp::ProcessContextReplacing<float> (block));

        juce::dsp::AudioBlock<float> firstBlock (firstOutput.getArrayOfWritePointers(), 1, start, blockSize);
        first->process (juce::dsp::ProcessContextReplacing<float> (firstBlock));

        if (channelsInBlock == 2)
        {
            juce::dsp::AudioBlock<float> secondBlock (secondOutput.getArrayOfWritePointers(), 1, start, blockSize);
            second->process (juce::dsp::ProcessContextReplacing<float> (secondBlock));
        }
    }

    // Channel 0 has taken 1280 samples and channel 1 only 1216. Both are far below the line length
    // of 31201, so neither index has wrapped round to meet the other.
    EXPECT_NE (engine->getDelayLine().getWriteIndex (0), engine->getDelayLine().getWriteIndex (1));
    expectSameSamples (stereo, 0, firstOutput, 0);

    for (int j = 0; j < input.getNumSamples(); ++j)
    {
        // A channel missing from the block keeps its input samples, unlike a channel that is in
        // the block but beyond the prepared count, which is silenced. secondOutput holds raw input
        // there as well, because its engine never ran on it.
        if (j / blockSize == 5)
            ASSERT_EQ (stereo.getSample (1, j), input.getSample (1, j)) << "the left-out channel is untouched";
        else
            ASSERT_EQ (stereo.getSample (1, j), secondOutput.getSample (0, j)) << "sample " << j;
    }
}

TEST (StillpoolChannels, ASignalOnOneChannelLeavesTheOtherSilent)
{
    auto buffer = makeEngineNoise (2, 30000, 8u);
    buffer.clear (1, 0, buffer.getNumSamples());
    auto engine = makePreparedEngine (defaults, 44100.0, 512, 2);
    processInBlocks (*engine, buffer, 512);

    for (int j = 0; j < buffer.getNumSamples(); ++j)
        ASSERT_EQ (buffer.getSample (1, j), 0.0f) << "sample " << j;

    // Looks into the memory too, where a leak might not have become audible yet. 30000 samples are
    // more than the 28666 the line holds, so every stored position has been written at least once.
    for (int offset = 1; offset <= engine->getDelayLine().getLength(); ++offset)
        ASSERT_EQ (engine->getDelayLine().read (1, static_cast<float> (offset)), 0.0f);
}

TEST (StillpoolChannels, ChannelsBeyondThePreparedCountAreSilencedAndTouchNothing)
{
    const auto input = makeEngineNoise (2, 20000, 9u);

    auto mono = slice (input, 0, input.getNumSamples());
    // The third argument keeps the existing content. Without it the resize to one channel could
    // lose the samples just copied.
    mono.setSize (1, input.getNumSamples(), true);
    auto monoEngine = makePreparedEngine (defaults, 44100.0, 512, 1);
    processInBlocks (*monoEngine, mono, 512);

    // The same engine prepared for one channel is handed two.
    auto twoChannels = input;
    auto engine = makePreparedEngine (defaults, 44100.0, 512, 1);
    processInBlocks (*engine, twoChannels, 512);

    // The surplus channel must not alter the prepared one: channel 0 has to equal, bit for bit, a
    // run that never saw a second channel.
    expectSameSamples (twoChannels, 0, mono, 0);

    for (int j = 0; j < twoChannels.getNumSamples(); ++j)
        ASSERT_EQ (twoChannels.getSample (1, j), 0.0f) << "sample " << j;

    EXPECT_EQ (engine->getDelayLine().getNumChannels(), 1);
}

namespace
{
class StillpoolBlockSizes : public ::testing::TestWithParam<int>
{
};

} // namespace
TEST_P (StillpoolBlockSizes, GiveTheSameOutputWhileNoArgumentMoves)
{
    const auto input = makeEngineNoise (2, 20000, 3u);

    auto whole = input;
    // Both engines are prepared for 4096, so each tested size stays within the promised maximum
    // and only the division into blocks differs.
    auto reference = makePreparedEngine (defaults, 44100.0, 4096, 2);
    processInBlocks (*reference, whole, 4096);

    auto split = input;
    auto engine = makePreparedEngine (defaults, 44100.0, 4096, 2);
    processInBlocks (*engine, split, GetParam());

    expectSameBuffers (split, whole);
}

// Size 1 puts a block boundary after every sample, so all state has to survive it; 37 does not
// divide 20000 and leaves a last block of 20 samples.
INSTANTIATE_TEST_SUITE_P (Sizes, StillpoolBlockSizes, ::testing::Values (1, 37, 512, 2048));

TEST (StillpoolAllocation, TheAudioPathAllocatesNothingAfterPrepare)
{
    auto engine = makePreparedEngine (defaults, 48000.0, 1024, 2);
    auto buffer = makeEngineNoise (2, 48000, 5u);

    // All five arguments ramp during the blocks below, "DelayMix" from the first block on.
    engine->delayMix.setTarget (20.0f);
    // The targets are set before counting starts, so the count covers the ramps while they run,
    // not the requests themselves.
    engine->feedback.setTarget (40.0f);
    engine->threshold.setTarget (70.0f);
    engine->delay.setDelayMs (300.0f);
    engine->depth.setDelayMs (30.0f);

    // Everything from here to the check is counted, including both resets and the change of block
    // size to 333. Buffers must therefore be built above this line.
    const ScopedAllocationCount counter;
    processInBlocks (*engine, buffer, 1024);
    engine->reset();
    processInBlocks (*engine, buffer, 333);
    engine->reset();
    EXPECT_EQ (counter.count(), 0);
}

// ---------------------------------------------------------------------------
// Faults the engine recovers from

TEST (StillpoolRecovery, DepthDroppingUnderTheLagBringsTheTrackingBack)
{
    constexpr double sampleRate = 44100.0;
    constexpr float amplitude = 1.0f;
    // Delay 100 ms, Depth 150 ms, Threshold 0, tracking output only, no feedback.
    auto engine = makePreparedEngine ({ 100.0f, 150.0f, 0.0f, 100.0f, 0.0f }, sampleRate, 512, 1);

    // A loud tone near the top of the band keeps the tracking output far behind.
    auto before = makeTone (1, 44100, 14000.0, sampleRate, amplitude);
    processInBlocks (*engine, before, 512);
    const float depthAfterSamples = 3.0f * 0.001f * 44100.0f;
    // Makes sure the case is a real one: 3 ms is 132.3 samples, so the lag must exceed 1323 before
    // the Depth drops beneath it.
    ASSERT_GT (engine->getTrackLag (0), 10.0f * depthAfterSamples);

    engine->depth.setDelayMs (3.0f);

    // From the request on: the Depth ramp (75 ms), then one Delay plus Depth time.
    const int settled = 3308 + 4410 + 133;
    // About two seconds, in whole 512-sample blocks.
    auto after = makeTone (1, 172 * 512, 14000.0, sampleRate, amplitude);
    double sumOfSquares = 0.0;

    for (int start = 0; start < after.getNumSamples(); start += 512)
    {
        // Each block is cut from one continuous tone, so the phase runs on across block boundaries
        // and the engine sees no jumps there.
        auto block = slice (after, start, 512);
        const auto recoveriesBefore = engine->getNumLagRecoveries();
        processInBlocks (*engine, block, 512);

        for (int j = 0; j < 512; ++j)
        {
            const float y = block.getSample (0, j);
            ASSERT_TRUE (std::isfinite (y)) << "sample " << start + j;
            // Feedback is 0, so the output can only be delayed input and may not exceed the tone's
            // own amplitude, even during a recovery.
            ASSERT_LE (std::abs (y), amplitude) << "sample " << start + j;

            if (start >= settled)
                sumOfSquares += static_cast<double> (y) * y;
        }

        if (start >= settled)
        {
            // After settling, the lag must stay below 128.3 samples by itself. Comparing the count
            // around each block shows that it is not being held there by repeated recoveries.
            ASSERT_EQ (engine->getNumLagRecoveries(), recoveriesBefore) << "block at " << start;
            ASSERT_LT (engine->getTrackLag (0), depthAfterSamples - 4.0f) << "block at " << start;
        }
    }

    // The head had to be brought back, and no read ever left the stored history.
    EXPECT_GT (engine->getNumLagRecoveries(), 0u);
    EXPECT_EQ (engine->getDelayLine().getNumClampedReads(), 0u);

    // Tracking again: the output follows the tone rather than standing still.
    const double rms = std::sqrt (sumOfSquares / (after.getNumSamples() - settled));
    // A head stuck on one spot could pass the finite and level checks above, so the output must
    // also carry energy.
    EXPECT_GT (rms, 0.05 * amplitude);
}

namespace
{
struct NonFiniteCase
{
    const char* name;
    EngineSettings settings;
};

void PrintTo (const NonFiniteCase& nonFiniteCase, std::ostream* stream)
{
    *stream << nonFiniteCase.name;
}

class StillpoolNonFinite : public ::testing::TestWithParam<NonFiniteCase>
{
};

} // namespace
TEST_P (StillpoolNonFinite, InputDoesNotPoisonTheFeedbackMemory)
{
    // Bad values are placed singly, in a pair and as a run of 100, at different times in the two
    // channels. A NaN that got into the line would stay NaN through any multiplication by the
    // feedback and keep coming back.
    const auto& settings = GetParam().settings;
    constexpr double sampleRate = 44100.0;
    const auto clean = makeTone (2, 3 * 44100, 440.0, sampleRate, 0.5f);

    auto poisoned = clean;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    poisoned.setSample (0, 10000, nan);
    poisoned.setSample (0, 10001, inf);
    poisoned.setSample (1, 20000, -inf);
    for (int j = 30000; j < 30100; ++j)
        poisoned.setSample (1, j, nan);

    // The clean input serves as the buffer for the reference run, so after processing it holds the
    // output against which the poisoned run is measured.
    auto expected = clean;
    auto engine = makePreparedEngine (settings, sampleRate, 512, 2);
    processInBlocks (*engine, expected, 512);

    auto actual = poisoned;
    auto poisonedEngine = makePreparedEngine (settings, sampleRate, 512, 2);
    processInBlocks (*poisonedEngine, actual, 512);

    // Up to the first bad sample, bit for bit the same as the clean run.
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 10000; ++j)
            ASSERT_EQ (actual.getSample (c, j), expected.getSample (c, j)) << "channel " << c << ", sample " << j;

    // Finite throughout and within the level the clean run reaches, and still
    // carrying the effect once the bad samples have passed through the line.
    const auto delayAndDepth = static_cast<int> ((settings.delayMs + settings.depthMs) * 0.001 * sampleRate) + 1;
    const float peak = expected.getMagnitude (0, expected.getNumSamples());

    for (int c = 0; c < 2; ++c)
    {
        for (int j = 0; j < actual.getNumSamples(); ++j)
        {
            ASSERT_TRUE (std::isfinite (actual.getSample (c, j))) << "channel " << c << ", sample " << j;
            // The runs may differ after the first bad sample, so only a bound is asked for: twice
            // the highest level that the clean run reaches in either channel.
            ASSERT_LE (std::abs (actual.getSample (c, j)), 2.0f * peak) << "channel " << c << ", sample " << j;
        }

        const int quietFrom = 30100 + delayAndDepth;
        // An engine that fell silent after the bad input would pass the finite and peak checks, so
        // each channel must keep more than half of its clean level.
        EXPECT_GT (actual.getRMSLevel (c, quietFrom, actual.getNumSamples() - quietFrom),
                   0.5f * expected.getRMSLevel (c, quietFrom, expected.getNumSamples() - quietFrom));
    }
}

// The three settings cover the defaults, a case without feedback, and full feedback with DelayMix
// 0, where what is in the line returns undiminished on every pass.
INSTANTIATE_TEST_SUITE_P (
    Settings, StillpoolNonFinite,
    ::testing::Values (NonFiniteCase { "Defaults", defaults },
                       NonFiniteCase { "NoFeedbackHalfTracking", { 50.0f, 20.0f, 60.0f, 50.0f, 0.0f } },
                       NonFiniteCase { "FullFeedbackTapOnly", { 30.0f, 10.0f, 15.0f, 0.0f, 100.0f } }),
    [] (const auto& info) { return std::string (info.param.name); });
