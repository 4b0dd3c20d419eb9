#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace nightwell
{
/** Reading and writing the audio files the renderer accepts: WAV, AIFF and FLAC. */
struct AudioFiles
{
    struct Audio
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    /** Reads a whole file; on failure returns false and says why in error. */
    static bool read (const juce::File& file, Audio& audio, juce::String& error);

    /** Writes a file in the format its extension names (32-bit float WAV for
        ".wav", 24-bit for ".aif"/".aiff" and ".flac"). The data goes to a
        temporary file beside the target first, so a failure never leaves a
        partial file at the target. */
    static bool write (const juce::File& file, const juce::AudioBuffer<float>& samples,
                       double sampleRate, juce::String& error);

    /** True when write knows the file's extension. */
    static bool canWrite (const juce::File& file);
};
} // namespace nightwell
