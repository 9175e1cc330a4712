#pragma once

#include <juce_core/juce_core.h>

// Runs a program that we did not write (ImageMagick, libwebp's tools, ffmpeg, ...) with the
// given arguments, no shell involved. Returns its exit code, or -1 when it could not start or
// did not finish within the time-out; its combined output goes to `output` when given.
inline int runExternalTool (const juce::StringArray& arguments, juce::String* output = nullptr,
                            int timeoutMs = 120000)
{
    juce::ChildProcess process;

    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    auto text = process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return -1;
    }

    if (output != nullptr)
        *output = text;

    return (int) process.getExitCode();
}
