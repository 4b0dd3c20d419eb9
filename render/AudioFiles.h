// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace nightwell
{
/** The audio files the renderer writes: WAV, AIFF and FLAC, chosen by the
    file's extension. InputAudioFile reads them and OutputAudioFile writes them
    in pieces. All functions run on the calling thread and touch nothing but
    the files named. */
struct AudioFiles
{
    /** Writes a whole file in the format its extension names (32-bit float WAV
        for ".wav", 24-bit for ".aif"/".aiff" and ".flac"), through an
        OutputAudioFile: the target is replaced only when the file is complete,
        so a failure never leaves a partial file behind and leaves an existing
        target as it was. On failure returns false and says why in error. */
    static bool write (const juce::File& file, const juce::AudioBuffer<float>& samples,
                       double sampleRate, juce::String& error);

    /** True when the file's extension names a format the renderer writes. */
    static bool canWrite (const juce::File& file);

    /** The most sample frames a file of this format can hold with
        numChannels channels; 0 for an unknown extension. */
    static juce::int64 longestFile (const juce::File& file, int numChannels);

    /** Checks, without creating anything, that file could be created or
        replaced: its folder exists and is writable and file is not a folder.
        On failure returns false and says why in error. */
    static bool canCreate (const juce::File& file, juce::String& error);

    /** A writer for the format file's extension names, writing to stream,
        which it takes over when it succeeds; null when the extension is
        unknown or the format cannot take the rate or channel count. */
    static std::unique_ptr<juce::AudioFormatWriter> createWriterFor (const juce::File& file,
                                                                     std::unique_ptr<juce::OutputStream>& stream,
                                                                     double sampleRate,
                                                                     int numChannels);
};
} // namespace nightwell
