#include <juce_gui_basics/juce_gui_basics.h>

#include "GoogleTestArguments.h"

#include <dlfcn.h>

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
        keepGLDriverLoaded();

        std::vector<std::string> arguments { "driftglow_window_tests" };

        for (auto& arg : getCommandLineParameterArray())
            arguments.push_back (arg.toStdString());

        initGoogleTest (arguments);

        setApplicationReturnValue (RUN_ALL_TESTS() == 0 ? 0 : 1);

        // A quit posted from inside a nested dispatch loop is lost on Linux; a timer's is not.
        juce::Timer::callAfterDelay (10, [] { quit(); });
    }

    void shutdown() override {}

    // Mesa's software renderer keeps data for the life of its driver, which is unloaded when the
    // last OpenGL context of the program closes; that data would then count as leaked, under a
    // stack that cannot be named any more. Held open for the whole program, the driver keeps it
    // reachable, as it does in the application. (Nothing happens where the driver is elsewhere.)
    static void keepGLDriverLoaded()
    {
        for (auto* path : { "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so" })
            ::dlopen (path, RTLD_LAZY | RTLD_NODELETE);
    }
    void systemRequestedQuit() override { quit(); }
};

// The test programs share the plug-in's module configuration, in which START_JUCE_APPLICATION
// is reserved for the standalone wrapper; these are the two halves it would expand to.
JUCE_CREATE_APPLICATION_DEFINE (WindowTestApplication)
JUCE_MAIN_FUNCTION_DEFINITION
