// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
/** Gives the test program (and any program it starts) a home folder of its own
    that already holds the plug-in's data folder. A processor built without an
    injected presets folder searches the machine's usual places; with this in
    place it finds the folder here instead of creating one in a system folder. */
class TemporaryHome
{
public:
    TemporaryHome()
    {
        // Unique to this process: test programs run side by side, and a name
        // that was merely free when asked could be taken by two of them.
        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("nightwell-test-home-" + juce::Uuid().toString());
        home.getChildFile (".config/Kestrelmoor/Nightwell_v0-1-1/Presets").createDirectory();
#if defined(_WIN32)
        _putenv_s ("HOME", home.getFullPathName().toRawUTF8());
#else
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
#endif
    }

    ~TemporaryHome() { home.deleteRecursively(); }

private:
    juce::File home;
};
} // namespace

int main (int argc, char** argv)
{
    // The framework's singletons (message manager, timers) need an initialised
    // library, as in a host.
    const juce::ScopedJuceInitialiser_GUI juceLibrary;
    const TemporaryHome temporaryHome;

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
