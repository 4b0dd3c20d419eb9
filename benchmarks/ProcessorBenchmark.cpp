// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the whole processor runs, against what a user might build instead
// from the framework's own parts, and against the engine's own dependency
// chain (TrackingChain). Every iteration processes one second of stereo audio
// at 48000 Hz, on one thread, in blocks of 512 samples and, as live setups
// play, of 64, where the per-block work shows.

#include "BenchmarkSignals.h"
#include "BlockTimes.h"
#include "RatioReporter.h"
#include "TrackingChain.h"

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace nightwell::benchmarks;

constexpr double sampleRate = 48000.0;
constexpr int blockSizes[] { 512, 64 };
// A whole number of blocks of every size.
constexpr int samplesPerIteration = 48128;
// Makes 192000 samples, exactly 375 blocks, so BlockSource loops without dropping a tail.
constexpr double signalSeconds = 4.0;

// The worst case's block times over all its runs, by block size.
std::map<int, BlockTimes> worstCaseBlocks;

BlockTimes& worstCaseBlocksOf (int blockSize)
{
    return worstCaseBlocks.try_emplace (blockSize, std::size_t { 1 } << 21).first->second;
}

/** Hands out consecutive blocks of a looping signal. */
class BlockSource
{
public:
    explicit BlockSource (juce::AudioBuffer<float> signalToLoop) : signal (std::move (signalToLoop)) {}

    void next (juce::AudioBuffer<float>& block)
    {
        const auto blockSize = block.getNumSamples();
        if (position + blockSize > signal.getNumSamples())
            position = 0;
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.copyFrom (c, 0, signal, c, position, blockSize);
        position += blockSize;
    }

private:
    juce::AudioBuffer<float> signal;
    int position = 0;
};

int blockSizeOf (const benchmark::State& state)
{
    return static_cast<int> (state.range (0));
}

using Settings = std::vector<std::pair<const char*, float>>;

/** A processor at these settings, prepared, so that they hold from the first block. */
std::unique_ptr<PluginProcessor> makePreparedProcessor (int blockSize, const Settings& settings)
{
    auto processor = std::make_unique<PluginProcessor> (juce::File());
    for (const auto& [id, value] : settings)
    {
        auto* parameter = processor->getTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

void setAudioCounters (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * samplesPerIteration);
    // An iteration stands for 48000 / 48000 = 1 second of audio. This kind of counter multiplies
    // by the iterations and divides by the elapsed time, so 2 ms per iteration shows as 500.
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (samplesPerIteration) / sampleRate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}

/** Plays the looping signal through the processor, one second of audio per
    iteration, timing every block into times when it is given. */
void playThrough (benchmark::State& state, PluginProcessor& processor, juce::AudioBuffer<float> signal,
                  BlockTimes* times = nullptr)
{
    const auto blockSize = blockSizeOf (state);
    BlockSource source (std::move (signal));
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
        for (int done = 0; done < samplesPerIteration; done += blockSize)
        {
            source.next (block);

            if (times != nullptr)
                times->start();

            processor.processBlock (block, midi);

            if (times != nullptr)
                times->stop();

            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

    setAudioCounters (state);
}

void processorDefaultSettings (benchmark::State& state)
{
    auto processor = makePreparedProcessor (blockSizeOf (state), {});
    playThrough (state, *processor, makeRealisticSignal (sampleRate, signalSeconds));
}

/** The defaults with the engine's portable loop build, which machines without
    AVX-512VL run; the same as processorDefaultSettings where that is the build
    this machine runs anyway. */
void processorDefaultSettingsPortableLoop (benchmark::State& state)
{
    auto processor = makePreparedProcessor (blockSizeOf (state), {});
    processor->setEngineLoopBuild (juce::kmor_dsp::Stillpool<float>::LoopBuild::portable);
    playThrough (state, *processor, makeRealisticSignal (sampleRate, signalSeconds));
}

// The costliest setting nightwell_worst_case_search found (768 settings on
// both signals, then refined one parameter at a time): the realistic signal
// at a long delay and the largest depth, where the tap and the tracking
// read-out reach far back in the line.
const Settings worstCaseSetting { { "Delay", 350.0f }, { "Depth", 150.0f }, { "Threshold", 50.0f }, { "Feedback", 50.0f }, { "DelayMix", 0.0f }, { "Mix", 50.0f } };

std::string worstCaseName()
{
    std::string name;
    for (const auto& [id, value] : worstCaseSetting)
        name += (name.empty() ? "" : ", ") + std::string (id) + " " + std::to_string (static_cast<int> (value));
    return name;
}

void processorWorstCase (benchmark::State& state)
{
    auto& times = worstCaseBlocksOf (blockSizeOf (state));
    auto processor = makePreparedProcessor (blockSizeOf (state), worstCaseSetting);
    playThrough (state, *processor, makeRealisticSignal (sampleRate, signalSeconds), &times);
    state.counters["slowest_block_us"] = times.slowestSeconds() * 1.0e6;
}

using LoopBuild = juce::kmor_dsp::Stillpool<float>::LoopBuild;

LoopBuild loopBuildOf (const benchmark::State& state)
{
    return state.range (1) != 0 ? LoopBuild::wideRegisterFile : LoopBuild::portable;
}

juce::AudioBuffer<float> makeSilence()
{
    juce::AudioBuffer<float> silence (2, samplesPerIteration);
    silence.clear();
    return silence;
}

/** Silence into an instance that has never had signal: what a track that is
    silent all session costs. Arguments: block size, loop build (0 portable,
    1 the wide register file). */
void processorIdleNeverFed (benchmark::State& state)
{
    auto processor = makePreparedProcessor (blockSizeOf (state), {});
    processor->setEngineLoopBuild (loopBuildOf (state));
    playThrough (state, *processor, makeSilence());
}

/** Silence after signal, once the echoes have died out to exact zero: what a
    track costs between its parts. Arguments as processorIdleNeverFed. */
void processorIdleAfterEchoes (benchmark::State& state)
{
    const auto blockSize = blockSizeOf (state);
    auto processor = makePreparedProcessor (blockSize, {});
    processor->setEngineLoopBuild (loopBuildOf (state));

    const auto signal = makeRealisticSignal (sampleRate, signalSeconds);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start + blockSize <= signal.getNumSamples(); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, signal, c, start, blockSize);
        processor->processBlock (block, midi);
    }

    // At the default feedback the echoes take about 70 s to reach exact zero.
    for (int waited = 0; processor->getNumSamplesAsleep() == 0 && waited < static_cast<int> (300 * sampleRate); waited += blockSize)
    {
        block.clear();
        processor->processBlock (block, midi);
    }
    if (processor->getNumSamplesAsleep() == 0)
        state.SkipWithError ("the echoes did not die out");

    playThrough (state, *processor, makeSilence());
}

