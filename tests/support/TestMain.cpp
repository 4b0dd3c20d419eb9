#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // The framework's singletons (message manager, timers) need an initialised
    // library, as in a host.
    const juce::ScopedJuceInitialiser_GUI juceLibrary;

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
