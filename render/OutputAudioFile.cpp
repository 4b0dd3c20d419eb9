// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputAudioFile.h"

#include "AudioFiles.h"

namespace nightwell
{
namespace
{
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
} // namespace

OutputAudioFile::OutputAudioFile() = default;
OutputAudioFile::~OutputAudioFile() = default;

bool OutputAudioFile::open (const juce::File& targetFile, double sampleRate, int numChannels, juce::String& error)
{
    target = targetFile;
    const auto path = target.getFullPathName();

    if (! AudioFiles::canWrite (target))
    {
        error = "unsupported output format " + target.getFileExtension().quoted() + ": use .wav, .aif, .aiff or .flac";
        return false;
    }

    if (! AudioFiles::canCreate (target, error))
        return false;

    temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    stream = std::make_unique<juce::FileOutputStream> (temporary->getFile());

    if (! stream->openedOk())
    {
        error = "cannot write " + path + ": " + stream->getStatus().getErrorMessage();
        return false;
    }

    std::unique_ptr<juce::OutputStream> forwarding = std::make_unique<ForwardingStream> (*stream);
    writer = AudioFiles::createWriterFor (target, forwarding, sampleRate, numChannels);

    if (writer == nullptr)
    {
        error = "cannot write " + path + " with " + juce::String (numChannels) + " channels at "
              + juce::String (sampleRate) + " Hz in this format";
        return false;
    }

    return true;
}

bool OutputAudioFile::write (const juce::AudioBuffer<float>& samples, int numSamples, juce::String& error)
{
    jassert (writer != nullptr);

    if (writer->writeFromAudioSampleBuffer (samples, 0, numSamples))
        return true;

    error = "cannot write " + target.getFullPathName() + ": the data could not be encoded or stored";
    return false;
}

bool OutputAudioFile::commit (juce::String& error)
{
    jassert (writer != nullptr);
    writer.reset(); // completes the file

    stream->flush();
    const auto status = stream->getStatus();
    stream.reset();

    if (status.failed())
    {
        error = "cannot write " + target.getFullPathName() + ": " + status.getErrorMessage();
        return false;
    }

    if (! temporary->overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + target.getFullPathName();
        return false;
    }

    return true;
}
} // namespace nightwell
