// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "InputAudioFile.h"
#include "OfflineRender.h"

#include <functional>

namespace nightwell
{
/** One audio file rendered through a processor into another, as
    nightwell-render does it: the input is read, processed and written in
    pieces, and the output replaces its target only when it is complete. */
class FileRender
{
public:
    /** Opens and checks the input and gives the processor a layout for its
        channels. Nothing is prepared and no file is created; on failure
        returns false and says why in error. */
    bool open (juce::AudioProcessor& processor, const juce::File& inputFile, juce::String& error);

    const InputAudioFile& getInput() const noexcept { return input; }

    /** Renders the opened input and then tailSamples of silence, in blocks of
        blockSize, into output. Stops as soon as stopRequested (when given)
        returns true; on any failure returns false, says why in error and
        leaves no output file behind. */
    bool render (const juce::File& output,
                 int blockSize,
                 juce::int64 tailSamples,
                 const OfflineRender::Progress& progress,
                 const std::function<bool()>& stopRequested,
                 juce::String& error);

private:
    juce::AudioProcessor* processor = nullptr;
    InputAudioFile input;
};
} // namespace nightwell
