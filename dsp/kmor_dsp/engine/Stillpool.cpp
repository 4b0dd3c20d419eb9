namespace juce::kmor_dsp
{

template <typename T>
Stillpool<T>::Stillpool() = default;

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

    // Channels outermost: each channel's state lives in locals for the whole block.
    // Every expression keeps the exact single-precision order of operations, so
    // results do not depend on compiler or machine.
    for (int c = 0; c < numProcessed; ++c)
    {
        const auto ch = static_cast<size_t> (c);
        const T* in = input.getChannelPointer (ch);
        T* out = output.getChannelPointer (ch);

        T lag = trackLag[ch];
        T nextLag = targetLag[ch];
        T segment = segmentSpan[ch];
        T tracked = trackedValue[ch];
        T target = targetValue[ch];
        T remaining = remainingSpan[ch];
        T last = lastOutput[ch];
        T up = rising[ch];

        for (int j = 0; j < numSamples; ++j)
        {
            const T fb = feedback.getValue (j);
            const T d = delay.getValue (j);
            const T th = threshold.getValue (j);
            const T dp = depth.getValue (j);
            const T mix = delayMix.getValue (j);

            // Write: the input minus the fed-back last output (inverted feedback).
            // A non-finite result is stored as silence, so the line, and with it
            // every later output and the feedback, stays finite.
            const T x = in[j];
            delayLine.write (c, finiteOrSilence (x - fb * last));

            // Advance: the tap moves on by one sample, the tracking head stands still.
            lag += T (1);
            nextLag += T (1);

            // Slope budget. The first term has its pole where the lag reaches
            // depth - 4 samples (K + X == 0) and grows without bound towards it,
            // which normally keeps the lag below that bound.
            const T D = dp + d;
            const T K = T (4) - D;
            T X = lag + d;

            // A lag past the pole (Depth lowered faster than the tracking output can
            // catch up, or the lag stepping over the pole) makes the first term
            // negative, so the head would stand still while its lag grows until it
            // leaves the delay line. Bring the tracking head back to the tap instead:
            // it keeps its present value and starts a fresh segment towards the
            // tap's current sample, so the output slews there without a jump and
            // normal tracking resumes from there. Below the pole (and on it, where
            // the budget is infinite and the head catches up in one sample) this
            // never triggers, so the normal results are unchanged.
            if (K < T (0) && K + X > T (0))
            {
                ++numLagRecoveries;
                lag = T (1);
                nextLag = T (0);
                target = delayLine.read (c, d + nextLag);
                remaining = std::abs (target - tracked);
                up = (tracked > target) ? T (0) : T (1);
                segment = remaining;
                X = lag + d;
            }

            const T p = th / D;
            const T pX = p * X;
            const T scaledThreshold = pX * T (minimumBudget);
            const T q = (K + X) * K;
            T budget = (X / q + scaledThreshold) + T (minimumBudget);

            // Traverse: complete whole segments (one sample of the delayed signal
            // each) while the budget lasts, then take a partial step.
            if (budget > T (0))
            {
                while (lag > T (1))
                {
                    if (remaining > budget)
                    {
                        if (up != T (0))
                            tracked += budget;
                        else
                            tracked -= budget;

                        remaining -= budget;
                        lag -= budget / segment;
                        break;
                    }

                    budget -= remaining;
                    lag = nextLag;
                    nextLag -= T (1);
                    tracked = target;
                    target = delayLine.read (c, d + nextLag);
                    remaining = std::abs (target - tracked);
                    up = (tracked > target) ? T (0) : T (1);
                    segment = remaining;

                    if (! (budget > T (0)))
                        break;
                }
            }

            // Output: the tracking output blended with the plain tap.
            T y;

            if (mix >= T (1))
                y = tracked;
            else
                y = (T (1) - mix) * delayLine.read (c, d) + mix * tracked;

            last = y;
            out[j] = y;
        }

        trackLag[ch] = lag;
        targetLag[ch] = nextLag;
        segmentSpan[ch] = segment;
        trackedValue[ch] = tracked;
        targetValue[ch] = target;
        remainingSpan[ch] = remaining;
        lastOutput[ch] = last;
        rising[ch] = up;
    }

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

template class Stillpool<float>;

} // namespace juce::kmor_dsp
