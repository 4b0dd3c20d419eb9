#include "AudioFiles.h"

#include "FrameworkDifferences.h"

#include <limits>

namespace nightwell
{
namespace
{
void registerFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
}

struct OutputKind
{
    std::unique_ptr<juce::AudioFormat> format;
    int bitsPerSample = 0;
    bool floatingPoint = false;
};

OutputKind outputKindFor (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".wav")
        return { std::make_unique<juce::WavAudioFormat>(), 32, true };
    if (extension == ".aif" || extension == ".aiff")
        return { std::make_unique<juce::AiffAudioFormat>(), 24, false };
    if (extension == ".flac")
        return { std::make_unique<juce::FlacAudioFormat>(), 24, false };
    return {};
}

/** Hands everything on to a file stream that the caller keeps. The writer
    owns (and deletes) its stream, but the file must outlive it: a writer
    completes the file (header sizes, the encoder's last frames) only when it
    is destroyed, and only after that can the file be flushed and checked. */
class ForwardingStream final : public juce::OutputStream
{
public:
    explicit ForwardingStream (juce::FileOutputStream& fileToWriteTo) : target (fileToWriteTo) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 newPosition) override { return target.setPosition (newPosition); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    juce::FileOutputStream& target;
};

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
    if (writer != nullptr)
        stream.release(); // the writer owns the stream now
    return writer;
   #endif
}
} // namespace

bool AudioFiles::read (const juce::File& file, Audio& audio, juce::String& error)
{
    if (file.isDirectory())
    {
        error = "cannot read " + file.getFullPathName() + ": it is a folder, not an audio file";
        return false;
    }

    if (! file.existsAsFile())
    {
        error = "input file not found: " + file.getFullPathName();
        return false;
    }

    if (! file.hasReadAccess())
    {
        error = "cannot read " + file.getFullPathName() + ": permission denied";
        return false;
    }

    juce::AudioFormatManager manager;
    registerFormats (manager);

    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + ": unsupported format (not a readable WAV, AIFF or FLAC file)";
        return false;
    }

    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = "unsupported channel count " + juce::String (reader->numChannels) + " in "
              + file.getFullPathName() + ": only mono and stereo files can be processed";
        return false;
    }

    if (reader->lengthInSamples < 0 || reader->lengthInSamples > std::numeric_limits<int>::max() || reader->sampleRate <= 0.0)
    {
        error = "cannot process " + file.getFullPathName() + ": unsupported length or sample rate";
        return false;
    }

    const auto length = static_cast<int> (reader->lengthInSamples);
    audio.samples.setSize (static_cast<int> (reader->numChannels), length);
    audio.sampleRate = reader->sampleRate;

    if (! reader->read (&audio.samples, 0, length, 0, true, true))
    {
        error = "cannot read the audio data of " + file.getFullPathName();
        return false;
    }

    return true;
}

bool AudioFiles::canWrite (const juce::File& file)
{
    return outputKindFor (file).format != nullptr;
}

bool AudioFiles::canCreate (const juce::File& file, juce::String& error)
{
    const auto folder = file.getParentDirectory();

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
    const auto kind = outputKindFor (file);
    if (kind.format == nullptr)
    {
        error = "unsupported output format " + file.getFileExtension().quoted()
              + ": use .wav, .aif, .aiff or .flac";
        return false;
    }

    if (! canCreate (file, error))
        return false;

    // Written next to the target and moved into place only when complete; the
    // temporary file is deleted on every way out that does not move it.
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
        {
            error = "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
            return false;
        }

        {
            std::unique_ptr<juce::OutputStream> forwarding = std::make_unique<ForwardingStream> (stream);
            const auto writer = createWriter (kind, forwarding, sampleRate, samples.getNumChannels());

            if (writer == nullptr)
            {
                error = "cannot write " + file.getFullPathName() + " with " + juce::String (samples.getNumChannels())
                      + " channels at " + juce::String (sampleRate) + " Hz in this format";
                return false;
            }

            if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
            {
                error = "cannot write " + file.getFullPathName() + ": the data could not be encoded or stored";
                return false;
            }
        } // the writer completes the file here

        stream.flush();
        if (stream.getStatus().failed())
        {
            error = "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + file.getFullPathName();
        return false;
    }

    return true;
}
} // namespace nightwell
