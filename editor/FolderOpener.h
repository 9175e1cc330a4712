#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

// Opens folders in the desktop's file manager. Each opener program it starts is a child of the
// host's process, so it is waited for once it has ended: left alone it would stay behind as a
// defunct process for as long as the host runs. The ended ones are collected by polling on the
// message thread, never by waiting there, and only our own children are asked about: the host's
// process, with its other children and its signal handling, is shared.
//
// One per process, because an opener may still run after the window that started it, or the
// whole plug-in instance, has gone; JUCE deletes it at shutdown. Message thread only.
class FolderOpener : private juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    FolderOpener() = default;
    ~FolderOpener() override;

    // Hands the folder to the desktop's opener and returns at once. False when the opener could
    // not be started.
    bool open (const juce::File& folder);

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (FolderOpener)

private:
    void timerCallback() override;

    std::vector<std::unique_ptr<juce::ChildProcess>> running;

    JUCE_DECLARE_NON_COPYABLE (FolderOpener)
};
