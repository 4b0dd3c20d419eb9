// SPDX-License-Identifier: GPL-3.0-or-later
#include "StillpoolLoopSteps.h"

namespace juce::kmor_dsp
{

template <typename T>
Stillpool<T>::Stillpool()
{
    setLoopBuild (LoopBuild::wideRegisterFile);
}

template <typename T>
bool Stillpool<T>::canRun (LoopBuild build) noexcept
{
    if (build == LoopBuild::portable)
        return true;

#if KMOR_DSP_STILLPOOL_WIDE_REGISTER_FILE
    // The run-time library's check covers the operating system as well: it
    // reports AVX-512 only where the system saves the wider register file.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
#else
    return false;
#endif
}

template <typename T>
void Stillpool<T>::prepareImpl (const juce::dsp::ProcessSpec& spec)
{
    numChannels = static_cast<int> (spec.numChannels);

    const auto maximumBlockSize = static_cast<int> (spec.maximumBlockSize);
    delay.reserve (maximumBlockSize);
    feedback.reserve (maximumBlockSize);
    depth.reserve (maximumBlockSize);
    threshold.reserve (maximumBlockSize);
    // Reserved like the others, so that the audio thread never allocates for it.
    delayMix.reserve (maximumBlockSize);

    // The reset that follows in the same hold belongs to this prepare.
    preparing = true;
}

template <typename T>
void Stillpool<T>::resetImpl()
{
    const auto rate = static_cast<double> (this->sampleRate);

    if (preparing)
    {
        // The host's prepare thread may wait for a request to finish.
        delay.prepare (rate);
        feedback.prepare (rate);
        depth.prepare (rate);
        threshold.prepare (rate);
        preparing = false;
    }
    else
    {
        // A plain reset may come from the audio thread (the first bypassed
        // block), which must not wait: an argument busy with a request keeps
        // its ramp, and the rate is unchanged, so nothing else is lost.
        delay.tryPrepare (rate);
        feedback.tryPrepare (rate);
        depth.tryPrepare (rate);
        threshold.tryPrepare (rate);
    }

    const auto lineLength = static_cast<int> (maximumDelayMs * 0.001 * rate + 1.0);

    // The bypass path resets on the audio thread: with unchanged sizes the line is
    // silenced in place, which leaves it exactly as a fresh one.
    if (delayLine.getNumChannels() == numChannels && delayLine.getLength() == lineLength)
        delayLine.clear();
    else
        delayLine.resize (numChannels, lineLength);

    // assign reuses the storage when it is large enough, so this does not
    // allocate either when the channel count is unchanged.
    const auto size = static_cast<size_t> (numChannels);
    trackLag.assign (size, T (0));
    targetLag.assign (size, T (-1));
    segmentSpan.assign (size, T (0));
    trackedValue.assign (size, T (0));
    targetValue.assign (size, T (0));
    remainingSpan.assign (size, T (0));
    lastOutput.assign (size, T (0));
    rising.assign (size, T (0));
    roundByRound.assign (size, 0);
    // A silenced line is a line of zero writes.
    zeroWrites.assign (size, lineLength);
    silentInputTail.assign (size, 0);
}

template <typename T>
void Stillpool<T>::processImpl (const juce::dsp::AudioBlock<const T>& input,
                                juce::dsp::AudioBlock<T>& output)
{
    const int numSamples = std::min (static_cast<int> (output.getNumSamples()),
                                     static_cast<int> (input.getNumSamples()));
    const int numOutputChannels = static_cast<int> (output.getNumChannels());
    // Only the prepared channels have state; see the end of the block for the rest.
    const int numProcessed = std::min ({ numOutputChannels,
                                         static_cast<int> (input.getNumChannels()),
                                         numChannels });

    delayMix.prepareBlock (numSamples);
    delay.prepareBlock (numSamples);
    feedback.prepareBlock (numSamples);
    depth.prepareBlock (numSamples);
    threshold.prepareBlock (numSamples);

    noteSilentInput (input, numProcessed, numSamples);

    // Channels are independent, so two of them run side by side, which lets their
    // dependency chains overlap; a channel left over, or a pair whose delay lines
    // are out of step, runs alone through the same code.
    for (int c = 0; c < numProcessed;)
    {
        if (c + 1 < numProcessed && delayLine.template inStep<FloatPair> (c))
        {
            if (roundByRound[static_cast<size_t> (c)] != 0)
                processLanesInLoopBuild<FloatPair, true> (c, input, output, numSamples);
            else
                processLanesInLoopBuild<FloatPair, false> (c, input, output, numSamples);

            c += 2;
        }
        else
        {
            processLanesInLoopBuild<FloatSingle, false> (c, input, output, numSamples);
            c += 1;
        }
    }

    countZeroWrites (output, numProcessed, numSamples);

    // Channels the engine was not prepared for have no state: they carry no effect
    // signal and are silenced.
    for (int c = numProcessed; c < numOutputChannels; ++c)
        std::fill_n (output.getChannelPointer (static_cast<size_t> (c)), numSamples, T (0));

    delayMix.releaseBlock();
    delay.releaseBlock();
    feedback.releaseBlock();
    depth.releaseBlock();
    threshold.releaseBlock();
}

template <typename T>
void Stillpool<T>::noteSilentInput (const juce::dsp::AudioBlock<const T>& input, int numProcessed, int numSamples) noexcept
{
    // Read before the lanes run, since the output may be the input's memory.
    // Counting back from the end stops at the first sample of signal.
    for (int c = 0; c < numProcessed; ++c)
    {
        const auto channel = static_cast<size_t> (c);
        auto tail = countTrailingPositiveZeros (input.getChannelPointer (channel), numSamples);

        // The first write subtracts a share of the last block's output.
        if (tail == numSamples && ! (lastOutput[channel] == T (0)))
            --tail;

        silentInputTail[channel] = tail;
    }
}

template <typename T>
void Stillpool<T>::countZeroWrites (const juce::dsp::AudioBlock<T>& output, int numProcessed, int numSamples) noexcept
{
    const auto lineLength = delayLine.getLength();

    for (int c = 0; c < numProcessed; ++c)
    {
        const auto channel = static_cast<size_t> (c);
        const T* y = output.getChannelPointer (channel);
        const int tail = silentInputTail[channel];

        // The write of sample j takes y[j - 1]; for the first sample that was
        // settled before the lanes ran. Zero of either sign, times a finite
        // feedback, leaves +0.0 - (+-0.0) = +0.0.
        int run = 0;

        for (int j = numSamples - 1; j >= numSamples - tail; --j)
        {
            if (j > 0 && ! (y[j - 1] == T (0)))
                break;

            ++run;
        }

        auto& count = zeroWrites[channel];
        count = run < numSamples ? run : static_cast<int> (std::min (static_cast<long long> (count) + run, static_cast<long long> (lineLength)));
    }
}

template <typename T>
bool Stillpool<T>::restsOnTheTap (size_t c) const noexcept
{
    // After a silent sample the head has completed one flat segment onto the
    // tap's previous sample: lag 1, next target at lag 0, rising, and every
    // value read from the line +0.0.
    return zeroWrites[c] >= delayLine.getLength()
        && trackLag[c] == T (1) && isPositiveZero (targetLag[c]) && rising[c] == T (1)
        && isPositiveZero (segmentSpan[c]) && isPositiveZero (trackedValue[c]) && isPositiveZero (targetValue[c])
        && isPositiveZero (remainingSpan[c]) && isPositiveZero (lastOutput[c]);
}

template <typename T>
bool Stillpool<T>::budgetKeepsTheRest (T d, T dp, T th) noexcept
{
    // The loop's slope budget for a lag of 1 + 1, in its order of operations;
    // only whether it is positive matters here.
    const T D = dp + d;
    const T K = T (4) - D;
    const T p = th / D;
    const T X = T (2) + d;

    if (K < T (0) && (K + X) > T (0))
        return false;

    const T scaledThreshold = (p * X) * minimumBudget;
    const T q = (K + X) * K;
    const T budget = (X / q + scaledThreshold) + minimumBudget;
    return budget > T (0);
}

template <typename T>
bool Stillpool<T>::restThroughSilence (int numBlockChannels, int numSamples) noexcept
{
    const juce::SpinLock::ScopedLockType hold (this->lock);

    if (numSamples <= 0 || numChannels <= 0 || numBlockChannels != numChannels)
        return false;

    for (size_t c = 0; c < static_cast<size_t> (numChannels); ++c)
        if (! restsOnTheTap (c))
            return false;

    // Every argument must hold still: a ramp skipped would be a ramp lost.
    // (A request still being made on another thread lands after this block,
    // as it may after any block's start.)
    T d {}, dp {}, th {}, fb {}, mix {};

    if (! (delayMix.readHeldValue (mix) && delay.readHeldValue (d) && feedback.readHeldValue (fb)
           && depth.readHeldValue (dp) && threshold.readHeldValue (th)))
        return false;

    if (! budgetKeepsTheRest (d, dp, th))
        return false;

    // What the block would have changed: the write positions, and each lane
    // group's choice of traversal, which a block without second rounds sets
    // to one round at a time.
    for (int c = 0; c < numChannels;)
    {
        roundByRound[static_cast<size_t> (c)] = 1;
        c += (c + 1 < numChannels && delayLine.template inStep<FloatPair> (c)) ? 2 : 1;
    }

    delayLine.skipWrites (numSamples);
    return true;
}

template <typename T>
template <typename Lanes, bool oneRoundAtATime>
void Stillpool<T>::processLanesInLoopBuild (int firstChannel,
                                            const juce::dsp::AudioBlock<const T>& input,
                                            juce::dsp::AudioBlock<T>& output,
                                            int numSamples)
{
#if KMOR_DSP_STILLPOOL_WIDE_REGISTER_FILE
    if (loopBuild == LoopBuild::wideRegisterFile)
    {
        processLanesWithWideRegisterFile<Lanes, oneRoundAtATime> (firstChannel, input, output, numSamples);
        return;
    }
#endif

    processLanesPortable<Lanes, oneRoundAtATime> (firstChannel, input, output, numSamples);
}

template <typename T>
template <typename Lanes, bool oneRoundAtATime>
void Stillpool<T>::processLanesPortable (int firstChannel,
                                         const juce::dsp::AudioBlock<const T>& input,
                                         juce::dsp::AudioBlock<T>& output,
                                         int numSamples)
{
    processLanes<Lanes, oneRoundAtATime, false> (firstChannel, input, output, numSamples);
}

#if KMOR_DSP_STILLPOOL_WIDE_REGISTER_FILE
// The same loop, compiled for the EVEX encoding of the same 128-bit operations,
// which reaches 32 registers. Fused multiply-adds stay off as everywhere else
// (contraction is off for the whole project, and the loop writes none).
template <typename T>
template <typename Lanes, bool oneRoundAtATime>
__attribute__ ((target ("avx512f,avx512vl"))) void Stillpool<T>::processLanesWithWideRegisterFile (int firstChannel,
                                                                                                   const juce::dsp::AudioBlock<const T>& input,
                                                                                                   juce::dsp::AudioBlock<T>& output,
                                                                                                   int numSamples)
{
    processLanes<Lanes, oneRoundAtATime, true> (firstChannel, input, output, numSamples);
}
#endif

// Inlined into each build's function, which compiles it for its own registers.
template <typename T>
template <typename Lanes, bool oneRoundAtATime, bool stepsAhead>
__attribute__ ((always_inline)) inline void Stillpool<T>::processLanes (int firstChannel,
                                                                        const juce::dsp::AudioBlock<const T>& input,
                                                                        juce::dsp::AudioBlock<T>& output,
                                                                        int numSamples)
{
    static_assert (std::is_same_v<T, float>, "the engine runs in single precision");
    using namespace stillpool_loop;

    constexpr auto numLanes = static_cast<size_t> (Lanes::size);
    const auto first = static_cast<size_t> (firstChannel);

    const T* in[numLanes];
    T* out[numLanes];

    for (size_t i = 0; i < numLanes; ++i)
    {
        in[i] = input.getChannelPointer (first + i);
        out[i] = output.getChannelPointer (first + i);
    }

    const auto load = [first] (const std::vector<T>& values) { return Lanes::fromArray (values.data() + first); };
    const auto store = [first] (std::vector<T>& values, Lanes lanes) { lanes.toArray (values.data() + first); };

    TrackingLanes<Lanes> head;
    head.lag = load (trackLag);
    head.nextLag = load (targetLag);
    head.segment = load (segmentSpan);
    head.tracked = load (trackedValue);
    head.target = load (targetValue);
    head.remaining = load (remainingSpan);
    head.last = load (lastOutput);
    head.up = load (rising);

    LineLanes<Lanes> line (delayLine, firstChannel);
    const Lanes zero (T (0));
    const Lanes minimum (minimumBudget);

    // From the latest ramp's last step on, the settings stay as they are.
    const int settledIndex = std::max ({ feedback.getSettledIndex(), delay.getSettledIndex(),
                                         threshold.getSettledIndex(), depth.getSettledIndex(),
                                         delayMix.getSettledIndex() });
    SampleSettings<Lanes> settings;
    settings.tap = line.findTap (T (0));

    // How a sample's traversal runs. One round at a time is the least work, but
    // its exit branch mispredicts on the samples that complete more than one
    // segment in a lane; two rounds in one pass without a branch cost more
    // work and far fewer mispredictions where such samples are common. So a
    // pair takes the pass for a block after one in which at least a quarter
    // of its samples needed a second round, and rounds one at a time
    // otherwise. Both give the same results, so only the time differs.
    int secondRounds = 0;

    for (int j = 0; j < numSamples; ++j)
    {
        if (j <= settledIndex)
        {
            const T fb = feedback.getValue (j);
            const T d = delay.getValue (j);
            const T th = threshold.getValue (j);
            const T dp = depth.getValue (j);
            const T mix = delayMix.getValue (j);
            followArguments (settings, fb, d, th, dp, mix, line);
        }

        writeInputLessFeedback (line, gatherSample<Lanes> (in, j), settings, head);
        advanceOneSample (head);

        auto X = readOutOffset (head, settings);

        // Only a pole nearer than the tap can be passed. This check stays
        // written out here: inside a step, the compiler weighs its branch
        // differently and the portable build spills more of the loop's state.
        if (settings.K < T (0))
        {
            // Past the pole the first budget term turns negative.
            const auto pastPole = (settings.k + X) > zero;

            if (pastPole.any())
            {
                numLagRecoveries += static_cast<std::uint64_t> (pastPole.count());
                bringBackToTheTap (head, X, pastPole, line, settings);
            }
        }

        // Traverse: complete whole segments while the budget lasts, then take
        // a partial step. A lane takes part while its budget is positive and
        // its lag above 1 sample.
        auto walk = startTraversal (head, slopeBudget (X, settings, minimum));

        if constexpr (oneRoundAtATime)
            secondRounds += completeSegmentsRoundByRound (head, walk, line, settings);
        else
            secondRounds += completeSegmentsTwoAPass<stepsAhead> (head, walk, line, settings);

        takePartialStep<stepsAhead && ! oneRoundAtATime> (head, walk);

        scatterSample (blendWithTap (head, line, settings), out, j);
    }

    store (trackLag, head.lag);
    store (targetLag, head.nextLag);
    store (segmentSpan, head.segment);
    store (trackedValue, head.tracked);
    store (targetValue, head.target);
    store (remainingSpan, head.remaining);
    store (lastOutput, head.last);
    store (rising, head.up);
    roundByRound[first] = secondRounds * 4 < numSamples ? 1 : 0;
}

template class Stillpool<float>;

} // namespace juce::kmor_dsp
