// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioFiles.h"
#include "BuildPaths.h"
#include "plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace nightwell::test
{
/** A uniquely named folder in the system's temporary directory, deleted with
    its contents when the test ends. */
class ScratchFolder
{
public:
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("nightwell-render-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~ScratchFolder()
    {
        folder.setReadOnly (false, true); // some tests lock subfolders
        folder.deleteRecursively (false);
    }

    juce::File operator/ (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }
    const juce::File& get() const noexcept { return folder; }

    /** The size and a hash of a file's content. */
    static juce::String fingerprint (const juce::File& file)
    {
        juce::MemoryBlock content;
        file.loadFileAsData (content);
        const std::string_view bytes (static_cast<const char*> (content.getData()), content.getSize());
        return juce::String (static_cast<juce::int64> (content.getSize())) + " bytes, hash "
             + juce::String::toHexString (static_cast<juce::int64> (std::hash<std::string_view>() (bytes)));
    }

    /** Every file below the folder (hidden ones included) with its content's
        hash, to show that a failed run changed nothing and left nothing behind. */
    std::map<juce::String, juce::String> snapshot() const
    {
        std::map<juce::String, juce::String> files;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        {
            const auto& file = entry.getFile();
            files[file.getRelativePathFrom (folder)] = file.isDirectory() ? juce::String ("folder") : fingerprint (file);
        }
        return files;
    }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};

/** What a finished child process reported. */
struct ProgramRun
{
    int exitCode = -1;
    juce::String text; // the streams asked for
};

/** Runs a program to its end, keeping the chosen streams (juce::ChildProcess flags). */
inline ProgramRun runProgram (const juce::StringArray& command, int streams)
{
    juce::ChildProcess process;
    ProgramRun run;
    if (! process.start (command, streams))
    {
        run.text = "cannot start " + command[0];
        return run;
    }

    run.text = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (120000))
    {
        process.kill();
        run.text << "\n(timed out)";
        return run;
    }

    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}

/** Runs nightwell-render with the given arguments. */
inline ProgramRun runRenderer (const juce::StringArray& arguments, int streams = juce::ChildProcess::wantStdErr)
{
    juce::StringArray command { renderExecutable() };
    command.addArray (arguments);
    return runProgram (command, streams);
}

/** An audio file as the framework's own readers decode it. */
struct DecodedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool usesFloatingPointData = false;
    juce::String formatName;
};

inline bool readAudio (const juce::File& file, DecodedAudio& audio)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
        return false;

    audio.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = reader->bitsPerSample;
    audio.usesFloatingPointData = reader->usesFloatingPointData;
    audio.formatName = reader->getFormatName();
    return reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true);
}

/** Writes an input file with the framework's writer for its extension. */
inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    juce::String error;
    ASSERT_TRUE (AudioFiles::write (file, samples, sampleRate, error)) << error;
}

using Settings = std::vector<std::pair<juce::String, float>>;

/** The processor's output for input followed by tailSamples of silence, made
    in this process as a host makes it: settings through the parameters, the
    layout and preparation, then blocks of blockSize. */
inline juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate,
                                                 int blockSize, int tailSamples, const Settings& settings)
{
    auto processor = makeProcessor();
    for (const auto& [id, value] : settings)
        setParameter (*processor, id, value);

    const auto channels = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);
    EXPECT_TRUE (processor->setBusesLayout (layout));

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> padded (input.getNumChannels(), input.getNumSamples() + tailSamples);
    padded.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        padded.copyFrom (c, 0, input, c, 0, input.getNumSamples());

    return processInBlocks (*processor, padded, blockSize);
}

/** The --set arguments for settings. */
inline juce::StringArray setArguments (const Settings& settings)
{
    juce::StringArray arguments;
    for (const auto& [id, value] : settings)
        arguments.addArray ({ "--set", id + "=" + juce::String (value) });
    return arguments;
}
} // namespace nightwell::test
