namespace juce::kmor_dsp
{

void RingDelayLine::resize (int newNumChannels, int newLength)
{
    numChannels = newNumChannels;
    length = newLength;

    writeIndices.clear();
    buffers.clear();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        writeIndices.push_back (0);
        buffers.emplace_back (static_cast<size_t> (length), 0.0f);
    }
}

void RingDelayLine::clear() noexcept
{
    for (auto& buffer : buffers)
        std::fill (buffer.begin(), buffer.end(), 0.0f);

    std::fill (writeIndices.begin(), writeIndices.end(), 0);
}

float RingDelayLine::read (int channel, float offset) const noexcept
{
    const auto& buffer = buffers[static_cast<size_t> (channel)];
    const int writeIndex = writeIndices[static_cast<size_t> (channel)];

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

        return buffer[static_cast<size_t> (index)];
    }

    const int k = std::min (length, n + 1);

    int older = writeIndex - k;

    if (older < 0)
        older += length;

    int newer = older + 1;

    if (newer == length)
        newer = 0;

    return (1.0f - fraction) * buffer[static_cast<size_t> (newer)]
         + fraction * buffer[static_cast<size_t> (older)];
}

} // namespace juce::kmor_dsp
