#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// GoogleTest entry point for the unit test programs. JUCE's message manager exists for the
// whole run so that code which posts to the message thread, starts timers or pumps the loop
// behaves as it does in the application.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
