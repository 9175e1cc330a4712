#include "PluginHost.h"

#include "GoogleTestArguments.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A real JUCE application, so that windows (the plug-in editor) can open under Xvfb. It runs
// the GoogleTest cases once the message loop is up and quits with their result.
class HostTestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "DriftglowHostTest"; }
    const juce::String getApplicationVersion() override { return "0.2.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        auto args = getCommandLineParameterArray();
        std::vector<std::string> storage { "driftglow_host_test" };

        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--plugin" && i + 1 < args.size())
                pluginBundle() = juce::File (args[++i]);
            else
                storage.push_back (args[i].toStdString());
        }

        initGoogleTest (storage);

        if (! pluginBundle().exists())
        {
            std::fprintf (stderr, "no plug-in bundle given (--plugin <path to Driftglow.vst3>)\n");
            setApplicationReturnValue (2);
        }
        else
        {
            setApplicationReturnValue (RUN_ALL_TESTS() == 0 ? 0 : 1);
        }

        // A quit posted from inside a nested dispatch loop is lost on Linux; a timer is not.
        juce::Timer::callAfterDelay (10, [] { quit(); });
    }

    void shutdown() override {}
    void systemRequestedQuit() override { quit(); }
};

START_JUCE_APPLICATION (HostTestApplication)
