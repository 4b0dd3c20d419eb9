// The built plug-in, hosted through the framework's VST3 hosting, must sound
// exactly like the in-process processor (rendered by nightwell-render) at every
// host sample rate and block size, mono and stereo.

#include "HostedPluginLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nightwell::test;

namespace
{
/** A folder of its own for one test, removed afterwards. */
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("nightwell-hosted", "", false);
};

/** Noise bursts, a tone and a step: echoes, slewed segments and flat stretches. */
juce::AudioBuffer<float> makeInput (int numChannels, double sampleRate)
{
    const auto length = static_cast<int> (sampleRate * 0.4);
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

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          static_cast<unsigned int> (audio.getNumChannels()),
                                                                          32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return false;
    audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    return reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
}

/** The in-process processor's output, through nightwell-render. */
bool renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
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

    juce::ChildProcess renderer;
    const juce::StringArray command { NIGHTWELL_RENDER, "--block", juce::String (blockSize), "--tail", "0",
                                      in.getFullPathName(), out.getFullPathName() };
    if (! renderer.start (command))
    {
        error = "cannot start " NIGHTWELL_RENDER;
        return false;
    }

    const auto messages = renderer.readAllProcessOutput();
    if (renderer.getExitCode() != 0 || ! readWav (out, output))
    {
        error = "nightwell-render failed: " + messages;
        return false;
    }
    return true;
}

juce::AudioProcessor::BusesLayout layoutFor (int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

/** Runs the input through the hosted plug-in in blocks of blockSize. */
juce::AudioBuffer<float> renderHosted (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                       double sampleRate, int blockSize, bool bypassed)
{
    plugin.releaseResources();
    plugin.setBusesLayout (layoutFor (input.getNumChannels()));
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    plugin.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                       juce::jmin (blockSize, output.getNumSamples() - start));
        plugin.processBlock (view, midi);
    }
    plugin.releaseResources();
    return output;
}

/** Where the two differ bit for bit, as "channel, sample", or empty. */
juce::String firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return "sizes differ";

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)) != 0)
                return juce::String (c) + ", " + juce::String (i) + ": " + juce::String (a.getSample (c, i), 9)
                     + " vs " + juce::String (b.getSample (c, i), 9);
    return {};
}

/** Counts non-finite and denormal (subnormal) output samples. */
int countUnhealthySamples (const juce::AudioBuffer<float>& audio)
{
    int count = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto sample = audio.getSample (c, i);
            if (! std::isfinite (sample) || (sample != 0.0f && std::abs (sample) < std::numeric_limits<float>::min()))
                ++count;
        }
    return count;
}

struct Setting
{
    double sampleRate;
    int blockSize;
    int numChannels;
};

std::vector<Setting> allSettings()
{
    std::vector<Setting> settings;
    for (auto rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (auto block : { 1, 16, 64, 512, 1000, 4096 })
            for (auto channels : { 1, 2 })
                settings.push_back ({ rate, block, channels });
    return settings;
}
} // namespace

TEST (HostedRendering, EqualsTheInProcessProcessorAtEveryRateAndBlockSize)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;

    for (const auto& setting : allSettings())
    {
        SCOPED_TRACE (juce::String (setting.sampleRate) + " Hz, blocks of " + juce::String (setting.blockSize)
                      + ", " + juce::String (setting.numChannels) + " channel(s)");

        const auto input = makeInput (setting.numChannels, setting.sampleRate);

        juce::AudioBuffer<float> expected;
        juce::String error;
        ASSERT_TRUE (renderInProcess (input, setting.sampleRate, setting.blockSize, expected, error)) << error;

        const auto hosted = renderHosted (*loaded.instance, input, setting.sampleRate, setting.blockSize, false);
        EXPECT_EQ (firstDifference (hosted, expected), "");
        EXPECT_EQ (countUnhealthySamples (hosted), 0);
        EXPECT_GT (hosted.getMagnitude (0, hosted.getNumSamples()), 0.1f);
    }
}

TEST (HostedRendering, BypassPassesAudioUntouched)
{
    auto loaded = loadPlugin();
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;

    for (const auto& setting : { Setting { 44100.0, 64, 2 }, Setting { 96000.0, 1000, 1 }, Setting { 48000.0, 1, 2 } })
    {
        const auto input = makeInput (setting.numChannels, setting.sampleRate);
        const auto hosted = renderHosted (*loaded.instance, input, setting.sampleRate, setting.blockSize, true);
        EXPECT_EQ (firstDifference (hosted, input), "") << setting.sampleRate << " Hz, " << setting.blockSize;
    }
}
