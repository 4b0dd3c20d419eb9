// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>

using namespace nightwell::test;

namespace
{
using Engine = juce::kmor_dsp::Stillpool<float>;
using LoopBuild = Engine::LoopBuild;

// Comparing bytes is stricter than == on floats: 0.0f and -0.0f count as different, while two NaNs
// with the same bits count as equal.
bool sameBits (const void* a, const void* b, size_t size) { return std::memcmp (a, b, size) == 0; }

/** Where two engines differ in anything they carry from block to block, or
    an empty text: every channel's values, the whole delay line with its write
    position, and the counters. */
std::string engineDifference (const Engine& a, const Engine& b)
{
    // This check and the one on the line sizes come first because the loops below index both
    // engines with the limits of a.
    if (a.getNumChannels() != b.getNumChannels())
        return "channel counts";

    const auto& lineA = a.getDelayLine();
    const auto& lineB = b.getDelayLine();
    if (lineA.getLength() != lineB.getLength() || lineA.getNumChannels() != lineB.getNumChannels())
        return "delay line sizes";
    if (a.getNumLagRecoveries() != b.getNumLagRecoveries())
        return "lag recoveries";
    if (lineA.getNumClampedReads() != lineB.getNumClampedReads())
        return "clamped reads";

    for (int c = 0; c < a.getNumChannels(); ++c)
    {
        const auto stateA = a.getChannelState (c);
        const auto stateB = b.getChannelState (c);
        // The values are gathered into plain float arrays, which have no padding, so comparing
        // their bytes compares just the values. The flag roundByRound is compared separately.
        const float valuesA[] = { stateA.trackLag, stateA.targetLag, stateA.segmentSpan, stateA.trackedValue,
                                  stateA.targetValue, stateA.remainingSpan, stateA.lastOutput, stateA.rising };
        const float valuesB[] = { stateB.trackLag, stateB.targetLag, stateB.segmentSpan, stateB.trackedValue,
                                  stateB.targetValue, stateB.remainingSpan, stateB.lastOutput, stateB.rising };
        if (! sameBits (valuesA, valuesB, sizeof valuesA) || stateA.roundByRound != stateB.roundByRound)
            return "channel " + std::to_string (c) + "'s tracking state";

        if (lineA.getWriteIndex (c) != lineB.getWriteIndex (c))
            return "channel " + std::to_string (c) + "'s write position";

        // Reading at whole offsets from 1 to the line's length visits the stored samples one by
        // one, so a leftover that has not reached the output yet is found as well.
        for (int offset = 1; offset <= lineA.getLength(); ++offset)
        {
            const auto x = lineA.read (c, static_cast<float> (offset));
            const auto y = lineB.read (c, static_cast<float> (offset));
            if (! sameBits (&x, &y, sizeof x))
                return "channel " + std::to_string (c) + "'s delay line at offset " + std::to_string (offset);
        }
    }

    // Outside a block each argument gives its published value.
    const float argumentsA[] = { a.delay.getValue (0), a.depth.getValue (0), a.threshold.getValue (0),
                                 a.feedback.getValue (0), a.delayMix.getValue (0) };
    const float argumentsB[] = { b.delay.getValue (0), b.depth.getValue (0), b.threshold.getValue (0),
                                 b.feedback.getValue (0), b.delayMix.getValue (0) };
    if (! sameBits (argumentsA, argumentsB, sizeof argumentsA))
        return "engine arguments";

    // The empty text means that no difference was found; expectTheSameState compares against it.
    return {};
}

juce::AudioBuffer<float> filled (int channels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, numSamples);
    return buffer;
}

/** Two processors given the same calls, one sleeping where it can and one
    computing every block; every block's output must agree bit for bit. */
class SleepingAndComputing
{
public:
    // The two processors are set up alike except for setSleepWhenSilent, so a difference in output
    // or state comes from sleeping. The layout and the loop build are fixed here, before prepare
    // is called.
    SleepingAndComputing (int channelCount, LoopBuild build) : channels (channelCount)
    {
        sleeping->setSleepWhenSilent (true);
        computing->setSleepWhenSilent (false);
        both ([&] (PluginProcessor& p) {
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            // ASSERT_TRUE returns from the lambda only, which is also what allows its use here, as
            // it cannot stand directly in a constructor. If it fails, this processor keeps its
            // loop build and the constructor carries on.
            ASSERT_TRUE (p.setBusesLayout (layout));
            p.setEngineLoopBuild (build);
        });
    }

