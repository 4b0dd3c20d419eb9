#pragma once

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

    /** The channel's signal offset samples back from the write position,
        interpolated linearly between neighbouring samples for a fractional offset
        (weight = fraction on the older sample). Offsets beyond the stored history
        read the oldest samples, negative or NaN offsets read as 0. Audio thread.
    */
    float read (int channel, float offset) const noexcept;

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
    std::vector<std::vector<float>> buffers;
    std::vector<int> writeIndices;
    int numChannels = 0;
    int length = 0;
    mutable std::uint64_t numClampedReads = 0;
};

} // namespace juce::kmor_dsp
