// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace nightwell
{
class WatchedInputStream;

/** A WAV, AIFF or FLAC file read from start to end in pieces, so that memory
    does not grow with the file. Everything its header claims is checked
    against what the renderer supports and against the bytes the file holds
    before any of it is used; the audio must be there in full. */
class InputAudioFile
{
public:
    InputAudioFile();
    ~InputAudioFile();

    /** The sample rates hosts run at. */
    static constexpr double lowestSampleRate = 8000.0;
    static constexpr double highestSampleRate = 768000.0;

    /** Opens a mono or stereo file at a host's sample rate; on failure returns
        false and says why in error. Reads the header only. */
    bool open (const juce::File& file, juce::String& error);

    int getNumChannels() const noexcept;
    double getSampleRate() const noexcept;
    juce::int64 getLengthInSamples() const noexcept;

    /** Reads the next numSamples sample frames into the start of buffer, which
        has getNumChannels() channels. Returns false, saying why in error, when
        the file does not hold them (it is truncated or damaged). */
    bool readNext (juce::AudioBuffer<float>& buffer, int numSamples, juce::String& error);

private:
    bool checkReader (juce::String& error) const;

    juce::File file;
    std::unique_ptr<juce::AudioFormatReader> reader;
    WatchedInputStream* stream = nullptr; // owned by the reader
    bool compressed = false;
    juce::int64 nextSample = 0;

    JUCE_DECLARE_NON_COPYABLE (InputAudioFile)
};
} // namespace nightwell
