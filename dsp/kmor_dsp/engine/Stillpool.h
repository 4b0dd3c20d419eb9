// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

// The per-sample loop has a second build for x86-64 machines with AVX-512VL,
// chosen when the engine is made (see Stillpool::LoopBuild).
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
 #define KMOR_DSP_STILLPOOL_WIDE_REGISTER_FILE 1
#else
 #define KMOR_DSP_STILLPOOL_WIDE_REGISTER_FILE 0
#endif

namespace juce::kmor_dsp
{

/** The effect engine: a feedback delay whose output follows the delayed signal
    with a limited slope, falling behind it on steep passages and catching up
    again.

    Per channel, the input minus a share of the engine's previous output is
    written into a delay line. A plain tap reads it at the "Delay" time; a
    tracking read-out walks through the same delayed signal but may change its
    value only by a budget per sample, which grows with its lag, with the
    threshold, and without bound as the lag approaches the "Depth" time. The
    output blends tap and tracking read-out by "DelayMix" and is fed back,
    inverted, one sample late.

    The owner reaches the engine through the Processor entry points and routes
    the five controls to the public arguments below. Final: the base has no
    virtual destructor, so nothing may be deleted through a base pointer.
*/
template <typename T>
class Stillpool final : public Processor<T>
{
public:
    /** The engine's "Threshold" argument: a setting of 0 to 100, used as a slope
        threshold of 0.6 to 254.0.
    */
    template <typename U>
    class SlopeTrackingThresholdArg_v2 : public FloatArg_v2<U, 1>
    {
    public:
        /** Builds an idle argument at the setting 50 (threshold 127.3).
            Constructing thread. */
        SlopeTrackingThresholdArg_v2()
            : FloatArg_v2<U, 1> (static_cast<U> (1))
        {
            this->ramp.jumpTo (50.0f);
            this->publishedValue.store (SlopeTrackingThresholdArg_v2::convert (50.0f));
        }

        /** Setting to threshold. Any thread. */
        U convert (U raw) const override { return raw * slope + minimum; }

    protected:
        float minimum = 0.6f;
        float maximum = 254.0f;
        float slope = 2.534f;
    };

    /** The builds of the per-sample loop. In both, every result comes from
        the same operations on the same values in the same order, so they
        agree bit for bit; they differ in speed only.
    */
    enum class LoopBuild
    {
        /** For every machine: SSE2's 16 vector registers on x86-64, NEON on
            aarch64, plain floats elsewhere. */
        portable,
        /** For x86-64 machines with AVX-512VL: the same 128-bit operations
            with 32 vector registers. Far less of a channel pair's state then
            goes to memory, so the loop can also work out a sample's partial
            step for each of its outcomes before it knows which one the sample
            takes (and discard the others), which shortens the chain of
            operations from one sample to the next. With 16 registers that
            extra work pushes the state to memory and costs more than it saves. */
        wideRegisterFile
    };

    /** Builds the engine with its own defaults and the fastest loop build this
        machine runs; it must be prepared before it processes. Constructing thread. */
    Stillpool();

    /** Whether this machine (processor and operating system) runs build. Any thread. */
    static bool canRun (LoopBuild build) noexcept;

    /** Chooses the loop build; one this machine cannot run leaves the portable
        build. Any thread, while no block runs. */
    void setLoopBuild (LoopBuild build) noexcept { loopBuild = canRun (build) ? build : LoopBuild::portable; }

    /** The loop build in use. Any thread, while no block runs. */
    LoopBuild getLoopBuild() const noexcept { return loopBuild; }

