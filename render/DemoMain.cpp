// SPDX-License-Identifier: GPL-3.0-or-later
// nightwell-demo: renders a synthesised input through the plug-in's processor
// at its default settings and writes the input, the output and a picture of
// both waveforms.

#include "AudioFiles.h"
#include "DemoSignal.h"
#include "OfflineRender.h"
#include "WaveformImage.h"

#include "PluginProcessor.h"

#include <iostream>

// Runs the whole demo in one pass: it makes the output folder, synthesises the input, renders it
// offline with a tail, then writes two WAV files and a PNG. Each stage needs the one before it,
// and the first failure ends the run with a message on stderr. The exit code is 2 for wrong usage,
// 1 for a folder or file that cannot be written and 0 on success.
int main (int argc, char** argv)
{
    // Declared first so that JUCE is running before the processor is built and shuts down only
    // after it is destroyed.
    const juce::ScopedJuceInitialiser_GUI juceLibrary;

    if (argc != 2)
    {
        std::cerr << "usage: nightwell-demo OUTPUT_FOLDER" << std::endl;
        return 2;
    }

    // A relative argument is resolved against the working directory; an absolute path is taken as
    // it stands.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    // A folder that already exists counts as success, so the demo can be run again into the same
    // place.
    if (! folder.createDirectory())
    {
        std::cerr << "nightwell-demo: cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double tailSeconds = 4.0; // enough to hear the echoes thin out

    const auto input = nightwell::makeDemoSignal (sampleRate);

    PluginProcessor processor;
    nightwell::OfflineRender::setChannelLayout (processor, input.getNumChannels());
    // The tail is passed in sample frames: 4.0 * 48000 = 192000.
    const auto output = nightwell::OfflineRender::render (processor, input, sampleRate, blockSize,
                                                          static_cast<int> (tailSeconds * sampleRate));

    const auto inputFile = folder.getChildFile ("demo-input.wav");
    const auto outputFile = folder.getChildFile ("demo-output.wav");
    const auto pictureFile = folder.getChildFile ("demo-waveforms.png");

    juce::String error;
    if (! nightwell::AudioFiles::write (inputFile, input, sampleRate, error)
        || ! nightwell::AudioFiles::write (outputFile, output, sampleRate, error))
    {
        std::cerr << "nightwell-demo: " << error << std::endl;
        return 1;
    }

    // FileOutputStream opens an existing file at its end, so without the delete a second run would
    // append its picture to the old one.
    pictureFile.deleteFile();
    juce::FileOutputStream pictureStream (pictureFile);
    juce::PNGImageFormat png;
    if (! pictureStream.openedOk()
        || ! png.writeImageToStream (nightwell::drawWaveforms (input, output, sampleRate), pictureStream))
    {
        std::cerr << "nightwell-demo: cannot write " << pictureFile.getFullPathName() << std::endl;
        return 1;
    }

    std::cout << "Demo input:    " << inputFile.getFullPathName() << "\n"
              << "Demo output:   " << outputFile.getFullPathName() << "\n"
              << "Waveforms:     " << pictureFile.getFullPathName() << std::endl;
    return 0;
}
