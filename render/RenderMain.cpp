// nightwell-render: processes an audio file through the plug-in's processor,
// exactly as a host would at the file's sample rate, and writes the result.

#include "AudioFiles.h"
#include "OfflineRender.h"
#include "ProgressBar.h"
#include "RenderOptions.h"

#include "PluginProcessor.h"

#include <iostream>

namespace
{
constexpr double maximumDefaultTailSeconds = 30.0;

int fail (const juce::String& message, int exitCode = 1)
{
    std::cerr << "nightwell-render: " << message << std::endl;
    return exitCode;
}

juce::RangedAudioParameter* findParameter (PluginProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

void listParameters (PluginProcessor& processor)
{
    std::cout << "ID          minimum   maximum   default   current\n";
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto& range = ranged->getNormalisableRange();
            std::cout << ranged->getParameterID().paddedRight (' ', 11) << ' '
                      << juce::String (range.start, 2).paddedLeft (' ', 8) << "  "
                      << juce::String (range.end, 2).paddedLeft (' ', 8) << "  "
                      << juce::String (range.convertFrom0to1 (ranged->getDefaultValue()), 2).paddedLeft (' ', 8) << "  "
                      << ranged->getCurrentValueAsText().paddedLeft (' ', 8) << '\n';
        }
}

bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes, juce::String& error)
{
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    if (! file.getParentDirectory().isDirectory()
        || ! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

int run (const juce::StringArray& arguments)
{
    nightwell::RenderOptions options;
    juce::String error;

    if (! options.parse (arguments, error))
        return fail (error + "\n" + nightwell::RenderOptions::usage(), 2);

    if (options.showHelp)
    {
        std::cout << nightwell::RenderOptions::usage();
        return 0;
    }

    PluginProcessor processor;

    if (options.listParameters)
    {
        listParameters (processor);
        return 0;
    }

    if (options.stateIn != juce::File())
    {
        juce::MemoryBlock state;
        if (! options.stateIn.loadFileAsData (state))
            return fail ("cannot read the state file " + options.stateIn.getFullPathName());
        if (! processor.setState (state.getData(), static_cast<int> (state.getSize())))
            return fail (options.stateIn.getFullPathName() + " is not a Nightwell state document");
    }

    for (const auto& [id, value] : options.settings)
    {
        auto* parameter = findParameter (processor, id);
        if (parameter == nullptr)
            return fail ("unknown parameter " + id.quoted() + " (see --list-parameters)", 2);

        const auto& range = parameter->getNormalisableRange();
        if (! (value >= range.start && value <= range.end))
            return fail (id + " takes values from " + juce::String (range.start) + " to " + juce::String (range.end)
                             + ", not " + juce::String (value), 2);

        parameter->setValueNotifyingHost (range.convertTo0to1 (value));
    }

    if (! nightwell::AudioFiles::canWrite (options.output))
        return fail ("unsupported output format " + options.output.getFileExtension().quoted() + ": use .wav, .aif, .aiff or .flac");

    nightwell::AudioFiles::Audio input;
    if (! nightwell::AudioFiles::read (options.input, input, error))
        return fail (error);

    if (! nightwell::OfflineRender::setChannelLayout (processor, input.samples.getNumChannels()))
        return fail ("the plug-in refused a layout of " + juce::String (input.samples.getNumChannels()) + " channels");

    const auto tailSeconds = options.tailSeconds.value_or (juce::jmin (processor.getTailLengthSeconds(), maximumDefaultTailSeconds));
    const auto tailSamples = static_cast<int> (std::ceil (tailSeconds * input.sampleRate));

    nightwell::ProgressBar progress (static_cast<double> (input.samples.getNumSamples() + tailSamples) / input.sampleRate);

    const auto output = nightwell::OfflineRender::render (processor, input.samples, input.sampleRate,
                                                          options.blockSize, tailSamples,
                                                          [&progress] (double done) { progress.update (done); });
    progress.finish();

    if (! nightwell::AudioFiles::write (options.output, output, input.sampleRate, error))
        return fail (error);

    if (options.stateOut != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (! writeBytes (options.stateOut, state, error))
            return fail (error);
    }

    std::cout << "Wrote " << options.output.getFullPathName() << " ("
              << juce::String (static_cast<double> (output.getNumSamples()) / input.sampleRate, 2) << " s, "
              << output.getNumChannels() << (output.getNumChannels() == 1 ? " channel" : " channels") << ")" << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceLibrary;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return run (arguments);
}
