// nightwell-render interrupted with Ctrl-C in the middle of a render: it
// removes its temporary output, leaves an existing output as it was and ends
// by the signal, as a shell expects of a program it interrupted.

#include "RenderTestSupport.h"
#include "WatchedChild.h"

#if defined (__linux__)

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
    ScratchFolder scratch;
    // One-sample blocks make the render slow enough to be caught in the middle.
    writeAudio (scratch / "long.wav", makeNoise (1, 30 * 48000, 5, 0.1f), 48000.0);
    writeAudio (scratch / "out.wav", makeNoise (1, 100, 6, 0.1f), 48000.0);
    const auto before = scratch.snapshot();
    const auto filesBefore = countFiles (scratch);

    WatchedChild child ({ NIGHTWELL_RENDER_EXECUTABLE, "--block", "1", "--tail", "0",
                          (scratch / "long.wav").getFullPathName(), (scratch / "out.wav").getFullPathName() });
    ASSERT_TRUE (child.started());

    // The hidden temporary output appears once the render is under way.
    auto interrupted = false;
    while (! child.hasEnded())
    {
        if (countFiles (scratch) > filesBefore)
        {
            interrupted = kill (child.getPid(), SIGINT) == 0;
            break;
        }
        juce::Thread::sleep (2);
    }

    ASSERT_TRUE (interrupted) << "the render ended before it could be interrupted: " << child.errorText;
    ASSERT_TRUE (child.waitForEnd (60000));
    EXPECT_EQ (child.endingSignal, SIGINT) << "exit code " << child.exitCode << ": " << child.errorText;
    EXPECT_TRUE (child.errorText.contains ("interrupted")) << child.errorText;
    EXPECT_EQ (scratch.snapshot(), before);
}
} // namespace
} // namespace nightwell::test

#endif
