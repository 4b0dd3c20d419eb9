// SPDX-License-Identifier: GPL-3.0-or-later
namespace juce::kmor_dsp
{

// Sizes and silences the channel buffers, keeping one write index per buffer, so a channel number
// selects the same entry in both vectors.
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

    // Equal positions also make inStep true again for channels that had drifted apart.
    std::fill (writeIndices.begin(), writeIndices.end(), 0);
}

} // namespace juce::kmor_dsp
