// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce::kmor_dsp
{

/** Base of every DSP unit: keeps the unit's sample rate and a spin lock, and
    gives the owner three non-virtual entry points that take the lock and call
    the unit's hooks.

    There is deliberately no virtual destructor: units are members of their
    owner and are never deleted through a pointer to this base.
*/
template <typename T>
class Processor
{
public:
    Processor() = default;

    /** Stores the sample rate, then runs prepareImpl and resetImpl under the lock.
        Called from the host's prepare step (message or host thread); the audio
        thread waits on the lock meanwhile.
    */
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        sampleRate = static_cast<T> (spec.sampleRate);
        prepareImpl (spec);
        resetImpl();
    }

    /** Runs resetImpl under the lock. Any thread, the audio thread included. */
    void reset()
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        resetImpl();
    }

    /** Audio thread. A bypassed context copies input to output; an empty block
        (no samples or no channels on either side) takes no lock and calls no hook.
        The context replaces its block or writes a separate one
        (juce::dsp::ProcessContextReplacing or ProcessContextNonReplacing), which
        spares the owner a copy of the input.
    */
    template <typename ProcessContext>
    void process (const ProcessContext& context)
    {
        const auto& input = context.getInputBlock();
        auto& output = context.getOutputBlock();

        if (context.isBypassed)
        {
            output.copyFrom (input);
            return;
        }

        if (static_cast<int> (input.getNumSamples()) > 0
            && static_cast<int> (output.getNumSamples()) > 0
            && static_cast<int> (input.getNumChannels()) > 0
            && static_cast<int> (output.getNumChannels()) > 0)
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            processImpl (input, output);
        }
    }

protected:
    ~Processor() = default;

    /** Runs with the lock held and with non-empty blocks; input and output may
        view the same memory. */
    virtual void processImpl (const juce::dsp::AudioBlock<const T>& input,
                              juce::dsp::AudioBlock<T>& output) = 0;

    /** Runs with the lock held and is always followed by resetImpl in the same hold. */
    virtual void prepareImpl (const juce::dsp::ProcessSpec& spec) = 0;

    /** Runs with the lock held; may run on the audio thread, so it must not allocate
        once the unit has been prepared. */
    virtual void resetImpl() = 0;

    T sampleRate { static_cast<T> (44100) };
    juce::SpinLock lock;
};

} // namespace juce::kmor_dsp
