// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace nightwell
{
/** An audio file written in pieces into a hidden temporary file beside its
    target, which replaces the target only when commit succeeds. Destroyed
    before that (a failure, an interruption), it deletes the temporary file and
    leaves the target as it was. The format is the one the target's extension
    names (see AudioFiles). */
class OutputAudioFile
{
public:
    OutputAudioFile();
    ~OutputAudioFile();

    /** Creates the temporary file and the writer; on failure returns false
        and says why in error. */
    bool open (const juce::File& target, double sampleRate, int numChannels, juce::String& error);

    /** Appends the first numSamples sample frames of samples. */
    bool write (const juce::AudioBuffer<float>& samples, int numSamples, juce::String& error);

    /** Completes the file and moves it into the target's place. */
    bool commit (juce::String& error);

private:
    juce::File target;

    // Destroyed in reverse order: the writer completes the file while the
    // stream is still open, and the file is closed before it is deleted.
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::FileOutputStream> stream;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    JUCE_DECLARE_NON_COPYABLE (OutputAudioFile)
};
} // namespace nightwell
