#include <juce_gui_basics/juce_gui_basics.h>

#include "GoogleTestArguments.h"

// GoogleTest entry point for test programs that open windows or OpenGL contexts. It is a real
// JUCE application: only then does JUCE prepare Xlib for threads and install its X error
// handler, without which the first window on a bare X server (Xvfb, no window manager) can
// bring the process down. The tests run once the application is initialised; it then quits
// with their result.
class WindowTestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "DriftglowWindowTests"; }
    const juce::String getApplicationVersion() override { return "0.2.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        std::vector<std::string> arguments { "driftglow_window_tests" };

        for (auto& arg : getCommandLineParameterArray())
            arguments.push_back (arg.toStdString());

        initGoogleTest (arguments);

        setApplicationReturnValue (RUN_ALL_TESTS() == 0 ? 0 : 1);

        // A quit posted from inside a nested dispatch loop is lost on Linux; a timer's is not.
        juce::Timer::callAfterDelay (10, [] { quit(); });
    }

    void shutdown() override {}
    void systemRequestedQuit() override { quit(); }
};

// The test programs share the plug-in's module configuration, in which START_JUCE_APPLICATION
// is reserved for the standalone wrapper; these are the two halves it would expand to.
JUCE_CREATE_APPLICATION_DEFINE (WindowTestApplication)
JUCE_MAIN_FUNCTION_DEFINITION
