#include "AudioFiles.h"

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
};

OutputKind outputKindFor (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".wav")
        return { std::make_unique<juce::WavAudioFormat>(), 32 };
    if (extension == ".aif" || extension == ".aiff")
        return { std::make_unique<juce::AiffAudioFormat>(), 24 };
    if (extension == ".flac")
        return { std::make_unique<juce::FlacAudioFormat>(), 24 };
    return {};
}
} // namespace

bool AudioFiles::read (const juce::File& file, Audio& audio, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "input file not found: " + file.getFullPathName();
        return false;
    }

    juce::AudioFormatManager manager;
    registerFormats (manager);

    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + ": not a readable WAV, AIFF or FLAC file";
        return false;
    }

    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = "unsupported channel count " + juce::String (reader->numChannels) + " in "
              + file.getFullPathName() + ": only mono and stereo files can be processed";
        return false;
    }

    if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->sampleRate <= 0.0)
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

bool AudioFiles::write (const juce::File& file, const juce::AudioBuffer<float>& samples,
                        double sampleRate, juce::String& error)
{
    auto kind = outputKindFor (file);
    if (kind.format == nullptr)
    {
        error = "unsupported output format " + file.getFileExtension().quoted()
              + ": use .wav, .aif, .aiff or .flac";
        return false;
    }

    if (! file.getParentDirectory().isDirectory())
    {
        error = "cannot write " + file.getFullPathName() + ": its folder does not exist";
        return false;
    }

    // Written next to the target and moved into place only when complete.
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
        {
            error = "cannot write " + file.getFullPathName() + ": permission denied or not a writable folder";
            return false;
        }

        std::unique_ptr<juce::OutputStream> streamForWriter (stream.release());
        std::unique_ptr<juce::AudioFormatWriter> writer (kind.format->createWriterFor (
            streamForWriter.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()),
            kind.bitsPerSample, {}, 0));

        if (writer == nullptr)
        {
            error = "cannot write " + file.getFullPathName() + " with " + juce::String (samples.getNumChannels())
                  + " channels at " + juce::String (sampleRate) + " Hz in this format";
            return false;
        }

        streamForWriter.release(); // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()) || ! writer->flush())
        {
            error = "cannot write " + file.getFullPathName() + ": the disk refused the data";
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
