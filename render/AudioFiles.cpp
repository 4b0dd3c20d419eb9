// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioFiles.h"

#include "FrameworkDifferences.h"
#include "OutputAudioFile.h"

#include <limits>

namespace nightwell
{
namespace
{
// Maps a file's extension to an audio format and sample encoding, and builds the writers, limits
// and checks that depend on that choice. outputKindFor makes the choice for canWrite, longestFile
// and createWriterFor, so the three agree on which extensions are known; a null format means an
// unknown one. Writing a whole file goes through OutputAudioFile instead, and canCreate looks only
// at the file system, never at the extension. No state is kept between calls.
struct OutputKind
{
    std::unique_ptr<juce::AudioFormat> format;
    int bitsPerSample = 0;
    bool floatingPoint = false;
};

OutputKind outputKindFor (const juce::File& file)
{
    // The extension keeps its leading dot, and lower-casing lets "Mix.WAV" match ".wav".
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".wav")
        return { std::make_unique<juce::WavAudioFormat>(), 32, true };
    if (extension == ".aif" || extension == ".aiff")
        return { std::make_unique<juce::AiffAudioFormat>(), 24, false };
    if (extension == ".flac")
        return { std::make_unique<juce::FlacAudioFormat>(), 24, false };
    return {};
}

// The caller must have ruled out a null kind.format, which is dereferenced here without a test.
// Both branches take the stream over only on success, so after a null result it still belongs to
// the caller.
std::unique_ptr<juce::AudioFormatWriter> createWriter (const OutputKind& kind,
                                                       std::unique_ptr<juce::OutputStream>& stream,
                                                       double sampleRate,
                                                       int numChannels)
{
#if NIGHTWELL_HAS_WRITER_OPTIONS
    using SampleFormat = juce::AudioFormatWriterOptions::SampleFormat;
    return kind.format->createWriterFor (stream, juce::AudioFormatWriterOptions()
                                                     .withSampleRate (sampleRate)
                                                     .withNumChannels (numChannels)
                                                     .withBitsPerSample (kind.bitsPerSample)
                                                     .withSampleFormat (kind.floatingPoint ? SampleFormat::floatingPoint
                                                                                           : SampleFormat::integral));
#else
    // 32 bits are always floating point in this writer.
    std::unique_ptr<juce::AudioFormatWriter> writer (kind.format->createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (numChannels), kind.bitsPerSample, {}, 0));
    // The writer was given a bare pointer, so the caller's unique_ptr must let go or the stream
    // would be deleted twice.
    if (writer != nullptr)
        stream.release(); // the writer owns the stream now
    return writer;
#endif
}
} // namespace

bool AudioFiles::canWrite (const juce::File& file)
{
    return outputKindFor (file).format != nullptr;
}

// The limit follows from the bit depth outputKindFor picks, so changing the depth there moves the
// AIFF limit too.
juce::int64 AudioFiles::longestFile (const juce::File& file, int numChannels)
{
    const auto kind = outputKindFor (file);
    // Refusing channel counts below 1 also keeps the AIFF division below from dividing by zero.
    if (kind.format == nullptr || numChannels < 1)
        return 0;

    // AIFF counts its bytes in 32-bit fields, which the framework's writer
    // fills from an int; FLAC counts frames in 36 bits; a WAV file that grows
    // past 4 GB is written as RF64.
    if (dynamic_cast<juce::AiffAudioFormat*> (kind.format.get()) != nullptr)
        return (std::numeric_limits<juce::int32>::max() - (1 << 16)) / (numChannels * kind.bitsPerSample / 8);
    if (dynamic_cast<juce::FlacAudioFormat*> (kind.format.get()) != nullptr)
        return (juce::int64 { 1 } << 36) - 1;
    return std::numeric_limits<juce::int64>::max();
}

bool AudioFiles::canCreate (const juce::File& file, juce::String& error)
{
    const auto folder = file.getParentDirectory();

    // The order picks the most specific message: a parent that is a file would also fail the
    // isDirectory test and be reported as missing. On success error is left untouched.
    if (file.isDirectory())
        error = "cannot write " + file.getFullPathName() + ": it is a folder";
    else if (folder.existsAsFile())
        error = "cannot write " + file.getFullPathName() + ": " + folder.getFullPathName() + " is a file, not a folder";
    else if (! folder.isDirectory())
        error = "cannot write " + file.getFullPathName() + ": its folder " + folder.getFullPathName() + " does not exist";
    else if (! folder.hasWriteAccess())
        error = "cannot write " + file.getFullPathName() + ": permission denied in " + folder.getFullPathName();
    else
        return true;

    return false;
}

bool AudioFiles::write (const juce::File& file, const juce::AudioBuffer<float>& samples,
                        double sampleRate, juce::String& error)
{
    OutputAudioFile output;
    // Each step runs only if the one before it succeeded, so commit is never reached after a
    // failed write, and error holds the message of the step that failed.
    return output.open (file, sampleRate, samples.getNumChannels(), error)
        && output.write (samples, samples.getNumSamples(), error)
        && output.commit (error);
}

std::unique_ptr<juce::AudioFormatWriter> AudioFiles::createWriterFor (const juce::File& file,
                                                                      std::unique_ptr<juce::OutputStream>& stream,
                                                                      double sampleRate,
                                                                      int numChannels)
{
    const auto kind = outputKindFor (file);
    if (kind.format == nullptr)
        return nullptr;
    return createWriter (kind, stream, sampleRate, numChannels);
}
} // namespace nightwell