    /** Receives "Threshold" (setTarget / setImmediately). Any thread. */
    SlopeTrackingThresholdArg_v2<T> threshold;
    /** Receives "Delay", the plain tap's delay (setDelayMs / initialiseDelayMs). Any thread. */
    SyncableDelayArg_v2<T> delay { static_cast<T> (500) };
    /** Receives "Depth", how far the tracking output may fall behind the tap
        (setDelayMs / initialiseDelayMs). Any thread. */
    SyncableDelayArg_v2<T> depth { static_cast<T> (150) };
    /** Receives "DelayMix", the tracking output's share of the engine output
        (setTarget / setImmediately). Any thread. */
    PercentArg_v2<T> delayMix { static_cast<T> (100) };
    /** Receives "Feedback", the share of the last output subtracted from the input
        (setTarget / setImmediately). Any thread. */
    PercentArg_v2<T> feedback { static_cast<T> (50) };

    /** Channel count of the last prepare. Read-only view of the audio state, for
        a thread that knows no block is running. */
    int getNumChannels() const noexcept { return numChannels; }

    /** The tracking output's lag behind the tap, in samples, of one channel.
        Read-only view of the audio state, for a thread that knows no block is running. */
    T getTrackLag (int channel) const { return trackLag[static_cast<size_t> (channel)]; }

    /** The lag of the tracking output's next target, in whole samples, of one
        channel. Read-only view of the audio state, for a thread that knows no
        block is running. */
    T getTargetLag (int channel) const { return targetLag[static_cast<size_t> (channel)]; }

    /** Every value the engine carries for one channel from block to block,
        apart from the delay line. */
    struct ChannelState
    {
        T trackLag, targetLag, segmentSpan, trackedValue, targetValue, remainingSpan, lastOutput, rising;
        std::uint8_t roundByRound;
    };

    /** One channel's values. Read-only view of the audio state, for a thread
        that knows no block is running. */
    ChannelState getChannelState (int channel) const
    {
        const auto c = static_cast<size_t> (channel);
        return { trackLag[c], targetLag[c], segmentSpan[c], trackedValue[c], targetValue[c],
                 remainingSpan[c], lastOutput[c], rising[c], roundByRound[c] };
    }

    /** The delay line. Read-only view of the audio state, for a thread that knows
        no block is running. */
    const RingDelayLine& getDelayLine() const noexcept { return delayLine; }

    /** How often the tracking output's lag has passed the "Depth" bound and been
        brought back (see processImpl). Read-only view of the audio state, for a
        thread that knows no block is running. */
    std::uint64_t getNumLagRecoveries() const noexcept { return numLagRecoveries; }

    /** Takes a block of numSamples samples of +0.0 on each of its
        numBlockChannels channels (the prepared count) without computing it,
        when the result is known: the delay line holds
        only +0.0 (counted from the writes, not read), the tracking read-out
        rests on the tap, no argument moves, and the slope budget keeps it
        there. Such a block leaves every value the engine carries as it was,
        apart from the line's write positions, which move on, and outputs +0.0
        throughout; the engine takes those steps and returns true, and the
        caller's output is +0.0. Otherwise it changes nothing and returns false.
        The caller has checked that the input is +0.0. Audio thread; takes the
        engine's lock as process does, never waits for an argument; its work
        does not grow with the block or the line.
    */
    bool restThroughSilence (int numBlockChannels, int numSamples) noexcept;

    /** How many of a channel's latest writes to the delay line were +0.0, as
        far as the engine could tell (at most the line's length). Read-only
        view of the audio state, for a thread that knows no block is running. */
    int getNumZeroWrites (int channel) const { return zeroWrites[static_cast<size_t> (channel)]; }

protected:
    /** Audio thread, with the engine's lock held: turns the input block into the
        effect signal; input and output may be the same memory. */
    void processImpl (const juce::dsp::AudioBlock<const T>& input,
                      juce::dsp::AudioBlock<T>& output) override;

    /** Preparing thread, with the engine's lock held: takes over the channel count
        and makes room for the arguments' per-block values. */
    void prepareImpl (const juce::dsp::ProcessSpec& spec) override;

    /** Any thread with the engine's lock held (the audio thread included): starts
        the engine from silence. Allocates only when the channel count or the
        sample rate changed since the last reset. */
    void resetImpl() override;

private:
    // The smallest slope budget per sample, and the scale of the threshold's share of it.
    static constexpr float minimumBudget = 0.00059711165f;

