// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileRender.h"

#include "AudioFiles.h"
#include "OutputAudioFile.h"

namespace nightwell
{
// Joins an input file, a processor and an output file into one render. A successful open must come
// before render, which takes channel count, rate and length from the input and lets
// OfflineRender::stream pull pieces from it and push the results into the output. Errors from
// either side come back through the one error string.
bool FileRender::open (juce::AudioProcessor& processorToUse, const juce::File& inputFile, juce::String& error)
{
    // Cleared first, so that a failed open does not leave the processor of an earlier one in
    // place.
    processor = nullptr;

    if (! input.open (inputFile, error))
        return false;

    if (! OfflineRender::setChannelLayout (processorToUse, input.getNumChannels()))
    {
        error = "the plug-in refused a layout of " + juce::String (input.getNumChannels()) + " channels";
        return false;
    }

    processor = &processorToUse;
    return true;
}

bool FileRender::render (const juce::File& outputFile,
                         int blockSize,
                         juce::int64 tailSamples,
                         const OfflineRender::Progress& progress,
                         const std::function<bool()>& stopRequested,
                         juce::String& error)
{
    jassert (processor != nullptr);

    const auto numChannels = input.getNumChannels();
    const auto totalLength = input.getLengthInSamples() + juce::jmax<juce::int64> (0, tailSamples);
    const auto longest = AudioFiles::longestFile (outputFile, numChannels);

    // Checked before the output is opened, so an overlong render fails at once instead of after
    // the work is done.
    if (totalLength > longest)
    {
        error = "cannot write " + outputFile.getFullPathName() + ": the input and its tail come to "
              + juce::String (totalLength) + " sample frames, more than this format holds ("
              + juce::String (longest) + "); write a .wav file instead";
        return false;
    }

    OutputAudioFile output;
    if (! output.open (outputFile, input.getSampleRate(), numChannels, error))
        return false;

    const auto completed = OfflineRender::stream (
        *processor, numChannels, input.getSampleRate(), blockSize, input.getLengthInSamples(), tailSamples,
        [this, &error] (juce::AudioBuffer<float>& piece, int numSamples) { return input.readNext (piece, numSamples, error); },
        [&] (const juce::AudioBuffer<float>& piece, int numSamples) {
            // Asked once per piece, before it is written; returning false ends the stream.
            if (stopRequested && stopRequested())
            {
                error = "interrupted; " + outputFile.getFullPathName() + " was not written";
                return false;
            }
            return output.write (piece, numSamples, error);
        },
        progress);

    // Commit runs only after a full render. Otherwise output goes out of scope uncommitted, which
    // discards the temporary file.
    return completed && output.commit (error);
}
} // namespace nightwell
