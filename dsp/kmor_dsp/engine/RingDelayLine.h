// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace juce::kmor_dsp
{

/** Multichannel circular sample store of the effect engine.

    Each channel has its own buffer and write position; all channels share one
    length. Reads count offsets back from the write position: offset 1 is the
    sample written last. Every read stays inside the buffer, whatever the offset.
*/
class RingDelayLine
{
    /** Where a read lands. A whole offset reads the one sample at newer (and
        fraction is 0); a fractional one weighs newer by 1 - fraction and older
        by fraction. */
    struct ReadPosition
    {
        int newer;
        int older;
        float fraction;
    };

public:
    /** Allocates newNumChannels silent buffers of newLength samples, writing at
        index 0; the previous contents are lost. Allocates: preparing thread only.
    */
    void resize (int newNumChannels, int newLength);

    /** Silences every channel and sets every write position to 0, keeping the
        storage: the same result as resize with the present sizes, without
        allocating. Any thread holding the engine's lock, the audio thread included.
    */
    void clear() noexcept;

    /** Stores sample at the channel's write position and moves it on by one,
        wrapping at the end. Audio thread. */
    void write (int channel, float sample) noexcept
    {
        auto& index = writeIndices[static_cast<size_t> (channel)];
        buffers[static_cast<size_t> (channel)][static_cast<size_t> (index)] = sample;

        if (++index == length)
            index = 0;
    }

    /** Moves every channel's write position on as numSamples writes would,
        without writing: for a line that holds only the value those writes
        would store, the result is the same. Audio thread. */
    void skipWrites (int numSamples) noexcept
    {
        if (length <= 0 || numSamples <= 0)
            return;

        const int step = numSamples % length;

        for (auto& index : writeIndices)
            index = index < length - step ? index + step : index - (length - step);
    }

    /** The channel's signal offset samples back from the write position,
        interpolated linearly between neighbouring samples for a fractional offset
        (weight = fraction on the older sample). Offsets beyond the stored history
        read the oldest samples, negative or NaN offsets read as 0. Audio thread.
    */
    float read (int channel, float offset) const noexcept
    {
        const auto& buffer = buffers[static_cast<size_t> (channel)];
        const auto position = locate (writeIndices[static_cast<size_t> (channel)], offset);

        if (position.fraction == 0.0f)
            return buffer[static_cast<size_t> (position.newer)];

        return (1.0f - position.fraction) * buffer[static_cast<size_t> (position.newer)]
             + position.fraction * buffer[static_cast<size_t> (position.older)];
    }

    /** True when the Lanes::size channels from firstChannel on write at the
        same position, so that they can be written and read together. They always
        do unless a block left some of them out. Audio thread. */
    template <typename Lanes>
    bool inStep (int firstChannel) const noexcept
    {
        const auto first = static_cast<size_t> (firstChannel);

        for (size_t i = 1; i < static_cast<size_t> (Lanes::size); ++i)
            if (writeIndices[first + i] != writeIndices[first])
                return false;

        return true;
    }

    /** The delay lines of Lanes::size channels in step (see inStep), written
        and read together, one channel per lane, with exactly write's and read's
        results in each lane. A view lives for one block of the audio thread and
        hands its write position back to the line when it ends; the line must
        not be used otherwise meanwhile.
    */
    template <typename Lanes>
    class LaneView;

    /** Number of channels. Any thread holding the engine's lock. */
    int getNumChannels() const noexcept { return numChannels; }

    /** Samples per channel buffer. Any thread holding the engine's lock. */
    int getLength() const noexcept { return length; }

    /** The index the channel's next sample goes to. Any thread holding the engine's lock. */
    int getWriteIndex (int channel) const noexcept { return writeIndices[static_cast<size_t> (channel)]; }

    /** How many reads so far asked for an offset outside the stored history and
        were kept inside it. The engine never does in normal operation, so this
        tells when something went wrong. Any thread holding the engine's lock.
    */
    std::uint64_t getNumClampedReads() const noexcept { return numClampedReads; }

private:
    ReadPosition locate (int writeIndex, float offset) const noexcept
    {
        // Offsets are non-negative by contract; anything else reads as offset 0 so
        // that no index can leave the buffer.
        if (! (offset >= 0.0f))
        {
            ++numClampedReads;
            offset = 0.0f;
        }

        const float whole = std::floor (offset);
        const float fraction = offset - whole;

        // A whole part beyond the buffer length reads the oldest sample, as the
        // fractional read below does for any offset past the history; this also
        // keeps the integer conversion in range for huge offsets.
        int n = length;

        if (whole < static_cast<float> (length))
            n = static_cast<int> (whole);

        if (offset > static_cast<float> (length))
            ++numClampedReads;

        if (fraction == 0.0f)
        {
            int index = writeIndex - n;

            if (index < 0)
                index += length;

            return { index, index, fraction };
        }

        const int k = std::min (length, n + 1);

        int older = writeIndex - k;

        if (older < 0)
            older += length;

        int newer = older + 1;

        if (newer == length)
            newer = 0;

        return { newer, older, fraction };
    }

    /** Per lane, read's result from the two samples and the weight: the newer
        sample alone for a whole offset, otherwise the weighted sum in read's order. */
    template <typename Lanes>
    static Lanes interpolate (Lanes newer, Lanes older, Lanes fraction) noexcept
    {
        const auto blended = (Lanes (1.0f) - fraction) * newer + fraction * older;
        return select (fraction == Lanes (0.0f), newer, blended);
    }

    std::vector<std::vector<float>> buffers;
    std::vector<int> writeIndices;
    int numChannels = 0;
    int length = 0;
    mutable std::uint64_t numClampedReads = 0;
};

} // namespace juce::kmor_dsp
