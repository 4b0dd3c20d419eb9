// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RingDelayLine.h"

#include <cstddef>

namespace juce::kmor_dsp
{

/** Several channels of a RingDelayLine in lanes; see its declaration there. */
template <typename Lanes>
class RingDelayLine::LaneView
{
public:
    LaneView (RingDelayLine& lineToUse, int firstChannelToUse) noexcept
        : line (lineToUse),
          firstChannel (static_cast<size_t> (firstChannelToUse)),
          length (lineToUse.length),
          writeIndex (lineToUse.writeIndices[firstChannel])
    {
        for (size_t i = 0; i < numLanes; ++i)
            data[i] = line.buffers[firstChannel + i].data();
    }

    ~LaneView()
    {
        for (size_t i = 0; i < numLanes; ++i)
            line.writeIndices[firstChannel + i] = writeIndex;
    }

    LaneView (const LaneView&) = delete;
    LaneView& operator= (const LaneView&) = delete;

    void write (Lanes samples) noexcept
    {
        float values[numLanes];
        samples.toArray (values);

        for (size_t i = 0; i < numLanes; ++i)
            data[i][writeIndex] = values[i];

        if (++writeIndex == length)
            writeIndex = 0;
    }

    /** Each lane at its own offset. */
    Lanes read (Lanes offsets) const noexcept
    {
        float newer[numLanes], older[numLanes];
        int wholeParts[numLanes];
        const auto whole = offsets.truncate (wholeParts);

        // Inside the history, 0 <= offset < length, every whole part is below
        // the length (NaN and huge offsets convert to INT_MIN, which fails the
        // unsigned comparison, and so do negative ones); -0 takes the long
        // way, which reads it as 0 all the same.
        bool inHistory = ! offsets.anySignBit();

        for (size_t i = 0; i < numLanes; ++i)
            inHistory = inHistory && static_cast<unsigned> (wholeParts[i]) < static_cast<unsigned> (length);

        if (inHistory)
        {
            // The normal case: the same two indices as locate finds, the short
            // way (see locateInHistory), for all lanes at once.
            const auto fraction = offsets - whole;
            int newerIndices[numLanes];

            for (size_t i = 0; i < numLanes; ++i)
            {
                newerIndices[i] = wrap (writeIndex - wholeParts[i]);
                newer[i] = data[i][newerIndices[i]];
            }

            // Whole offsets in every lane, as with a whole-sample delay, need
            // no blend; this depends on the settings, so it predicts well.
            if ((fraction == Lanes (0.0f)).all())
                return Lanes::fromArray (newer);

            for (size_t i = 0; i < numLanes; ++i)
                older[i] = data[i][wrap (newerIndices[i] - 1)];

            return interpolate (Lanes::fromArray (newer), Lanes::fromArray (older), fraction);
        }

        float offsetValues[numLanes], fraction[numLanes];
        offsets.toArray (offsetValues);

        for (size_t i = 0; i < numLanes; ++i)
        {
            const auto position = line.locate (writeIndex, offsetValues[i]);
            newer[i] = data[i][position.newer];
            older[i] = data[i][position.older];
            fraction[i] = position.fraction;
        }

        return interpolate (Lanes::fromArray (newer), Lanes::fromArray (older), Lanes::fromArray (fraction));
    }

