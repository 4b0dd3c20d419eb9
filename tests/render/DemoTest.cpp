// SPDX-License-Identifier: GPL-3.0-or-later
// nightwell-demo writes its input, its output and a picture of both.

#include "RenderTestSupport.h"

#include <juce_graphics/juce_graphics.h>

namespace nightwell::test
{
namespace
{
// Runs the demo as a child process, then decodes the files it left, so the test judges the results
// and not just the program's word. The exit code is asserted first because the later checks all
// depend on that run.
TEST (Demo, WritesInputOutputAndAPictureOfBoth)
{
    ScratchFolder scratch;
    // The scratch folder exists but this subfolder does not, so the demo has to create it.
    const auto folder = scratch / "demo";

    // Both streams are kept because the last check searches this text for the paths.
    const auto run = runProgram ({ demoExecutable(), folder.getFullPathName() },
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ASSERT_EQ (run.exitCode, 0) << run.text;

    DecodedAudio input, output;
    ASSERT_TRUE (readAudio (folder.getChildFile ("demo-input.wav"), input));
    ASSERT_TRUE (readAudio (folder.getChildFile ("demo-output.wav"), output));
    EXPECT_EQ (input.samples.getNumChannels(), 2);
    EXPECT_EQ (output.samples.getNumChannels(), 2);
    EXPECT_GT (input.samples.getNumSamples(), 0);
    EXPECT_GT (output.samples.getNumSamples(), input.samples.getNumSamples()) << "the echoes ring out after the input";
    // A longer output could still be silence, so the part after the input's last sample must hold
    // some signal.
    EXPECT_GT (output.samples.getMagnitude (input.samples.getNumSamples(),
                                            output.samples.getNumSamples() - input.samples.getNumSamples()),
               0.0f);

    const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile ("demo-waveforms.png"));
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1200);
    EXPECT_EQ (picture.getHeight(), 600);

    for (const auto* name : { "demo-input.wav", "demo-output.wav", "demo-waveforms.png" })
        EXPECT_TRUE (run.text.contains (folder.getChildFile (name).getFullPathName())) << "the demo says where " << name << " is";
}
} // namespace
} // namespace nightwell::test