    /** processImpl for the Lanes::size channels from firstChannel on, one per
        lane; the channels' delay lines must be in step. oneRoundAtATime
        chooses how the traversal runs, stepsAhead whether each sample's partial
        step is worked out for every outcome ahead; neither ever changes a
        result. Compiled into each loop build's own function below. */
    template <typename Lanes, bool oneRoundAtATime, bool stepsAhead>
    void processLanes (int firstChannel,
                       const juce::dsp::AudioBlock<const T>& input,
                       juce::dsp::AudioBlock<T>& output,
                       int numSamples);

    /** processLanes in the loop build chosen. */
    template <typename Lanes, bool oneRoundAtATime>
    void processLanesInLoopBuild (int firstChannel,
                                  const juce::dsp::AudioBlock<const T>& input,
                                  juce::dsp::AudioBlock<T>& output,
                                  int numSamples);

    /** processLanes, compiled for any machine. */
    template <typename Lanes, bool oneRoundAtATime>
    void processLanesPortable (int firstChannel,
                               const juce::dsp::AudioBlock<const T>& input,
                               juce::dsp::AudioBlock<T>& output,
                               int numSamples);

#if KMOR_DSP_STILLPOOL_WIDE_REGISTER_FILE
    /** processLanes with the steps ahead, compiled for AVX-512VL's 32 vector
        registers; only for a machine that canRun it. */
    template <typename Lanes, bool oneRoundAtATime>
    void processLanesWithWideRegisterFile (int firstChannel,
                                           const juce::dsp::AudioBlock<const T>& input,
                                           juce::dsp::AudioBlock<T>& output,
                                           int numSamples);
#endif

    /** Whether a channel's state is the one a silent block leaves unchanged:
        a line of zeros, the tracking head on the tap with a flat segment, and
        every value +0.0. */
    bool restsOnTheTap (size_t channel) const noexcept;

    /** Whether, with these argument values, the resting head's next sample
        completes its flat segment as the loop would: no lag recovery and a
        positive budget at a lag of 2, computed in the loop's order. */
    static bool budgetKeepsTheRest (T d, T dp, T th) noexcept;

    /** Before the lanes: each channel's trailing run of +0.0 input, less the
        block's first write when the fed-back output was not zero. */
    void noteSilentInput (const juce::dsp::AudioBlock<const T>& input, int numProcessed, int numSamples) noexcept;

    /** After the lanes: extends or restarts each channel's count of zero
        writes. A write is +0.0 when its input is +0.0 and the previous output
        was zero of either sign, whatever the feedback. */
    void countZeroWrites (const juce::dsp::AudioBlock<T>& output, int numProcessed, int numSamples) noexcept;

    LoopBuild loopBuild = LoopBuild::portable;
    double maximumDelayMs = 650.0;
    int numChannels = 0;
    // Set by prepareImpl for the reset that follows it in the same hold.
    bool preparing = false;
    RingDelayLine delayLine;
    std::vector<T> trackLag;
    std::vector<T> targetLag;
    std::vector<T> segmentSpan;
    std::vector<T> trackedValue;
    std::vector<T> targetValue;
    std::vector<T> remainingSpan;
    std::vector<T> lastOutput;
    std::vector<T> rising;
    // Per first channel of a pair: whether its last block ran the traversal a
    // round at a time (see processLanes). It never changes a result.
    std::vector<std::uint8_t> roundByRound;
    std::uint64_t numLagRecoveries = 0;
    // Per channel: consecutive +0.0 writes up to now, at most the line's
    // length (then the whole line is +0.0); and, within a block, the input's
    // trailing run of +0.0 that noteSilentInput found.
    std::vector<int> zeroWrites;
    std::vector<int> silentInputTail;
};

extern template class Stillpool<float>;

} // namespace juce::kmor_dsp