    // The call runs twice, first on the sleeping processor and then on the computing one, so it
    // must do the same thing both times. Anything random has to be drawn outside it.
    void both (const std::function<void (PluginProcessor&)>& call)
    {
        call (*sleeping);
        call (*computing);
    }

    void prepare (double rate, int blockSize)
    {
        // Both values are kept for process, which cuts its blocks by this size, and for silence
        // and noise, which turn seconds into samples. They are 0 until then, and with a block size
        // of 0 the loop in process would not advance, so prepare has to be the first call.
        preparedBlockSize = blockSize;
        sampleRate = rate;
        both ([&] (PluginProcessor& p) { p.prepareToPlay (rate, blockSize); });
    }

    void set (const juce::String& id, float value)
    {
        both ([&] (PluginProcessor& p) { setParameter (p, id, value); });
    }

    /** The signal through both in blocks of the prepared size; false at the
        first block whose outputs differ. */
    bool process (const juce::AudioBuffer<float>& input, bool bypassed = false)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < input.getNumSamples(); start += preparedBlockSize)
        {
            // The last block may be shorter: 700 samples at a prepared size of 512 run as 512 and
            // 188.
            const auto length = juce::jmin (preparedBlockSize, input.getNumSamples() - start);
            // Each processor gets its own copy because processing overwrites the buffer.
            juce::AudioBuffer<float> a (channels, length), b (channels, length);
            for (int c = 0; c < channels; ++c)
            {
                a.copyFrom (c, 0, input, c, start, length);
                b.copyFrom (c, 0, input, c, start, length);
            }

            if (bypassed)
            {
                sleeping->processBlockBypassed (a, midi);
                computing->processBlockBypassed (b, midi);
            }
            else
            {
                sleeping->processBlock (a, midi);
                computing->processBlock (b, midi);
            }

            // The reference must really compute. If it slept too, the comparison would only show
            // that two sleeping processors agree.
            EXPECT_EQ (computing->getNumSamplesAsleep(), 0u);

            // The position found is relative to this block, so start is added for the message. The
            // failure is recorded here, which is why silence and noise can ignore the returned
            // value. Stopping at the first difference avoids one failure for each later block.
            if (const auto at = firstDifference (a, b); at >= 0)
            {
                ADD_FAILURE() << "outputs differ at sample " << start + at << " of this signal";
                return false;
            }
        }
        return true;
    }

    void silence (double seconds)
    {
        process (filled (channels, static_cast<int> (seconds * sampleRate), 0.0f));
    }

    /** Silence, a second at a time, until the sleeping processor sleeps;
        false if it has not after maxSeconds. */
    bool silenceUntilAsleep (double maxSeconds)
    {
        // At least one second is processed before the first check, even if the processor is asleep
        // already. Since the silence runs through process, the outputs are compared all the while
        // it waits.
        for (double waited = 0.0; waited < maxSeconds; waited += 1.0)
        {
            silence (1.0);
            // The tests rely on this count being 0 again after a block that was computed, so a
            // value above 0 means asleep now, not asleep at some time in the past.
            if (sleeping->getNumSamplesAsleep() > 0)
                return true;
        }
        return false;
    }

    void noise (double seconds, juce::int64 seed)
    {
        process (makeNoise (channels, static_cast<int> (seconds * sampleRate), seed));
    }

    /** Everything either carries: the engine's state and the saved document. */
    void expectTheSameState()
    {
        // This is also called while the sleeping processor is still asleep, so its engine has to
        // show the state that computing the silent blocks would have left, including the write
        // position.
        EXPECT_EQ (engineDifference (sleeping->getEngine(), computing->getEngine()), "");

        // Mix and OutputGain are held by the processor and not by the engine, so engineDifference
        // does not cover them.
        const float firstFamilyA[] = { sleeping->getMixArgument().value.load(), sleeping->getOutputGain().gainArg.value.load() };
        const float firstFamilyB[] = { computing->getMixArgument().value.load(), computing->getOutputGain().gainArg.value.load() };
        EXPECT_TRUE (sameBits (firstFamilyA, firstFamilyB, sizeof firstFamilyA)) << "Mix or OutputGain";

        juce::MemoryBlock stateA, stateB;
        sleeping->getStateInformation (stateA);
        computing->getStateInformation (stateB);
        EXPECT_EQ (stateA, stateB);
    }

    const int channels;
    int preparedBlockSize = 0;
    double sampleRate = 0.0;
    std::unique_ptr<PluginProcessor> sleeping = makeProcessor(), computing = makeProcessor();
};