/** Silence into an instance that never sleeps, computing every block: what
    idle cost before sleeping, and what it costs while echoes ring. Argument:
    block size. */
void processorIdleComputed (benchmark::State& state)
{
    auto processor = makePreparedProcessor (blockSizeOf (state), {});
    processor->setSleepWhenSilent (false);
    playThrough (state, *processor, makeSilence());
}

/** A plain feedback delay with a dry/wet mix and an output gain, from the
    framework's DSP module, at the processor's default delay, feedback, mix and gain. */
void frameworkBaseline (benchmark::State& state)
{
    const auto blockSize = blockSizeOf (state);
    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (blockSize), 2 };

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delay (static_cast<int> (0.65 * sampleRate) + 1);
    juce::dsp::DryWetMixer<float> mixer (blockSize);
    juce::dsp::Gain<float> gain;

    delay.prepare (spec);
    delay.setDelay (static_cast<float> (0.085 * sampleRate));
    mixer.prepare (spec);
    mixer.setWetMixProportion (0.55f);
    gain.prepare (spec);
    gain.setGainDecibels (1.0f);

    constexpr float feedback = 0.9f;
    BlockSource source (makeRealisticSignal (sampleRate, signalSeconds));
    juce::AudioBuffer<float> block (2, blockSize);

    for (auto _ : state)
        for (int done = 0; done < samplesPerIteration; done += blockSize)
        {
            source.next (block);
            juce::dsp::AudioBlock<float> audio (block);
            mixer.pushDrySamples (audio);

            for (int c = 0; c < 2; ++c)
            {
                auto* samples = block.getWritePointer (c);
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto delayed = delay.popSample (c);
                    delay.pushSample (c, samples[i] - feedback * delayed);
                    samples[i] = delayed;
                }
            }

            mixer.mixWetSamples (audio);
            gain.process (juce::dsp::ProcessContextReplacing<float> (audio));
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

    setAudioCounters (state);
}

/** The engine's dependency chain alone, at the default Delay, Depth and
    Threshold and the lag the tracking output keeps at the defaults; the block
    size makes no difference to it. */
void trackingChain (benchmark::State& state)
{
    TrackingChain chain (4080.0f, 4800.0f, 15.0f * 2.534f + 0.6f, 4713.0f);

    for (auto _ : state)
    {
        chain.run (samplesPerIteration);
        benchmark::DoNotOptimize (chain.firstLag());
    }

    setAudioCounters (state);
}
} // namespace

BENCHMARK (processorDefaultSettings)->Unit (benchmark::kMillisecond)->MinTime (2.0)->Arg (512)->Arg (64);
BENCHMARK (processorDefaultSettingsPortableLoop)->Unit (benchmark::kMillisecond)->MinTime (2.0)->Arg (512)->Arg (64);
BENCHMARK (processorWorstCase)->Unit (benchmark::kMillisecond)->MinTime (2.0)->Arg (512)->Arg (64);
BENCHMARK (processorIdleNeverFed)->Unit (benchmark::kMillisecond)->MinTime (1.0)->ArgsProduct ({ { 512, 64 }, { 0, 1 } });
BENCHMARK (processorIdleAfterEchoes)->Unit (benchmark::kMillisecond)->MinTime (1.0)->ArgsProduct ({ { 512, 64 }, { 0, 1 } });
BENCHMARK (processorIdleComputed)->Unit (benchmark::kMillisecond)->MinTime (2.0)->Arg (512)->Arg (64);
BENCHMARK (frameworkBaseline)->Unit (benchmark::kMillisecond)->MinTime (2.0)->Arg (512)->Arg (64);
BENCHMARK (trackingChain)->Unit (benchmark::kMillisecond)->MinTime (2.0);