    /** Each lane at its own offset and at nextOffsets, with exactly read's
        results for both. The engine's targets are consecutive samples, one
        newer for nextOffsets = offsets - 1, which then come from neighbouring
        indices without a second address computation. */
    void readConsecutive (Lanes offsets, Lanes nextOffsets, Lanes& atOffsets, Lanes& atNextOffsets) const noexcept
    {
        int wholeParts[numLanes];
        const auto whole = offsets.truncate (wholeParts);

        // Whole offsets from 1 to length - 1, each with its next offset exactly
        // one less (offsets - nextOffsets is exact this close together), read
        // the samples at the two neighbouring indices; anything else goes the
        // general way.
        bool neighbours = ! offsets.anySignBit() && ((offsets - whole) == Lanes (0.0f)).all()
                       && ((offsets - nextOffsets) == Lanes (1.0f)).all();

        for (size_t i = 0; i < numLanes; ++i)
            neighbours = neighbours && static_cast<unsigned> (wholeParts[i] - 1) < static_cast<unsigned> (length - 1);

        if (! neighbours)
        {
            atOffsets = read (offsets);
            atNextOffsets = read (nextOffsets);
            return;
        }

        float at[numLanes], atNext[numLanes];

        for (size_t i = 0; i < numLanes; ++i)
        {
            const int index = wrap (writeIndex - wholeParts[i]);
            const int nextIndex = index + 1 == length ? 0 : index + 1;
            at[i] = data[i][index];
            atNext[i] = data[i][nextIndex];
        }

        atOffsets = Lanes::fromArray (at);
        atNextOffsets = Lanes::fromArray (atNext);
    }

    /** Where a read at an offset the same for all lanes lands, found once for
        as long as the offset stays. */
    struct Tap
    {
        float offset;
        bool inHistory;
        int whole;
        float fraction;
    };

    Tap findTap (float offset) const noexcept
    {
        const bool inHistory = offset >= 0.0f && offset < static_cast<float> (length);
        const int whole = inHistory ? static_cast<int> (offset) : 0;
        return { offset, inHistory, whole, inHistory ? offset - static_cast<float> (whole) : 0.0f };
    }

    /** readAt (tap.offset), from the position found before. */
    Lanes readTap (const Tap& tap) const noexcept
    {
        if (! tap.inHistory)
            return readAt (tap.offset);

        // locateInHistory's indices.
        const int newerIndex = wrap (writeIndex - tap.whole);
        float newer[numLanes], older[numLanes];

        for (size_t i = 0; i < numLanes; ++i)
            newer[i] = data[i][newerIndex];

        if (tap.fraction == 0.0f)
            return Lanes::fromArray (newer);

        const int olderIndex = wrap (newerIndex - 1);

        for (size_t i = 0; i < numLanes; ++i)
            older[i] = data[i][olderIndex];

        return interpolate (Lanes::fromArray (newer), Lanes::fromArray (older), Lanes (tap.fraction));
    }

    /** All lanes at the same offset. */
    Lanes readAt (float offset) const noexcept
    {
        const auto position = (offset >= 0.0f && offset < static_cast<float> (length)) ? locateInHistory (offset)
                                                                                       : line.locate (writeIndex, offset);
        float newer[numLanes], older[numLanes];

        for (size_t i = 0; i < numLanes; ++i)
            newer[i] = data[i][position.newer];

        // The offset is the same for all lanes (and usually for a whole
        // block), so this branch is well predicted.
        if (position.fraction == 0.0f)
            return Lanes::fromArray (newer);

        for (size_t i = 0; i < numLanes; ++i)
            older[i] = data[i][position.older];

        return interpolate (Lanes::fromArray (newer), Lanes::fromArray (older), Lanes (position.fraction));
    }

private:
    static constexpr auto numLanes = static_cast<size_t> (Lanes::size);

    /** locate for 0 <= offset < length, without its branches: there the whole
        part is the truncation, the older neighbour is always the one just
        before the newer (whole offsets read only the newer), and neither
        index needs more than one wrap. */
    ReadPosition locateInHistory (float offset) const noexcept
    {
        const int n = static_cast<int> (offset);
        const int newer = wrap (writeIndex - n);
        return { newer, wrap (newer - 1), offset - static_cast<float> (n) };
    }

    int wrap (int index) const noexcept { return index < 0 ? index + length : index; }

    RingDelayLine& line;
    const size_t firstChannel;
    const int length;
    int writeIndex;
    float* data[numLanes];
};

} // namespace juce::kmor_dsp
