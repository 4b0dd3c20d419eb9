// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace juce::kmor_dsp
{

/** The note-division names a tempo-synced delay can take ("1/32" to "6/2"),
    built once and shared. Any thread. */
const std::vector<juce::String>& getDelayDivisionNames();

/** An engine argument set in milliseconds and used in samples at the sample rate
    it was last prepared with (44100 Hz before the first prepare). The engine's
    "Delay" and "Depth" controls.

    It keeps the last requested time, so that a change of sample rate takes the
    delay there at once, converted at the new rate. The tempo-sync members
    describe a delay given as a note division at a tempo; sync is never switched
    on, so the delay is always the requested time.
*/
template <typename T>
class SyncableDelayArg_v2 : public FloatArg_v2<T, 1>
{
public:
    /** Builds an idle argument at initialMs; until the first initialiseDelayMs or
        prepare it publishes the unconverted milliseconds. Constructing thread. */
    explicit SyncableDelayArg_v2 (T initialMs)
        : FloatArg_v2<T, 1> (initialMs),
          delayMs (initialMs),
          divisionNames (getDelayDivisionNames()),
          numDivisions (static_cast<int> (divisionNames.size()))
    {
    }

    /** Milliseconds to samples at the argument's sample rate. Any thread. */
    T convert (T raw) const override { return raw * 0.001f * this->ramp.sampleRate; }

    /** Requests a new delay time in milliseconds, reached by a ramp. A NaN or an
        unchanged time is ignored. Any thread; waits while another thread holds
        the argument.
    */
    void setDelayMs (T ms)
    {
        if (! (ms < delayMs.load() || ms > delayMs.load()))
            return;

        delayMs.exchange (ms);

        if (synced.load())
            return;

        this->acquire (this->lock, this->lockRetryMs);

        const T v = delayMs.load();

        if (v < this->ramp.target || v > this->ramp.target)
            this->ramp.rampTo (v);

        this->publishMotion();
        this->lock.store (false, std::memory_order_release);
    }

    /** Sets the delay time at once, without a ramp and without locking, and
        switches sync off. Constructing thread, before audio processing starts.
    */
    void initialiseDelayMs (T ms)
    {
        delayMs.exchange (ms);
        this->ramp.jumpTo (ms);
        this->publishedValue.store (convert (ms));
        this->publishMotion();
        synced.store (false);
    }

protected:
    /** After a change of sample rate the delay jumps to the requested time,
        converted at the new rate, without a ramp. */
    void onPrepared() override
    {
        const T v = delayMs.load();
        this->ramp.jumpTo (v);
        this->publishedValue.store (convert (v));
    }

    T tempoBpm = static_cast<T> (120);
    std::atomic<T> delayMs;
    std::atomic<bool> synced { false };
    int divisionIndex = 3;
    std::vector<juce::String> divisionNames;
    int numDivisions;
};

} // namespace juce::kmor_dsp
