// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_dsp
{

/** An Arg whose user value is a percentage and whose DSP value is the fraction;
    it also performs the linear dry/wet blend with that fraction.

    No virtual destructor: held by value by its owner.
*/
template <typename T>
class PercentArg : public Arg<T>
{
public:
    /** Same arguments as Arg; the blend buffer stays empty until prepare. Called on
        the thread that builds the owner. */
    PercentArg (T minimum, T maximum, T defaultValue, juce::String displayName, juce::String displayUnit);

    /** Percent to fraction: userValue * 0.01f. Any thread; pure. */
    T convert (T userValue) override;

    /** Stores the rate, sizes the per-sample buffer to maximumBlockSize (no spare
        capacity) and restarts the smoothing, under mixLock. Host's prepare thread;
        allocates, so never during processing. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Ends any running ramp at its target, under mixLock. Host's reset thread or
        the audio thread (first bypassed block). */
    void reset();

    /** output = (1 - m) * dry + m * wet over the smaller channel and sample counts
        of the three blocks, m being the smoothed fraction of each sample. The blocks
        may share memory (output is usually wet itself). Audio thread; never waits,
        never allocates. */
    void process (const juce::dsp::AudioBlock<const T>& wet,
                  const juce::dsp::AudioBlock<const T>& dry,
                  const juce::dsp::AudioBlock<T>& output);

    /** Number of per-sample fractions prepare made room for. Any thread that does
        not race with prepare. */
    size_t getMixBufferSize() const noexcept { return mixBuffer.size(); }

private:
    /** One piece no longer than mixBuffer: draw its fractions, then blend. */
    void blendPiece (const juce::dsp::AudioBlock<const T>& wet,
                     const juce::dsp::AudioBlock<const T>& dry,
                     const juce::dsp::AudioBlock<T>& output,
                     int channels, int numSamples);

    /** The block at one fraction: plain copies at exactly 0 and 1 (and below 0 or
        NaN), otherwise a scalar blend. */
    static void blendConstant (const juce::dsp::AudioBlock<const T>& wet,
                               const juce::dsp::AudioBlock<const T>& dry,
                               const juce::dsp::AudioBlock<T>& output,
                               int channels, int numSamples, T mix);

    T sampleRate { static_cast<T> (44100) };
    std::vector<T> mixBuffer;
    juce::SpinLock mixLock;
};

//==============================================================================
template <typename T>
PercentArg<T>::PercentArg (T minimum, T maximum, T defaultValue, juce::String displayName, juce::String displayUnit)
    : Arg<T> (minimum, maximum, defaultValue, std::move (displayName), std::move (displayUnit))
{
}

template <typename T>
T PercentArg<T>::convert (T userValue)
{
    return userValue * static_cast<T> (0.01f);
}

template <typename T>
void PercentArg<T>::prepare (double newSampleRate, int maximumBlockSize)
{
    const juce::SpinLock::ScopedLockType hold (mixLock);
    sampleRate = static_cast<T> (newSampleRate);
    mixBuffer.resize (static_cast<size_t> (std::max (0, maximumBlockSize)));
    mixBuffer.shrink_to_fit();
    Arg<T>::reset (static_cast<double> (sampleRate));
}

template <typename T>
void PercentArg<T>::reset()
{
    const juce::SpinLock::ScopedLockType hold (mixLock);
    Arg<T>::reset (static_cast<double> (sampleRate));
}

template <typename T>
void PercentArg<T>::process (const juce::dsp::AudioBlock<const T>& wet,
                             const juce::dsp::AudioBlock<const T>& dry,
                             const juce::dsp::AudioBlock<T>& output)
{
    // The output's counts take part as well, so that no output that is smaller
    // than the two sources is ever written past its end.
    const auto channels = static_cast<int> (std::min ({ wet.getNumChannels(), dry.getNumChannels(), output.getNumChannels() }));
    const auto numSamples = static_cast<int> (std::min ({ wet.getNumSamples(), dry.getNumSamples(), output.getNumSamples() }));

    if (numSamples <= 0 || channels <= 0)
        return;

    const auto capacity = static_cast<int> (mixBuffer.size());

    // Never prepared: no room for per-sample fractions, so the block runs at the
    // last converted fraction and the ramp waits.
    if (capacity <= 0)
    {
        blendConstant (wet, dry, output, channels, numSamples, this->convertedValue.load());
        return;
    }

    if (numSamples <= capacity)
    {
        blendPiece (wet, dry, output, channels, numSamples);
        return;
    }

    // Longer than prepared: consecutive pieces that fit the buffer, each drawing
    // its own fractions, so the ramp still advances by the block's length.
    for (int start = 0; start < numSamples; start += capacity)
    {
        const auto offset = static_cast<size_t> (start);
        const auto length = static_cast<size_t> (std::min (capacity, numSamples - start));

        blendPiece (wet.getSubBlock (offset, length),
                    dry.getSubBlock (offset, length),
                    output.getSubBlock (offset, length),
                    channels, static_cast<int> (length));
    }
}

template <typename T>
void PercentArg<T>::blendPiece (const juce::dsp::AudioBlock<const T>& wet,
                                const juce::dsp::AudioBlock<const T>& dry,
                                const juce::dsp::AudioBlock<T>& output,
                                int channels, int numSamples)
{
    if (this->tryFillValues (mixBuffer, numSamples))
    {
        blendConstant (wet, dry, output, channels, numSamples, mixBuffer[0]);
        return;
    }

    const T* mix = mixBuffer.data();

    for (int c = 0; c < channels; ++c)
    {
        const T* wetSamples = wet.getChannelPointer (static_cast<size_t> (c));
        const T* drySamples = dry.getChannelPointer (static_cast<size_t> (c));
        T* outSamples = output.getChannelPointer (static_cast<size_t> (c));

        for (int j = 0; j < numSamples; ++j)
            outSamples[j] = (static_cast<T> (1) - mix[j]) * drySamples[j] + mix[j] * wetSamples[j];
    }
}

template <typename T>
void PercentArg<T>::blendConstant (const juce::dsp::AudioBlock<const T>& wet,
                                   const juce::dsp::AudioBlock<const T>& dry,
                                   const juce::dsp::AudioBlock<T>& output,
                                   int channels, int numSamples, T mix)
{
    if (mix >= static_cast<T> (1))
    {
        output.copyFrom (wet);
        return;
    }

    if (! (mix > static_cast<T> (0)))
    {
        output.copyFrom (dry);
        return;
    }

    const T dryGain = static_cast<T> (1) - mix;

    for (int c = 0; c < channels; ++c)
    {
        const T* wetSamples = wet.getChannelPointer (static_cast<size_t> (c));
        const T* drySamples = dry.getChannelPointer (static_cast<size_t> (c));
        T* outSamples = output.getChannelPointer (static_cast<size_t> (c));

        for (int j = 0; j < numSamples; ++j)
            outSamples[j] = drySamples[j] * dryGain + wetSamples[j] * mix;
    }
}

} // namespace juce::kmor_dsp
