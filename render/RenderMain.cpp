// nightwell-render: processes an audio file through the plug-in's processor,
// exactly as a host would at the file's sample rate, and writes the result.

#include "AudioFiles.h"
#include "OfflineRender.h"
#include "ProgressBar.h"
#include "RenderOptions.h"

#include "PluginProcessor.h"

#include <cmath>
#include <iostream>
#include <limits>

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
    if (! nightwell::AudioFiles::canCreate (file, error))
        return false;

    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

/** Sets each parameter as a host would, in its own units; false with a message
    for an unknown identifier or a value outside the parameter's range. */
bool applySettings (PluginProcessor& processor, const nightwell::RenderOptions& options, juce::String& error)
{
    for (const auto& [id, value] : options.settings)
    {
        auto* parameter = findParameter (processor, id);
        if (parameter == nullptr)
        {
            error = "unknown parameter " + id.quoted() + " (see --list-parameters)";
            return false;
        }

        const auto& range = parameter->getNormalisableRange();
        if (! (value >= static_cast<double> (range.start) && value <= static_cast<double> (range.end)))
        {
            error = id + " takes values from " + juce::String (range.start) + " to " + juce::String (range.end)
                  + ", not " + juce::String (value);
            return false;
        }

        parameter->setValueNotifyingHost (range.convertTo0to1 (static_cast<float> (value)));
    }
    return true;
}

[[maybe_unused]] juce::String argumentText (const char* utf8) { return juce::String::fromUTF8 (utf8); }
[[maybe_unused]] juce::String argumentText (const wchar_t* utf16) { return juce::String (utf16); }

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

    if (options.stateIn != juce::File())
    {
        juce::MemoryBlock state;
        if (! options.stateIn.existsAsFile() || ! options.stateIn.loadFileAsData (state))
            return fail ("cannot read the state file " + options.stateIn.getFullPathName());
        if (! processor.setState (state.getData(), static_cast<int> (state.getSize())))
            return fail (options.stateIn.getFullPathName() + " is not a Nightwell state document");
    }

    if (! applySettings (processor, options, error))
        return fail (error, 2);

    if (options.listParameters)
    {
        listParameters (processor);
        return 0;
    }

    // Everything that can be checked before rendering is, so that a doomed run
    // creates no file at all.
    if (! nightwell::AudioFiles::canWrite (options.output))
        return fail ("unsupported output format " + options.output.getFileExtension().quoted() + ": use .wav, .aif, .aiff or .flac");
    if (! nightwell::AudioFiles::canCreate (options.output, error))
        return fail (error);
    if (options.stateOut != juce::File() && ! nightwell::AudioFiles::canCreate (options.stateOut, error))
        return fail ("--save-state: " + error);

    nightwell::AudioFiles::Audio input;
    if (! nightwell::AudioFiles::read (options.input, input, error))
        return fail (error);

    if (! nightwell::OfflineRender::setChannelLayout (processor, input.samples.getNumChannels()))
        return fail ("the plug-in refused a layout of " + juce::String (input.samples.getNumChannels()) + " channels");

    const auto tailSeconds = options.tailSeconds.value_or (juce::jmin (processor.getTailLengthSeconds(), maximumDefaultTailSeconds));
    const auto tailSamples = std::ceil (tailSeconds * input.sampleRate);
    if (tailSamples + input.samples.getNumSamples() > std::numeric_limits<int>::max())
        return fail ("the input and its tail are too long to render in one piece");

    nightwell::ProgressBar progress (static_cast<double> (input.samples.getNumSamples()) / input.sampleRate + tailSeconds);

    const auto output = nightwell::OfflineRender::render (processor, input.samples, input.sampleRate,
                                                          options.blockSize, static_cast<int> (tailSamples),
                                                          [&progress] (double done) { progress.update (done); });
    progress.finish();

    if (! nightwell::AudioFiles::write (options.output, output, input.sampleRate, error))
        return fail (error);

    std::cout << "Wrote " << options.output.getFullPathName() << " ("
              << juce::String (static_cast<double> (output.getNumSamples()) / input.sampleRate, 2) << " s, "
              << output.getNumChannels() << (output.getNumChannels() == 1 ? " channel" : " channels") << ")" << std::endl;

    // The audio is complete by now and stays when the state cannot be saved.
    if (options.stateOut != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (! writeBytes (options.stateOut, state, error))
            return fail (error + " (the state was not saved; " + options.output.getFullPathName() + " was written)");
    }

    return 0;
}
} // namespace

// On Windows the entry point is wmain: Windows hands a program its command line
// in UTF-16, and the narrow argv of main holds it in the ANSI code page, which
// loses every character outside that page.
#if JUCE_WINDOWS
int wmain (int argc, wchar_t** argv)
#else
int main (int argc, char** argv)
#endif
{
    const juce::ScopedJuceInitialiser_GUI juceLibrary;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (argumentText (argv[i]));

    return run (arguments);
}
