#include "core/DriftglowProcessor.h"

namespace
{
// Shown when there is no folder to create at all: a relative "DRIFTGLOW_REC_DIR" (not a full
// path), or no known home folder for the Videos folder to live in.
juce::String describeMissingFolder()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("DRIFTGLOW_REC_DIR", {});
    return value.isNotEmpty() ? value : juce::String ("Videos/Driftglow");
}

bool isKnownHome (const juce::File& home)
{
    return home != juce::File() && ! home.isRoot() && home.isDirectory();
}
} // namespace

juce::File DriftglowProcessor::getRecordingsFolder()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("DRIFTGLOW_REC_DIR", {});

    if (value.isNotEmpty())
        return value.startsWithChar ('/') ? juce::File (value) : juce::File();

    // Without a home folder the Videos folder would resolve to "/Videos": no recording may land
    // outside the user's own folders.
    if (! isKnownHome (juce::File::getSpecialLocation (juce::File::userHomeDirectory)))
        return {};

    const auto videos = juce::File::getSpecialLocation (juce::File::userMoviesDirectory);

    if (videos == juce::File() || videos.isRoot())
        return {};

    return videos.getChildFile ("Driftglow");
}

RecordFormat DriftglowProcessor::getRecordFormat (int preset)
{
    switch (preset)
    {
        case 1:  return { 1920, 1080, 60 };
        case 2:  return { 1280, 720, 30 };
        case 3:  return { 1280, 720, 60 };
        case 4:  return { 1080, 1920, 30 };
        case 5:  return { 1080, 1080, 30 };
        default: return { 1920, 1080, 30 };
    }
}

bool DriftglowProcessor::startRecording()
{
    const auto folder = getRecordingsFolder();

    if (folder == juce::File())
    {
        setStatus ("Could not create " + describeMissingFolder());
        return false;
    }

    if (! folder.createDirectory())
    {
        setStatus ("Could not create " + folder.getFullPathName());
        return false;
    }

    // The recorder creates the file only when the first frame arrives, and then exclusively:
    // should another take have taken this name meanwhile, it moves on to the next free one.
    auto file = folder.getChildFile ("Driftglow " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S") + ".mov");

    if (file.exists())
        file = file.getNonexistentSibling (true);

    return recorder.start (file, getRecordFormat (recordPreset));
}
