#pragma once

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

// A JUCE application that runs Google Benchmark cases on the GL thread of a small window's
// OpenGL 3.2 context (Mesa's llvmpipe under xvfb-run), then quits. A benchmark program derives
// from it: it takes its own command-line options, sets up on the message thread, registers and
// runs its cases on the GL thread, and cleans up on the message thread again.
class GLBenchmarkApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationVersion() override { return "0.2.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        std::vector<std::string> arguments { getApplicationName().toStdString() };

        for (auto& arg : getCommandLineParameterArray())
            if (! takeOption (arg))
                arguments.push_back (arg.toStdString());

        prepare();
        openWindow();

        std::vector<char*> argv;

        for (auto& a : arguments)
            argv.push_back (a.data());

        int argc = (int) argv.size();
        benchmark::Initialize (&argc, argv.data());

        std::atomic<bool> done { false };

        context.executeOnGLThread ([&] (juce::OpenGLContext&)
        {
            using namespace juce::gl;
            std::printf ("OpenGL: %s, %s\n", (const char*) glGetString (GL_RENDERER), (const char*) glGetString (GL_VERSION));
            runOnGLThread();
            done = true;
        }, false);

        while (! done.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        const auto error = finish();

        if (error.isNotEmpty())
            std::printf ("%s\n", error.toRawUTF8());

        context.detach();
        window.reset();

        // A quit posted from inside a nested dispatch loop is lost on Linux; a timer's is not.
        juce::Timer::callAfterDelay (10, [] { quit(); });
    }

    void shutdown() override {}
    void systemRequestedQuit() override { quit(); }

protected:
    // Message thread: true when the argument is one of the program's own options; every other
    // argument goes to Google Benchmark.
    virtual bool takeOption (const juce::String& argument) = 0;
    // Message thread, before the context exists.
    virtual void prepare() = 0;
    // GL thread, context current: registers the cases, runs them and releases GL objects.
    virtual void runOnGLThread() = 0;
    // Message thread, after the runs: releases what prepare made; returns a shader error text.
    virtual juce::String finish() = 0;

    static juce::File fileOption (const juce::String& argument)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (argument.fromFirstOccurrenceOf ("=", false, false));
    }

private:
    void openWindow()
    {
        window = std::make_unique<juce::DocumentWindow> (getApplicationName(), juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        surface.setSize (64, 64);
        window->setContentNonOwned (&surface, true);
        window->setVisible (true);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        context.attachTo (surface);
    }

    juce::Component surface;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::OpenGLContext context;
};
