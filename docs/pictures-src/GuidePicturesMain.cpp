// SPDX-License-Identifier: GPL-3.0-or-later
// nightwell-guide-pictures: draws the pictures of docs/guide.md from
// synthesised signals run through the plug-in's processor, as PNG files.

#include "GuidePictures.h"

#include <iostream>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceLibrary;

    if (argc != 2)
    {
        std::cerr << "usage: nightwell-guide-pictures OUTPUT_FOLDER" << std::endl;
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "nightwell-guide-pictures: cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    for (const auto& picture : nightwell::GuidePictures::all())
    {
        juce::Image image;
        if (! picture.draw (image))
        {
            std::cerr << "nightwell-guide-pictures: cannot draw " << picture.fileName << std::endl;
            return 1;
        }

        // A file stream writes on at the end of an existing file, so the old
        // picture goes first.
        const auto file = folder.getChildFile (picture.fileName);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::cerr << "nightwell-guide-pictures: cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }

        std::cout << file.getFullPathName() << std::endl;
    }

    return 0;
}
