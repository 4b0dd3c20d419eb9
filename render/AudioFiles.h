#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace nightwell
{
/** Reading and writing the audio files the renderer accepts: WAV, AIFF and FLAC.
    All functions run on the calling thread and touch nothing but the files named. */
struct AudioFiles
{
    struct Audio
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    /** Reads a whole mono or stereo file; on failure returns false and says why in error. */
    static bool read (const juce::File& file, Audio& audio, juce::String& error);

    /** Writes a file in the format its extension names (32-bit float WAV for
        ".wav", 24-bit for ".aif"/".aiff" and ".flac"). The data goes to a
        hidden temporary file beside the target first and replaces the target
        only when complete, so a failure never leaves a partial file behind and
        leaves an existing target as it was. */
    static bool write (const juce::File& file, const juce::AudioBuffer<float>& samples,
                       double sampleRate, juce::String& error);

    /** True when write knows the file's extension. */
    static bool canWrite (const juce::File& file);

    /** Checks, without creating anything, that file could be created or
        replaced: its folder exists and is writable and file is not a folder.
        On failure returns false and says why in error. */
    static bool canCreate (const juce::File& file, juce::String& error);
};
} // namespace nightwell
