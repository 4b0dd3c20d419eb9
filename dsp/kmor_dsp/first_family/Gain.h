// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_dsp
{

/** The output gain stage: scales a block in place by a smoothed decibel amount
    (-24 to +24 dB, default 0 dB).

    No virtual destructor: held by value by its owner.
*/
template <typename T>
class Gain final : public Processor<T>
{
public:
    /** Builds gainArg with the range -24 to +24 dB, default 0 dB, and the given
        display name and unit. Called on the thread that builds the owner. */
    Gain (juce::String name, juce::String unit);

    /** Number of per-sample gains prepare made room for. Any thread that does not
        race with prepare. */
    size_t getGainBufferSize() const noexcept { return gainBuffer.size(); }

    /** The gain amount. The owner sets it from any thread (setValue takes only the
        argument's lock); the audio thread only ever tries that lock. */
    GainArg_dB<T> gainArg;

private:
    /** Audio thread, unit lock held: multiplies the block by the smoothed gain. */
    void processImpl (const juce::dsp::AudioBlock<const T>& input,
                      juce::dsp::AudioBlock<T>& output) override;

    /** Host's prepare thread, unit lock held: sizes gainBuffer (allocates). */
    void prepareImpl (const juce::dsp::ProcessSpec& spec) override;

    /** Unit lock held, any thread: ends gainArg's ramp at its target. */
    void resetImpl() override;

    /** One piece no longer than gainBuffer: draw its gains, then scale. */
    void processPiece (const juce::dsp::AudioBlock<const T>& input,
                       const juce::dsp::AudioBlock<T>& output,
                       int numSamples);

    /** Copies input to output, then multiplies every output sample by gain, even
        when gain is 1 (the multiply also flushes denormals when the caller runs
        with flush-to-zero). */
    static void applyConstantGain (const juce::dsp::AudioBlock<const T>& input,
                                   const juce::dsp::AudioBlock<T>& output,
                                   T gain);

    std::vector<T> gainBuffer;
};

//==============================================================================
template <typename T>
Gain<T>::Gain (juce::String name, juce::String unit)
    : gainArg (static_cast<T> (-24), static_cast<T> (24), static_cast<T> (0), std::move (name), std::move (unit))
{
}

template <typename T>
void Gain<T>::prepareImpl (const juce::dsp::ProcessSpec& spec)
{
    // A size beyond the int range reads as negative and leaves the buffer empty.
    const auto maximumBlockSize = static_cast<int> (spec.maximumBlockSize);
    gainBuffer.resize (static_cast<size_t> (std::max (0, maximumBlockSize)));
    gainBuffer.shrink_to_fit();
}

template <typename T>
void Gain<T>::resetImpl()
{
    gainArg.reset (static_cast<double> (this->sampleRate));
}

template <typename T>
void Gain<T>::processImpl (const juce::dsp::AudioBlock<const T>& input,
                           juce::dsp::AudioBlock<T>& output)
{
    // Reached only through a replacing context, where input and output are one block.
    jassert (input.getNumChannels() >= output.getNumChannels()
             && input.getNumSamples() >= output.getNumSamples());

    const auto numSamples = static_cast<int> (output.getNumSamples());
    const auto capacity = static_cast<int> (gainBuffer.size());

    // Never prepared: no room for per-sample gains, so the block runs at the last
    // converted gain and the ramp waits.
    if (capacity <= 0)
    {
        applyConstantGain (input, output, gainArg.convertedValue.load());
        return;
    }

    if (numSamples <= capacity)
    {
        processPiece (input, output, numSamples);
        return;
    }

    // Longer than prepared: consecutive pieces that fit the buffer, each drawing
    // its own gains, so the ramp still advances by the block's length.
    for (int start = 0; start < numSamples; start += capacity)
    {
        const auto offset = static_cast<size_t> (start);
        const auto length = static_cast<size_t> (std::min (capacity, numSamples - start));

        processPiece (input.getSubBlock (offset, length),
                      output.getSubBlock (offset, length),
                      static_cast<int> (length));
    }
}

template <typename T>
void Gain<T>::processPiece (const juce::dsp::AudioBlock<const T>& input,
                            const juce::dsp::AudioBlock<T>& output,
                            int numSamples)
{
    bool constant = true;

    {
        const juce::SpinLock::ScopedTryLockType tryHold (gainArg.lock);

        if (tryHold.isLocked())
            constant = gainArg.fillValues (gainBuffer, numSamples);
        else
            gainBuffer[0] = gainArg.convertedValue.load();
    }

    if (constant)
    {
        applyConstantGain (input, output, gainBuffer[0]);
        return;
    }

    const T* gains = gainBuffer.data();

    for (size_t c = 0; c < output.getNumChannels(); ++c)
    {
        const T* inSamples = input.getChannelPointer (c);
        T* outSamples = output.getChannelPointer (c);

        for (int j = 0; j < numSamples; ++j)
            outSamples[j] = gains[j] * inSamples[j];
    }
}

template <typename T>
void Gain<T>::applyConstantGain (const juce::dsp::AudioBlock<const T>& input,
                                 const juce::dsp::AudioBlock<T>& output,
                                 T gain)
{
    output.copyFrom (input);
    output.multiplyBy (gain);
}

} // namespace juce::kmor_dsp