namespace
{
void printSummary (const RatioReporter& reporter, int blockSize)
{
    const auto audioSeconds = static_cast<double> (samplesPerIteration) / sampleRate;
    const auto size = "/" + std::to_string (blockSize);
    const auto processor = reporter.secondsPerIteration ("processorDefaultSettings" + size);
    const auto portableLoop = reporter.secondsPerIteration ("processorDefaultSettingsPortableLoop" + size);
    const auto worstCase = reporter.secondsPerIteration ("processorWorstCase" + size);
    const auto baseline = reporter.secondsPerIteration ("frameworkBaseline" + size);
    const auto chain = reporter.secondsPerIteration ("trackingChain");
    const auto blockBudget = blockSize / sampleRate;

    const bool wideRegisterFile = juce::kmor_dsp::Stillpool<float>::canRun (LoopBuild::wideRegisterFile);

    std::printf ("\nSummary (one core, stereo, 48000 Hz, %d-sample blocks; CPU time, fastest repetition)\n", blockSize);
    std::printf ("  the engine's loop build:     %s\n", wideRegisterFile ? "wide register file (AVX-512VL)" : "portable");
    if (processor > 0.0)
        std::printf ("  processor, default settings: %8.0f x real time\n", audioSeconds / processor);
    if (portableLoop > 0.0)
        std::printf ("    with the portable loop:    %8.0f x real time\n", audioSeconds / portableLoop);
    if (worstCase > 0.0)
    {
        const auto& times = worstCaseBlocksOf (blockSize);
        const auto within999 = times.percentileSeconds (0.999);
        const auto within99999 = times.percentileSeconds (0.99999);
        const auto slowest = times.slowestSeconds();
        std::printf ("  processor, worst case:       %8.0f x real time; of its %.0f us budget a block took\n",
                     audioSeconds / worstCase, blockBudget * 1.0e6);
        std::printf ("    (the costliest setting found: %s; the realistic signal)\n", worstCaseName().c_str());
        std::printf ("    99.9 %% of blocks within   %8.1f us = %.4f of the budget\n", within999 * 1.0e6, within999 / blockBudget);
        std::printf ("    99.999 %% of blocks within %8.1f us = %.4f of the budget\n", within99999 * 1.0e6, within99999 / blockBudget);
        std::printf ("    the slowest block          %8.1f us = %.4f of the budget (wall clock: includes other work on the machine)\n",
                     slowest * 1.0e6, slowest / blockBudget);
    }
    if (baseline > 0.0)
        std::printf ("  framework baseline:          %8.0f x real time\n", audioSeconds / baseline);
    if (chain > 0.0)
        std::printf ("  the engine's chain alone:    %8.0f x real time\n", audioSeconds / chain);
    if (processor > 0.0 && baseline > 0.0)
        std::printf ("  processor cost / baseline cost: %.2f (worst case %.2f)\n", processor / baseline, worstCase / baseline);
    if (portableLoop > 0.0 && baseline > 0.0)
        std::printf ("    with the portable loop:       %.2f\n", portableLoop / baseline);
    if (processor > 0.0 && chain > 0.0)
        std::printf ("  processor cost / chain cost:    %.2f (worst case %.2f)\n", processor / chain, worstCase / chain);

    // Idle beside signal, for each loop build: the signal cost is the defaults'.
    const auto computedIdle = reporter.secondsPerIteration ("processorIdleComputed" + size);
    std::printf ("  idle (silence in), ns per stereo frame, and as a share of the signal cost at the defaults:\n");
    const auto perFrame = [] (double seconds) { return seconds * 1.0e9 / samplesPerIteration; };
    for (const auto& [build, label, signalCost] : { std::tuple { 1, "wide register file", processor },
                                                    std::tuple { 0, "portable loop", portableLoop } })
    {
        if (build == 1 && ! wideRegisterFile)
            continue;
        const auto suffix = size + "/" + std::to_string (build);
        const auto neverFed = reporter.secondsPerIteration ("processorIdleNeverFed" + suffix);
        const auto afterEchoes = reporter.secondsPerIteration ("processorIdleAfterEchoes" + suffix);
        if (signalCost > 0.0 && neverFed > 0.0 && afterEchoes > 0.0)
            std::printf ("    %-19s signal %6.2f; never fed %5.2f (%.3f); after the echoes %5.2f (%.3f)\n", label,
                         perFrame (signalCost), perFrame (neverFed), neverFed / signalCost, perFrame (afterEchoes), afterEchoes / signalCost);
    }
    if (computedIdle > 0.0 && processor > 0.0)
        std::printf ("    computed, not sleeping:  %5.2f (%.3f), as while echoes ring\n", perFrame (computedIdle), computedIdle / processor);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceLibrary;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    for (const auto blockSize : blockSizes)
        printSummary (reporter, blockSize);
    return 0;
}
