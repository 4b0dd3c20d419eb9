// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Audio through the roads the hosted tests compare: the hosted bundle, block
// by block, and the in-process processor through nightwell-render (this
// build's or another's).

#include "FrameworkDifferences.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace nightwell::test
{
/** A folder of its own for one test, removed afterwards. */
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    // A name no other test process can pick at the same moment: with a name
    // that was merely free when asked, two processes took the same folder and
    // the first to finish deleted the other's files.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("nightwell-hosted-" + juce::Uuid().toString());
};

/** Noise bursts, a tone and a step: echoes, slewed segments and flat stretches. */
inline juce::AudioBuffer<float> makeInput (int numChannels, double sampleRate, double seconds = 0.4)
{
    const auto length = static_cast<int> (sampleRate * seconds);
    juce::AudioBuffer<float> input (numChannels, length);
    juce::Random random (static_cast<juce::int64> (sampleRate) + numChannels);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / sampleRate;
            float sample = 0.0f;
            if (t < 0.05)
                sample = 0.8f * (2.0f * random.nextFloat() - 1.0f);
            else if (t < 0.2)
                sample = static_cast<float> (0.6 * std::sin (juce::MathConstants<double>::twoPi * (880.0 + 220.0 * c) * t));
            else if (t < 0.25)
                sample = 0.5f;
            input.setSample (c, i, sample);
        }
    return input;
}

/** Writes 32-bit float WAV, so that every sample travels unchanged. */
inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
#if NIGHTWELL_HAS_WRITER_OPTIONS
    std::unique_ptr<juce::OutputStream> output = std::move (stream);
    const auto writer = wav.createWriterFor (output, juce::AudioFormatWriterOptions()
                                                         .withSampleRate (sampleRate)
                                                         .withNumChannels (audio.getNumChannels())
                                                         .withBitsPerSample (32)
                                                         .withSampleFormat (juce::AudioFormatWriterOptions::SampleFormat::floatingPoint));
#else
    // 32 bits are always floating point in this writer.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          static_cast<unsigned int> (audio.getNumChannels()),
                                                                          32, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns the stream now
#endif
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double* sampleRate = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return false;
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    return reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
}

/** Runs a nightwell-render executable with the given arguments; false with
    its messages in error when it cannot start or fails. */
inline bool runRenderer (const juce::String& executable, const juce::StringArray& arguments, juce::String& error)
{
    juce::StringArray command { executable };
    command.addArray (arguments);

    // Wine now and then fails to create a process that starts fine a moment
    // later; only starting is tried again, never a run that has begun.
    juce::ChildProcess renderer;
    constexpr int startAttempts = 3;
    int attempt = 1;
    while (! renderer.start (command))
    {
        if (attempt++ == startAttempts)
        {
            error = "cannot start " + executable + " (" + juce::String (startAttempts) + " attempts)";
            return false;
        }

        juce::Thread::sleep (200);
    }

    const auto messages = renderer.readAllProcessOutput();
    if (renderer.getExitCode() != 0)
    {
        error = executable + " " + arguments.joinIntoString (" ") + " failed: " + messages;
        return false;
    }
    return true;
}

/** How to start this build's nightwell-render (under an emulator, a launcher). */
juce::String builtRenderer();

/** Runs this build's nightwell-render. */
inline bool runRenderer (const juce::StringArray& arguments, juce::String& error)
{
    return runRenderer (builtRenderer(), arguments, error);
}

/** The in-process processor's output, through nightwell-render, at its
    defaults and without a tail. */
inline bool renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                             juce::AudioBuffer<float>& output, juce::String& error)
{
    ScratchFolder scratch;
    const auto in = scratch.folder.getChildFile ("in.wav");
    const auto out = scratch.folder.getChildFile ("out.wav");
    if (! writeWav (in, input, sampleRate))
    {
        error = "cannot write the input file";
        return false;
    }

    if (! runRenderer ({ "--block", juce::String (blockSize), "--tail", "0", in.getFullPathName(), out.getFullPathName() }, error))
        return false;

    if (! readWav (out, output))
    {
        error = "cannot read " + out.getFullPathName();
        return false;
    }
    return true;
}

inline juce::AudioProcessor::BusesLayout layoutFor (int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

/** Called before each block with the block's first sample, so a test can
    change parameters during playback as a host's automation does. */
using BeforeBlock = std::function<void (int startSample)>;

/** Runs the input through the hosted plug-in in blocks of blockSize, with
    the host's bypass on or off (left as it is without a value). */
inline juce::AudioBuffer<float> renderHosted (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                              double sampleRate, int blockSize, std::optional<bool> bypassed,
                                              const BeforeBlock& beforeBlock = {})
{
    plugin.releaseResources();
    plugin.setBusesLayout (layoutFor (input.getNumChannels()));
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    if (bypassed.has_value())
        plugin.getBypassParameter()->setValueNotifyingHost (*bypassed ? 1.0f : 0.0f);
    plugin.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        if (beforeBlock)
            beforeBlock (start);

        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                       juce::jmin (blockSize, output.getNumSamples() - start));
        plugin.processBlock (view, midi);
    }
    plugin.releaseResources();
    return output;
}

/** Where the two differ bit for bit, as "channel, sample", or empty. */
inline juce::String firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return "sizes differ: " + juce::String (a.getNumChannels()) + " x " + juce::String (a.getNumSamples())
             + " vs " + juce::String (b.getNumChannels()) + " x " + juce::String (b.getNumSamples());

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)) != 0)
                return juce::String (c) + ", " + juce::String (i) + ": " + juce::String (a.getSample (c, i), 9)
                     + " vs " + juce::String (b.getSample (c, i), 9);
    return {};
}
} // namespace nightwell::test