// The parameters are the number of channels and the engine's loop build, so each test body runs
// once for each combination.
class ProcessorSleep : public ::testing::TestWithParam<std::tuple<int, LoopBuild>>
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so a build the machine cannot
        // execute is reported as skipped and not as failed.
        if (! Engine::canRun (std::get<1> (GetParam())))
            GTEST_SKIP() << "this machine cannot run the wide loop build";
    }
};
} // namespace

// One pair of processors goes through all the scopes in order, and each scope starts from the
// parameters and the delay line the one before it left. Moving or removing a scope therefore
// changes the conditions of those after it.
TEST_P (ProcessorSleep, SleepingGivesTheComputedOutputAndStateBitForBit)
{
    const auto [channels, build] = GetParam();
    SleepingAndComputing pair (channels, build);
    const auto isAsleep = [&pair] { return pair.sleeping->getNumSamplesAsleep() > 0; };
    pair.prepare (48000.0, 512);
    // The echoes die to exact zero in about 9 s at this feedback and the
    // default delay (68 s at the default feedback, which comes last).
    pair.set ("Feedback", 40.0f);

    {
        SCOPED_TRACE ("never fed signal");
        // Half a second also outlasts the ramp started by the Feedback change above, which would
        // otherwise keep the processor awake.
        pair.silence (0.5);
        EXPECT_TRUE (isAsleep()) << "a fresh instance should sleep on silence";
        pair.expectTheSameState();
    }
    {
        SCOPED_TRACE ("signal, then a silence long enough for the echoes to die out");
        pair.noise (0.4, 1);
        EXPECT_FALSE (isAsleep());
        EXPECT_TRUE (pair.silenceUntilAsleep (60.0)) << "the echoes should die out and the processor sleep";
        pair.expectTheSameState();
        // Noise after the sleep tests the waking: a wrong write position or stale contents in the
        // delay line would show up in the echoes as a difference in output.
        pair.noise (0.3, 2);
        pair.expectTheSameState();
    }
    {
        // Each value differs from the one in force at that point, so each entry starts a ramp. Mix
        // goes from 55 to 100, 0 and back to 55, and DelayMix from 75 to 100 and back. The other
        // parameters stay where their last entry puts them: Feedback, for one, remains at 35 for
        // the next scopes.
        const std::pair<const char*, float> changes[] = { { "Delay", 333.3f }, { "Depth", 20.0f }, { "Threshold", 0.0f }, { "Feedback", 35.0f }, { "DelayMix", 100.0f }, { "Mix", 100.0f }, { "OutputGain", -24.0f }, { "Delay", 1.0f }, { "Mix", 0.0f }, { "Mix", 55.0f }, { "DelayMix", 75.0f } };
        for (const auto& [id, value] : changes)
        {
            SCOPED_TRACE (juce::String ("a change of ") + id + " while asleep wakes the chain for its ramp");
            // The short noise wakes the processor, so each change meets a sleep that was newly
            // entered.
            pair.noise (0.01, 3);
            ASSERT_TRUE (pair.silenceUntilAsleep (60.0));
            pair.set (id, value);
            // 0.05 s ends inside the ramp, which takes 0.1 s for Mix, and the further 0.3 s below
            // goes past its end. The state is compared at both points, so an error that the end of
            // the ramp would cover up still shows.
            pair.silence (0.05);
            EXPECT_FALSE (isAsleep()) << "mid-ramp";
            pair.expectTheSameState();
            pair.silence (0.3);
            pair.expectTheSameState();
        }
    }
    {
        SCOPED_TRACE ("zeros of the other sign, a tiny value and a sound late inside a block");
        pair.silence (0.5);
        ASSERT_TRUE (isAsleep());
        // A negative zero equals 0.0f in a plain comparison but has other bits, so treating it as
        // silence could give a different output. The 700 samples make one whole block and one
        // partial one.
        pair.process (filled (channels, 700, -0.0f));
        pair.expectTheSameState();
        pair.silence (2.0);
        // 1.0e-40f lies below the smallest normal float, about 1.2e-38, but is not zero, so it
        // must not pass for silence.
        pair.process (filled (channels, 3, 1.0e-40f));
        pair.silence (2.0);
        auto late = filled (channels, 1024, 0.0f);
        // Sample 900 lies in the second block of 512, at position 388, and only in the last
        // channel. With two channels, a silence check that looked at the first channel alone, or
        // only at the start of a block, would miss it.
        late.setSample (channels - 1, 900, 0.5f);
        pair.process (late);
        pair.silence (2.0);
        pair.expectTheSameState();
    }
    {
        SCOPED_TRACE ("bypass while asleep, and after signal");
        ASSERT_TRUE (pair.silenceUntilAsleep (60.0));
        // The 2048 samples are four blocks of 512, so the pair goes through a first bypassed block
        // and through further ones.
        pair.process (filled (channels, 2048, 0.0f), true);
        pair.silence (0.5);
        pair.noise (0.2, 4);
        // Here the bypass begins with echoes still in the line, and the bypassed input is itself
        // not silent.
        pair.process (makeNoise (channels, 2048, 5), true);
        pair.process (filled (channels, 2048, 0.0f), true);
        pair.silence (0.5);
        pair.expectTheSameState();
    }
    {
        SCOPED_TRACE ("a state load and a host reset while asleep");
        pair.noise (0.2, 6);
        ASSERT_TRUE (pair.silenceUntilAsleep (60.0));
        juce::MemoryBlock document;
        {
            // A third processor writes the document, so both members of the pair load the same
            // bytes, with values they do not hold yet.
            auto other = makeProcessor();
            setParameter (*other, "Delay", 120.0f);
            setParameter (*other, "Feedback", 30.0f);
            setParameter (*other, "OutputGain", 6.0f);
            other->getStateInformation (document);
        }
        pair.both ([&] (PluginProcessor& p) { p.setStateInformation (document.getData(), static_cast<int> (document.getSize())); });
        pair.silence (0.5);
        pair.expectTheSameState();
        pair.noise (0.1, 7);
        ASSERT_TRUE (pair.silenceUntilAsleep (60.0));
        // The reset reaches a sleeping processor. The silence and the noise after it check that it
        // falls asleep and wakes again just as the computing one carries on.
        pair.both ([] (PluginProcessor& p) { p.reset(); });
        pair.silence (0.2);
        pair.noise (0.1, 8);
        pair.expectTheSameState();
    }
    {
        SCOPED_TRACE ("new sample rates and block sizes, an odd one among them");
        ASSERT_TRUE (pair.silenceUntilAsleep (60.0));
        // The first prepare meets a sleeping processor, the second one below a processor that has
        // just played noise. At 96000 Hz, 0.1 s is 9600 samples, or 28 blocks of 333 and one of
        // 276.
        pair.prepare (44100.0, 64);
        pair.silence (0.5);
        pair.noise (0.1, 9);
        pair.prepare (96000.0, 333);
        pair.noise (0.1, 10);
        EXPECT_TRUE (pair.silenceUntilAsleep (60.0));
        pair.noise (0.1, 11);
        pair.expectTheSameState();
    }
    {
        SCOPED_TRACE ("the default feedback");
        pair.prepare (48000.0, 512);
        pair.set ("Feedback", 90.0f);
        pair.noise (0.2, 12);
        // The limit is twice that of the other scopes because at a feedback of 90 the echoes fade
        // far more slowly.
        EXPECT_TRUE (pair.silenceUntilAsleep (120.0)) << "the echoes should die out at the default feedback too";
        pair.noise (0.2, 13);
        pair.expectTheSameState();
    }
}

