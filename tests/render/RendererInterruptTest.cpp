// SPDX-License-Identifier: GPL-3.0-or-later
// nightwell-render interrupted with Ctrl-C in the middle of a render: it
// removes its temporary output, leaves an existing output as it was and ends
// by the signal, as a shell expects of a program it interrupted.

#include "RenderTestSupport.h"
#include "WatchedChild.h"

#if defined(__linux__)

namespace nightwell::test
{
namespace
{
int countFiles (const ScratchFolder& scratch)
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (scratch.get(), true, "*", juce::File::findFiles))
        count += entry.getFile().existsAsFile() ? 1 : 0;
    return count;
}

TEST (RendererInterrupt, CtrlCStopsTheRenderAndLeavesTheFolderAsItWas)
{
 #if NIGHTWELL_UNDER_EMULATOR
    GTEST_SKIP() << "the renderer is traced one system call at a time, and qemu-user cannot trace a program";
 #endif
    ScratchFolder scratch;
    // One-sample blocks over 30 seconds: a renderer that went on regardless
    // would still be at it long after the signal.
    writeAudio (scratch / "long.wav", makeNoise (1, 30 * 48000, 5, 0.1f), 48000.0);
    writeAudio (scratch / "out.wav", makeNoise (1, 100, 6, 0.1f), 48000.0);
    const auto before = scratch.snapshot();
    const auto filesBefore = countFiles (scratch);

    // The renderer runs one system call at a time until its hidden temporary
    // output appears; the signal comes right there, so the render is caught
    // in the middle however the processes are scheduled.
    WatchedChild child ({ renderExecutable(), "--block", "1", "--tail", "0",
                          (scratch / "long.wav").getFullPathName(), (scratch / "out.wav").getFullPathName() },
                        true);
    ASSERT_TRUE (child.started());
    ASSERT_TRUE (child.runUntil ([&] { return countFiles (scratch) > filesBefore; }))
        << "the render ended before its temporary output appeared: " << child.errorText;
    ASSERT_EQ (kill (child.getPid(), SIGINT), 0);
    child.release();

    ASSERT_TRUE (child.waitForEnd (-1));
    EXPECT_EQ (child.endingSignal, SIGINT) << "exit code " << child.exitCode << ": " << child.errorText;
    EXPECT_TRUE (child.errorText.contains ("interrupted")) << child.errorText;
    EXPECT_EQ (scratch.snapshot(), before);
}
} // namespace
} // namespace nightwell::test

#endif
