// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <atomic>
#include <vector>

namespace juce::kmor_dsp
{

/** A smoothed control value of the effect engine.

    Requests set a raw value (a percentage, milliseconds, a threshold setting)
    from any thread; the value moves there along a linear ramp of 75 ms in raw
    units. Once per block the audio thread draws the converted value for every
    sample of the block. The audio thread never waits: when the argument is busy
    it reads the last published value for the whole block.

    Two flag locks guard the state: `lock` guards the ramp, `blockLock` guards
    the storage of the block's values while the audio thread reads them.
    Waiting threads sleep 1 ms between tries; the audio thread tries once.

    valuesPerSample is the number of values the argument delivers per sample;
    every argument of the engine is a single value, so only 1 is supported.

    There is deliberately no virtual destructor: arguments are members of their
    engine and are never deleted through a pointer to this base.
*/
template <typename T, int valuesPerSample>
class FloatArg_v2
{
public:
    static_assert (valuesPerSample == 1, "arguments deliver one value per sample");

    /** Builds an idle argument at initial (published unconverted), with the ramp
        length for 44100 Hz. Constructing thread. */
    explicit FloatArg_v2 (T initial)
    {
        ramp.jumpTo (initial);
        ramp.reset (44100.0f, rampDurationSeconds);
        publishedValue.store (initial);
    }

    ~FloatArg_v2() = default;

    FloatArg_v2 (const FloatArg_v2&) = delete;
    FloatArg_v2& operator= (const FloatArg_v2&) = delete;

    /** Maps a raw value to the value the engine uses. Any thread. */
    virtual T convert (T raw) const { return raw; }

    /** Takes over the sample rate for the ramp length and ends a running ramp at
        its target, publishing the converted target. Preparing thread (the engine's
        reset, under the engine's lock); waits while a request holds the argument.
    */
    void prepare (double newSampleRate)
    {
        acquire (lock, lockRetryMs);
        prepareWithLockHeld (newSampleRate);
        lock.store (false, std::memory_order_release);
    }

    /** prepare for the audio thread, which must never wait: tries the lock once
        and, when a request holds it, leaves everything as it is (a running ramp
        simply goes on) and returns false. The engine's resets from the bypass
        path run on the audio thread.
    */
    bool tryPrepare (double newSampleRate)
    {
        if (lock.exchange (true, std::memory_order_acquire))
            return false;

        prepareWithLockHeld (newSampleRate);
        lock.store (false, std::memory_order_release);
        return true;
    }

    /** Makes room for the values of a block of up to maximumBlockSize samples, so
        that prepareBlock does not allocate. Preparing thread, under the engine's lock.
    */
    void reserve (int maximumBlockSize)
    {
        acquire (blockLock, blockLockRetryMs);
        blockValues.reserve (static_cast<size_t> (std::max (maximumBlockSize, 0)));
        blockLock.store (false, std::memory_order_release);
    }

    /** Computes the values of the next numSamples samples, advancing a running
        ramp. Returns false, leaving the block to read the published value, when
        numSamples is not positive or the argument is busy. Audio thread, block start;
        never waits.
    */
    bool prepareBlock (int numSamples)
    {
        if (numSamples <= 0)
            return false;

        if (lock.exchange (true, std::memory_order_acquire))
            return false;

        if (blockLock.exchange (true, std::memory_order_acquire))
        {
            lock.store (false, std::memory_order_release);
            return false;
        }

        blockActive = true;
        blockValues.clear();

        for (int i = 0; i < numSamples && ramp.isRamping(); ++i)
        {
            ramp.advance();
            blockValues.push_back (convert (ramp.current));
        }

        if (! blockValues.empty())
        {
            publishedValue.store (blockValues.back());
            lastIndex = static_cast<int> (blockValues.size()) - 1;
        }
        else
        {
            blockValues.push_back (publishedValue.load());
            lastIndex = 0;
        }

        publishMotion();
        lock.store (false, std::memory_order_release);
        return true;
    }

    /** Whether a block prepared now would deliver one value throughout without
        moving the argument: no ramp runs. If so, value receives that value, the
        published one. A request on another thread that has not finished yet
        counts as arriving after the block. Audio thread, outside a block;
        never waits, takes no lock.
    */
    bool readHeldValue (T& value) const noexcept
    {
        if (moving.load (std::memory_order_acquire))
            return false;

        value = publishedValue.load();
        return true;
    }

    /** The converted value at sampleIndex of the current block; samples past the
        ramp's last step read that step's value. Outside a block, the published
        value. Audio thread.
    */
    T getValue (int sampleIndex) const noexcept
    {
        if (blockActive)
            return blockValues[static_cast<size_t> (std::min (sampleIndex, lastIndex))];

        return publishedValue.load();
    }

    /** The first sample index of the current block from which on getValue no
        longer changes: 0 for an argument at rest. Audio thread, inside a block. */
    int getSettledIndex() const noexcept { return blockActive ? lastIndex : 0; }

    /** Ends the block that prepareBlock began. Audio thread, block end. */
    void releaseBlock() noexcept
    {
        if (blockActive)
        {
            blockLock.store (false, std::memory_order_release);
            blockActive = false;
        }
    }

    /** Requests a new raw value, reached by a ramp from the present value. Returns
        false (and changes nothing) when raw is already the target or is NaN.
        Any thread; waits while another thread holds the argument.
    */
    bool setTarget (T raw)
    {
        acquire (lock, lockRetryMs);

        if (! (raw < ramp.target || raw > ramp.target))
        {
            lock.store (false, std::memory_order_release);
            return false;
        }

        ramp.rampTo (raw);
        publishMotion();
        lock.store (false, std::memory_order_release);
        return true;
    }

    /** Sets the raw value at once, without a ramp and without locking.
        Constructing thread, before audio processing starts.
    */
    void setImmediately (T raw)
    {
        ramp.jumpTo (raw);
        publishedValue.store (convert (raw));
        publishMotion();
    }

protected:
    /** Called by prepare, with the lock held, after the new sample rate is taken over. */
    virtual void onPrepared() {}

    void prepareWithLockHeld (double newSampleRate)
    {
        // A ramp requested before the host prepared ends here at its target; the
        // target is what the engine must hear from now on, so it is published
        // rather than the last value an earlier block happened to draw.
        if (ramp.reset (static_cast<float> (newSampleRate), rampDurationSeconds))
            publishedValue.store (convert (ramp.target));

        onPrepared();
        publishMotion();
    }

    /** Tells readHeldValue whether a ramp runs; after every change to the
        ramp, with the lock held (or before any other thread can reach the
        argument). */
    void publishMotion() noexcept { moving.store (ramp.isRamping(), std::memory_order_release); }

    /** Takes a flag lock, sleeping retryMs between tries while another thread holds it. */
    static void acquire (std::atomic<bool>& flag, int retryMs)
    {
        while (flag.exchange (true, std::memory_order_acquire))
            juce::Thread::sleep (retryMs);
    }

    static constexpr float rampDurationSeconds = 0.075f;

    std::atomic<bool> lock { false };
    int lockRetryMs = 1;
    bool blockActive = false;
    LinearRamp ramp;
    std::atomic<T> publishedValue { T() };
    // ramp.isRamping() as of the last change, readable without the lock.
    std::atomic<bool> moving { false };
    std::atomic<bool> blockLock { false };
    int blockLockRetryMs = 1;
    std::vector<T> blockValues;
    int lastIndex = 0;
};

} // namespace juce::kmor_dsp