TEST_P (ProcessorSleep, SleepsOnlyWhereTheOutputIsKnown)
{
    const auto [channels, build] = GetParam();
    juce::MidiBuffer midi;

    // A case runs beforeTheBlock on a sleeping processor, then feeds one block filled with input;
    // sleeps tells whether that block may be slept through.
    struct Case
    {
        const char* name;
        std::function<void (PluginProcessor&)> beforeTheBlock;
        float input;
        bool sleeps;
    };

    // The first row is the control, with nothing changed. The others each change one thing, either
    // the input's value or the processor's state, so a wrong result points at a single condition.
    // The ramp rows feed plain zeros, so the ramp alone has to keep the processor awake.
    const Case cases[] = {
        { "silence, at rest", [] (PluginProcessor&) {}, 0.0f, true },
        { "zeros of the other sign", [] (PluginProcessor&) {}, -0.0f, false },
        { "a denormal", [] (PluginProcessor&) {}, 1.0e-40f, false },
        { "Mix ramping", [] (PluginProcessor& p) { setParameter (p, "Mix", 10.0f); }, 0.0f, false },
        { "OutputGain ramping", [] (PluginProcessor& p) { setParameter (p, "OutputGain", -3.0f); }, 0.0f, false },
        { "Delay ramping", [] (PluginProcessor& p) { setParameter (p, "Delay", 300.0f); }, 0.0f, false },
        { "Feedback ramping", [] (PluginProcessor& p) { setParameter (p, "Feedback", 10.0f); }, 0.0f, false },
        { "DelayMix ramping", [] (PluginProcessor& p) { setParameter (p, "DelayMix", 10.0f); }, 0.0f, false },
        { "Threshold ramping", [] (PluginProcessor& p) { setParameter (p, "Threshold", 90.0f); }, 0.0f, false },
        { "Depth ramping", [] (PluginProcessor& p) { setParameter (p, "Depth", 90.0f); }, 0.0f, false },
        { "after the line was reset by a prepare, before a silent block", [] (PluginProcessor& p) { p.prepareToPlay (48000.0, 256); }, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case keeps a ramp or a changed value from reaching the next
        // one.
        auto processor = makeProcessor();
        processor->setEngineLoopBuild (build);
        // Only the mono case needs a layout of its own; the stereo case uses the one makeProcessor
        // gives.
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            ASSERT_TRUE (processor->setBusesLayout (mono));
        }
        processor->prepareToPlay (48000.0, 256);

        // Two silent blocks: the first takes the head from its reset onto the tap.
        for (int i = 0; i < 2; ++i)
        {
            auto block = filled (channels, 256, 0.0f);
            processor->processBlock (block, midi);
        }
        // Without this, the cases that expect no sleep would also pass on a processor that never
        // slept at all.
        ASSERT_GT (processor->getNumSamplesAsleep(), 0u);

        c.beforeTheBlock (*processor);
        auto block = filled (channels, 256, c.input);
        // One block of 256 samples lasts about 5 ms at 48 kHz, far less than the 0.1 s Mix ramp,
        // so the ramp is still running when the count is read.
        processor->processBlock (block, midi);
        EXPECT_EQ (processor->getNumSamplesAsleep() > 0, c.sleeps);
    }
}

// Two channel counts times two loop builds give four instances of each test.
INSTANTIATE_TEST_SUITE_P (ChannelsAndLoopBuilds, ProcessorSleep,
                          ::testing::Combine (::testing::Values (1, 2),
                                              ::testing::Values (LoopBuild::portable, LoopBuild::wideRegisterFile)),
                          [] (const auto& info) {
                              // GoogleTest needs unique names made of letters and digits, so the
                              // parts are joined without a separator, as in MonoPortableLoop.
                              return std::string (std::get<0> (info.param) == 1 ? "Mono" : "Stereo")
                                   + (std::get<1> (info.param) == LoopBuild::portable ? "PortableLoop" : "WideRegisterFileLoop");
                          });
