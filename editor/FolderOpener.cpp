#include "editor/FolderOpener.h"

#include <algorithm>

namespace
{
// Openers usually hand the folder on and end within a fraction of a second.
constexpr int pollIntervalMs = 250;
} // namespace

JUCE_IMPLEMENT_SINGLETON (FolderOpener)

FolderOpener::~FolderOpener()
{
    // An opener still running now (JUCE is shutting down) is neither waited for nor stopped.
    stopTimer();
    clearSingletonInstance();
}

// On Linux the path goes to xdg-open as one argument with no shell in between: JUCE's own way
// hands "/bin/sh -c" a command line with the path merely double-quoted, so a folder name holding
// $(...), backticks, $VAR or a quote would run commands. A missing xdg-open shows only as an
// opener that ends at once.
bool FolderOpener::open (const juce::File& folder)
{
   #if JUCE_LINUX || JUCE_BSD
    auto opener = std::make_unique<juce::ChildProcess>();

    if (! opener->start (juce::StringArray { "xdg-open", folder.getFullPathName() }, 0))
        return false;

    running.push_back (std::move (opener));

    if (! isTimerRunning())
        startTimer (pollIntervalMs);

    return true;
   #else
    return folder.startAsProcess();
   #endif
}

void FolderOpener::timerCallback()
{
    // isRunning asks about that one child without waiting (waitpid on its own id, WNOHANG) and
    // so collects it once it has ended. One that somebody else collected counts as ended too.
    running.erase (std::remove_if (running.begin(), running.end(), [] (const auto& opener) { return ! opener->isRunning(); }),
                   running.end());

    if (running.empty())
        stopTimer();
}
