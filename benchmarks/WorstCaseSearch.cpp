// SPDX-License-Identifier: GPL-3.0-or-later
// Searches the parameter space for the setting that costs the processor the
// most, so that the benchmark's worst case is the costliest setting rather
// than a guess. Every setting of a grid over the parameters that change the
// engine's work plays both benchmark signals; the costliest are then timed
// again at length, and the ranking is printed with the settings' values.
//
// Usage: nightwell_worst_case_search [--quick]

#include "BenchmarkSignals.h"

#include "PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace nightwell::benchmarks;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Setting
{
    float delay, depth, threshold, feedback, delayMix, mix;

    std::string name() const
    {
        char text[160];
        std::snprintf (text, sizeof text, "Delay %g, Depth %g, Threshold %g, Feedback %g, DelayMix %g, Mix %g",
                       delay, depth, threshold, feedback, delayMix, mix);
        return text;
    }
};

/** Seconds of CPU work per second of audio for the setting on the signal,
    the least of repeats runs of seconds each, after one run to settle. */
double costOf (const Setting& setting, const juce::AudioBuffer<float>& signal, int repeats)
{
    double best = 1.0e9;

    for (int repeat = 0; repeat < repeats; ++repeat)
    {
        PluginProcessor processor { juce::File() };
        const std::pair<const char*, float> values[] = { { "Delay", setting.delay }, { "Depth", setting.depth }, { "Threshold", setting.threshold }, { "Feedback", setting.feedback }, { "DelayMix", setting.delayMix }, { "Mix", setting.mix } };
        for (const auto& [id, value] : values)
        {
            auto* parameter = processor.getTree().getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto play = [&] {
            for (int start = 0; start + blockSize <= signal.getNumSamples(); start += blockSize)
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, signal, c, start, blockSize);
                processor.processBlock (block, midi);
            }
        };

        // The first pass fills the delay line and lets the read-out find its lag.
        play();
        const auto begin = std::chrono::steady_clock::now();
        play();
        const auto end = std::chrono::steady_clock::now();
        best = std::min (best, std::chrono::duration<double> (end - begin).count());
    }

    return best / (signal.getNumSamples() / sampleRate);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceLibrary;
    const bool quick = argc > 1 && std::strcmp (argv[1], "--quick") == 0;

    const juce::AudioBuffer<float> signals[] = { makeRealisticSignal (sampleRate, quick ? 0.5 : 1.0),
                                                 makeWorstCaseSignal (sampleRate, quick ? 0.5 : 1.0) };
    const char* signalNames[] = { "realistic", "worst-case" };

    // Mix changes only the blend, whose cost hardly depends on it; 50 makes
    // the blend a sum of products rather than a copy.
    std::vector<Setting> grid;
    for (const float delay : { 1.0f, 85.0f, 350.0f, 500.0f })
        for (const float depth : { 3.0f, 20.0f, 100.0f, 150.0f })
            for (const float threshold : { 0.0f, 15.0f, 50.0f, 100.0f })
                for (const float feedback : { 0.0f, 50.0f, 90.0f, 100.0f })
                    for (const float delayMix : { 0.0f, 75.0f, 100.0f })
                        grid.push_back ({ delay, depth, threshold, feedback, delayMix, 50.0f });

    struct Result
    {
        Setting setting;
        int signal;
        double cost;
    };
    std::vector<Result> results;

    for (const auto& setting : grid)
        for (int s = 0; s < 2; ++s)
            results.push_back ({ setting, s, costOf (setting, signals[s], 1) });

    std::sort (results.begin(), results.end(), [] (const Result& a, const Result& b) { return a.cost > b.cost; });

    // The costliest again, at length and with repeats, with the defaults beside them.
    const auto longer = [&] (int s) { return s == 0 ? makeRealisticSignal (sampleRate, 4.0) : makeWorstCaseSignal (sampleRate, 4.0); };
    std::vector<Result> ranked;
    const auto top = std::min<size_t> (results.size(), quick ? 5 : 16);
    for (size_t i = 0; i < top; ++i)
        ranked.push_back ({ results[i].setting, results[i].signal, costOf (results[i].setting, longer (results[i].signal), 3) });
    std::sort (ranked.begin(), ranked.end(), [] (const Result& a, const Result& b) { return a.cost > b.cost; });

    // From the costliest, one parameter at a time over finer steps, keeping
    // every change that costs more.
    auto best = ranked.front();
    const auto refine = [&] (float Setting::*member, std::initializer_list<float> values) {
        for (const auto value : values)
        {
            auto candidate = best.setting;
            candidate.*member = value;
            const auto cost = costOf (candidate, longer (best.signal), 3);
            if (cost > best.cost)
                best = { candidate, best.signal, cost };
        }
    };
    if (! quick)
    {
        refine (&Setting::delay, { 200.0f, 250.0f, 300.0f, 325.0f, 375.0f, 400.0f, 450.0f, 500.0f });
        refine (&Setting::depth, { 50.0f, 75.0f, 125.0f, 150.0f });
        refine (&Setting::threshold, { 0.0f, 10.0f, 25.0f, 35.0f, 50.0f, 65.0f, 80.0f, 100.0f });
        refine (&Setting::feedback, { 30.0f, 40.0f, 50.0f, 60.0f, 70.0f, 80.0f, 90.0f, 100.0f });
        refine (&Setting::delayMix, { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f });
        refine (&Setting::mix, { 0.0f, 55.0f, 100.0f });
    }

    const Setting defaults { 85.0f, 100.0f, 15.0f, 90.0f, 75.0f, 55.0f };
    const Setting previousWorstCase { 85.0f, 150.0f, 0.0f, 90.0f, 75.0f, 55.0f };

    std::printf ("%zu settings x 2 signals searched; the costliest, timed again (ns per stereo frame, 512-sample blocks):\n", grid.size());
    for (const auto& r : ranked)
        std::printf ("  %6.2f  %-10s  %s\n", r.cost * 1.0e9 / sampleRate, signalNames[r.signal], r.setting.name().c_str());
    std::printf ("the costliest after refining: %6.2f  %-10s  %s\n", best.cost * 1.0e9 / sampleRate,
                 signalNames[best.signal], best.setting.name().c_str());
    for (int s = 0; s < 2; ++s)
    {
        std::printf ("  %6.2f  %-10s  the defaults\n", costOf (defaults, longer (s), 3) * 1.0e9 / sampleRate, signalNames[s]);
        std::printf ("  %6.2f  %-10s  Threshold 0, Depth 150 (the earlier worst case)\n",
                     costOf (previousWorstCase, longer (s), 3) * 1.0e9 / sampleRate, signalNames[s]);
    }
    return 0;
}
