// SPDX-License-Identifier: GPL-3.0-or-later
#include "OfflineRender.h"

namespace nightwell
{
namespace
{
// About this many sample frames are read, processed and written at a time: a
// whole number of blocks, so that the blocks fall where they would if the
// whole signal were in memory.
constexpr int framesPerPiece = 1 << 16;
} // namespace

// Drives a processor through a signal of known length. The stream method is the core: it fills a
// piece from a source, processes it in place block by block and passes it to a sink, while render
// wraps it with a source and sink that copy from and to memory. The channel layout must be set
// beforehand, as neither of them does it.
bool OfflineRender::setChannelLayout (juce::AudioProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // The count is tested first, so the processor is never asked about the stereo set that any
    // count other than 1 gets above.
    return numChannels >= 1 && numChannels <= 2 && processor.setBusesLayout (layout);
}

bool OfflineRender::stream (juce::AudioProcessor& processor,
                            int numChannels,
                            double sampleRate,
                            int blockSize,
                            juce::int64 inputLength,
                            juce::int64 tailSamples,
                            const Source& source,
                            const Sink& sink,
                            const Progress& progress)
{
    jassert (blockSize > 0 && inputLength >= 0);

    const auto totalLength = inputLength + juce::jmax<juce::int64> (0, tailSamples);
    // Blocks of 512 give 128 blocks or 65536 frames, blocks of 1000 give 65000, and a block of
    // 100000 is a piece by itself.
    const auto pieceLength = blockSize * juce::jmax (1, framesPerPiece / blockSize);

    juce::AudioBuffer<float> piece (numChannels, static_cast<int> (juce::jmin<juce::int64> (pieceLength, totalLength)));
    juce::MidiBuffer midi;

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    auto completed = true;

    for (juce::int64 start = 0; start < totalLength; start += pieceLength)
    {
        const auto length = static_cast<int> (juce::jmin<juce::int64> (pieceLength, totalLength - start));
        // The input's share of this piece. With 100000 input frames, a tail of 50000 and pieces of
        // 65536, it is 65536, then 34464, then 0.
        const auto fromInput = static_cast<int> (juce::jlimit<juce::int64> (0, length, inputLength - start));

        // The piece still holds the previous output, as blocks are processed in place. Clearing it
        // makes everything after the input's share silent.
        piece.clear();
        if (fromInput > 0 && ! source (piece, fromInput))
        {
            completed = false;
            break;
        }

        for (int offset = 0; offset < length; offset += blockSize)
        {
            // The host's buffer for this block: a view into the piece.
            const auto blockLength = juce::jmin (blockSize, length - offset);
            juce::AudioBuffer<float> block (piece.getArrayOfWritePointers(), numChannels, offset, blockLength);
            processor.processBlock (block, midi);

            if (progress)
                progress (static_cast<double> (start + offset + blockLength) / static_cast<double> (totalLength));
        }

        if (! sink (piece, length))
        {
            completed = false;
            break;
        }
    }

    // Reached after a break as well, so each prepareToPlay is matched by a release. An empty
    // signal skips the loop but is still prepared and released.
    processor.releaseResources();
    return completed;
}

juce::AudioBuffer<float> OfflineRender::render (juce::AudioProcessor& processor,
                                                const juce::AudioBuffer<float>& input,
                                                double sampleRate,
                                                int blockSize,
                                                int tailSamples,
                                                const Progress& progress)
{
    const auto numChannels = input.getNumChannels();
    juce::AudioBuffer<float> output (numChannels, input.getNumSamples() + juce::jmax (0, tailSamples));
    // Positions in input and output, in frames. They are separate because output runs on through
    // the tail after the input has ended.
    int read = 0, written = 0;

    // The result can be ignored: both callbacks always return true, so nothing stops the stream
    // early.
    stream (
        processor, numChannels, sampleRate, blockSize, input.getNumSamples(), tailSamples,
        [&] (juce::AudioBuffer<float>& piece, int numSamples) {
            for (int channel = 0; channel < numChannels; ++channel)
                piece.copyFrom (channel, 0, input, channel, read, numSamples);
            read += numSamples;
            return true;
        },
        [&] (const juce::AudioBuffer<float>& piece, int numSamples) {
            for (int channel = 0; channel < numChannels; ++channel)
                output.copyFrom (channel, written, piece, channel, 0, numSamples);
            written += numSamples;
            return true;
        },
        progress);

    return output;
}
} // namespace nightwell
