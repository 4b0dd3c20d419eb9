// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputAudioFile.h"

#include "ContainerCheck.h"
#include "WatchedInputStream.h"

#include <cmath>

namespace nightwell
{
namespace
{
// Opens an audio file in stages and then reads it strictly forwards. The extension picks the
// format, the container check looks at the raw bytes, and only then does the framework's reader
// parse the header, whose values are checked once more. The reader owns the watched stream, while
// the class keeps a plain pointer to it for asking after each read whether the data ran out. That
// pointer is therefore valid only as long as the reader is.
struct Format
{
    std::unique_ptr<juce::AudioFormat> format;
    ContainerCheck::Container container; // checked before the reader sees it
    bool compressed = false;
};

/** The format the file's extension names, as the framework's format manager picks it. */
Format formatFor (const juce::File& file)
{
    Format wav { std::make_unique<juce::WavAudioFormat>(), ContainerCheck::Container::wav, false };
    if (wav.format->canHandleFile (file))
        return wav;

    Format aiff { std::make_unique<juce::AiffAudioFormat>(), ContainerCheck::Container::aiff, false };
    if (aiff.format->canHandleFile (file))
        return aiff;

    Format flac { std::make_unique<juce::FlacAudioFormat>(), ContainerCheck::Container::flac, true };
    if (flac.format->canHandleFile (file))
        return flac;

    // A null format marks an extension that none of the three handles; open tests for it before
    // using the container value.
    return {};
}

// Takes a 64-bit count so that the reader's unsigned value arrives without turning negative.
bool isSupportedChannelCount (juce::int64 numChannels)
{
    return numChannels == 1 || numChannels == 2;
}

// Both limits are included: 8000 and 768000 Hz pass.
bool isSupportedSampleRate (double rate)
{
    return std::isfinite (rate) && rate >= InputAudioFile::lowestSampleRate && rate <= InputAudioFile::highestSampleRate;
}

juce::String channelCountError (juce::int64 numChannels, const juce::File& file)
{
    return "unsupported channel count " + juce::String (numChannels) + " in " + file.getFullPathName()
         + ": only mono and stereo files can be processed";
}

juce::String sampleRateError (double rate, const juce::File& file)
{
    // Whole rates in full, not in exponent notation.
    const auto text = std::isfinite (rate) && rate == std::floor (rate) && std::abs (rate) < 1.0e15
                        ? juce::String (static_cast<juce::int64> (rate))
                        : juce::String (rate);
    return "unsupported sample rate " + text + " Hz in " + file.getFullPathName()
         + ": hosts run from " + juce::String (InputAudioFile::lowestSampleRate) + " to "
         + juce::String (InputAudioFile::highestSampleRate) + " Hz";
}
} // namespace

InputAudioFile::InputAudioFile() = default;
InputAudioFile::~InputAudioFile() = default;

// Without an open reader the three getters answer 0.
int InputAudioFile::getNumChannels() const noexcept { return reader != nullptr ? static_cast<int> (reader->numChannels) : 0; }
double InputAudioFile::getSampleRate() const noexcept { return reader != nullptr ? reader->sampleRate : 0.0; }
juce::int64 InputAudioFile::getLengthInSamples() const noexcept { return reader != nullptr ? reader->lengthInSamples : 0; }

// Each step returns with its own message, so the order decides what the user is told. A failed
// open leaves reader and stream null.
bool InputAudioFile::open (const juce::File& fileToOpen, juce::String& error)
{
    file = fileToOpen;
    // Drops whatever an earlier open left. The stream pointer goes with the reader, which owned
    // what it points to, and reading restarts at frame 0.
    reader.reset();
    stream = nullptr;
    nextSample = 0;

    const auto path = file.getFullPathName();

    // Asked before existsAsFile, which is false for a folder too and would report it as not found.
    if (file.isDirectory())
    {
        error = "cannot read " + path + ": it is a folder, not an audio file";
        return false;
    }

    if (! file.existsAsFile())
    {
        error = "input file not found: " + path;
        return false;
    }

    if (! file.hasReadAccess())
    {
        error = "cannot read " + path + ": permission denied";
        return false;
    }

    const auto unsupported = "cannot read " + path + ": unsupported format (not a readable WAV, AIFF or FLAC file)";
    auto format = formatFor (file);
    if (format.format == nullptr)
    {
        error = unsupported;
        return false;
    }

    std::unique_ptr<juce::InputStream> source = file.createInputStream();
    if (source == nullptr)
    {
        error = "cannot read " + path;
        return false;
    }

    const auto layout = ContainerCheck::check (*source, format.container);

    if (layout.fault.isNotEmpty())
    {
        error = "cannot read " + path + ": " + layout.fault;
        return false;
    }

    // Refused here already because the framework's reader turns some of
    // these into a plain "cannot read" (no channels, a rate that does not
    // fit its integer), which would not say what is wrong.
    if (layout.numChannels.has_value() && ! isSupportedChannelCount (*layout.numChannels))
    {
        error = channelCountError (*layout.numChannels, file);
        return false;
    }

    if (layout.sampleRate.has_value() && ! isSupportedSampleRate (*layout.sampleRate))
    {
        error = sampleRateError (*layout.sampleRate, file);
        return false;
    }

    // The container check read from this same stream, so it is rewound for the reader to find the
    // header at the start.
    source->setPosition (0);

    auto watched = std::make_unique<WatchedInputStream> (std::move (source));
    // Kept before ownership is released, as the reader offers only the base stream type.
    auto* const watchedStream = watched.get();
    reader.reset (format.format->createReaderFor (watched.release(), true)); // deletes the stream when it fails
    if (reader == nullptr)
    {
        error = unsupported;
        return false;
    }

    // Stored only now: had creating the reader failed, the stream would already be deleted.
    stream = watchedStream;
    compressed = format.compressed;

    if (! checkReader (error))
    {
        reader.reset();
        stream = nullptr;
        return false;
    }

    // Comes after the header has been read and accepted, so that watching concerns the audio reads
    // that follow.
    stream->startWatching();
    return true;
}

// Checks the values the reader itself reports, which are the ones used from here on; the container
// check may have left channel count or rate unset. The first failing test sets the message.
bool InputAudioFile::checkReader (juce::String& error) const
{
    const auto cannotRead = "cannot read " + file.getFullPathName() + ": ";
    const auto bits = reader->bitsPerSample;

    if (! isSupportedChannelCount (reader->numChannels))
        error = channelCountError (reader->numChannels, file);
    else if (! isSupportedSampleRate (reader->sampleRate))
        error = sampleRateError (reader->sampleRate, file);
    else if (compressed ? (bits < 4 || bits > 32) : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        error = cannotRead + "unsupported sample size of " + juce::String (bits) + " bits";
    else if (reader->usesFloatingPointData && bits != 32)
        error = cannotRead + "unsupported floating-point samples of " + juce::String (bits) + " bits";
    else if (reader->lengthInSamples < 0)
        error = cannotRead + "the file is damaged: its header gives a negative length";
    else
        return true;

    return false;
}

// Reads on from nextSample, so calls with 65536 frames start at 0, 65536, 131072 and so on. The
// position advances even when the read fails, so a failed call cannot be repeated for the same
// frames.
bool InputAudioFile::readNext (juce::AudioBuffer<float>& buffer, int numSamples, juce::String& error)
{
    jassert (reader != nullptr && buffer.getNumChannels() == getNumChannels() && numSamples <= buffer.getNumSamples());

    const auto readOk = reader->read (&buffer, 0, numSamples, nextSample, true, true);
    nextSample += numSamples;

    // A compressed stream is read ahead in pieces that come back short at the
    // end of every file; only a decoder that still wants data once the file
    // is exhausted means the audio is missing. The other formats read exactly
    // the bytes of the frames asked for.
    const auto cutShort = compressed ? stream->sawEnd() : stream->sawShortRead();

    // Both must hold: a read that reports success is still refused if the stream ran out of data.
    if (readOk && ! cutShort)
        return true;

    error = "cannot read the audio data of " + file.getFullPathName() + ": the file ends before the "
          + juce::String (reader->lengthInSamples) + " sample frames its header promises (it is truncated or damaged)";
    return false;
}
} // namespace nightwell
