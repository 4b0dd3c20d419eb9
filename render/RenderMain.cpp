// SPDX-License-Identifier: GPL-3.0-or-later
// nightwell-render: processes an audio file through the plug-in's processor,
// exactly as a host would at the file's sample rate, and writes the result.

#include "AudioFiles.h"
#include "FileRender.h"
#include "InterruptWatch.h"
#include "ProcessorParameters.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "StateFiles.h"

#include "PluginProcessor.h"

#include <cmath>
#include <iostream>

namespace
{
constexpr double maximumDefaultTailSeconds = 30.0;

int fail (const juce::String& message, int exitCode = 1)
{
    std::cerr << "nightwell-render: " << message << std::endl;
    return exitCode;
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

/** Sets each parameter as a host would, in its own units; false with a message
    for an unknown identifier or a value outside the parameter's range. */
bool applySettings (PluginProcessor& processor, const nightwell::RenderOptions& options, juce::String& error)
{
    for (const auto& [id, value] : options.settings)
    {
        auto* parameter = nightwell::findParameter (processor, id);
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

    if (options.stateIn != juce::File() && ! nightwell::StateFiles::load (processor, options.stateIn, error))
        return fail (error);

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

    // The input is checked (format, channels, sample rate, the bytes behind
    // its header) before the processor is prepared for it.
    nightwell::FileRender job;
    if (! job.open (processor, options.input, error))
        return fail (error);

    const auto& input = job.getInput();
    const auto sampleRate = input.getSampleRate();
    const auto tailSeconds = options.tailSeconds.value_or (juce::jmin (processor.getTailLengthSeconds(), maximumDefaultTailSeconds));
    const auto tailSamples = static_cast<juce::int64> (std::ceil (tailSeconds * sampleRate));
    const auto totalSamples = input.getLengthInSamples() + tailSamples;

    nightwell::ProgressBar progress (static_cast<double> (totalSamples) / sampleRate);
    const nightwell::InterruptWatch interrupts;

    const auto rendered = job.render (
        options.output, options.blockSize, tailSamples,
        [&progress] (double done) { progress.update (done); },
        [&interrupts] { return interrupts.wasInterrupted(); },
        error);
    progress.finish();

    if (! rendered)
    {
        fail (error);
        if (interrupts.wasInterrupted())
            interrupts.endBySignal();
        return 1;
    }

    std::cout << "Wrote " << options.output.getFullPathName() << " ("
              << juce::String (static_cast<double> (totalSamples) / sampleRate, 2) << " s, "
              << input.getNumChannels() << (input.getNumChannels() == 1 ? " channel" : " channels") << ")" << std::endl;

    // The audio is complete by now and stays when the state cannot be saved.
    if (options.stateOut != juce::File() && ! nightwell::StateFiles::save (processor, options.stateOut, error))
        return fail (error + " (the state was not saved; " + options.output.getFullPathName() + " was written)");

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
