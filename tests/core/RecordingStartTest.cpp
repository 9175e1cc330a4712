/*
 * Tests how the processor finds its recordings folder, starts a take and feeds it.
 * getRecordingsFolder takes DRIFTGLOW_REC_DIR when it is set and not empty, and otherwise uses a
 * Driftglow folder inside the Videos folder under HOME. startRecording creates that folder, names
 * the take after the local time and arms the recorder at the chosen preset's format. processBlock
 * then moves an armed take to recording, depending on the wrapper type, the host's transport and
 * offline rendering. ScopedEnvironment sets HOME and the recording variable for each case and puts
 * them back afterwards, so one case cannot leak into the next.
 */
#include "core/ProcessorTestSupport.h"
#include "recorder/VideoRecorderTestAccess.h"

#include "ScratchFolderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
// Sets (or with no value removes) an environment variable for the life of the object.
struct ScopedEnvironment
{
    // The old value is saved before anything is changed, because the destructor restores whatever
    // was saved. A variable that was unset leaves saved empty, so the destructor unsets it again.
    ScopedEnvironment (const char* variableName, std::optional<std::string> value)
        : name (variableName)
    {
        // The value is copied into a string at once, because the setenv below may invalidate the
        // pointer that getenv returned.
        if (const auto* old = std::getenv (name))
            saved = std::string (old);

        // An empty optional removes the variable, while an empty string sets it to "". The tests
        // use both, because each is a separate case for the folder lookup.
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    // When objects share a variable name they are destroyed in reverse order, so the outermost
    // object restores last and the variable ends with the value it had at the start.
    ~ScopedEnvironment()
    {
        if (saved)
            setenv (name, saved->c_str(), 1);
        else
            unsetenv (name);
    }

    // The pointer is kept as given and is not copied, so the name must outlive the object. Every
    // use in this file passes a string literal.
    const char* name;
    std::optional<std::string> saved;
};

using RecordingStartTest = ScratchFolderTest;
} // namespace

// Presets 0 to 5 each give their own format. Out-of-range presets such as -1 and 6 fall back to
// preset 0's format.
TEST (RecordFormat, Presets)
{
    const struct { int preset; RecordFormat format; } cases[] = {
        { 0, { 1920, 1080, 30 } }, { 1, { 1920, 1080, 60 } }, { 2, { 1280, 720, 30 } }, { 3, { 1280, 720, 60 } },
        { 4, { 1080, 1920, 30 } }, { 5, { 1080, 1080, 30 } }, { -1, { 1920, 1080, 30 } }, { 6, { 1920, 1080, 30 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DriftglowProcessor::getRecordFormat (c.preset), c.format) << c.preset;
}

// HOME points into the scratch folder, so the Videos fallback is worked out under it and the
// isAChildOf check below shows that the real user's home was never used.
TEST_F (RecordingStartTest, FolderFromTheEnvironmentOrTheVideosFolder)
{
    const auto home = folder.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const ScopedEnvironment homeVariable ("HOME", home.getFullPathName().toStdString());

    {
        // A path with a space in it is used exactly as given.
        const ScopedEnvironment rec ("DRIFTGLOW_REC_DIR", folder.getChildFile ("takes here").getFullPathName().toStdString());
        EXPECT_EQ (DriftglowProcessor::getRecordingsFolder(), folder.getChildFile ("takes here"));
    }

    // Empty counts as unset: the user's Videos folder, as JUCE finds it for this home.
    for (const auto& value : { std::optional<std::string> {}, std::optional<std::string> ("") })
    {
        const ScopedEnvironment rec ("DRIFTGLOW_REC_DIR", value);
        EXPECT_EQ (DriftglowProcessor::getRecordingsFolder(),
                   juce::File::getSpecialLocation (juce::File::userMoviesDirectory).getChildFile ("Driftglow"));
        // The fallback is derived from the HOME that was set above.
        EXPECT_TRUE (DriftglowProcessor::getRecordingsFolder().isAChildOf (home));
    }
}

// In each case the variables leave no absolute folder to use. getRecordingsFolder must return an
// empty File, and startRecording must fail with a short relative text and leave the recorder idle.
// The working directory is moved to an empty folder so that any folder resolved against it would
// appear there.
TEST_F (RecordingStartTest, NoRecordingOutsideTheUsersFolders)
{
    const auto workingFolder = folder.getChildFile ("cwd");
    ASSERT_TRUE (workingFolder.createDirectory());
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (workingFolder.setAsCurrentWorkingDirectory());

    // The status text shows the relative form, either the variable's text or "Videos/Driftglow",
    // because no full path could be formed.
    const struct { const char* name; std::optional<std::string> home, rec; const char* text; } cases[] = {
        { "a relative variable is not a full path", folder.getFullPathName().toStdString(), std::string ("takes/relative"),
          "Could not create takes/relative" },
        { "no home folder", std::string (""), std::nullopt, "Could not create Videos/Driftglow" },
        { "a home folder that is not there", std::string ("/nonexistent-driftglow-home"), std::nullopt,
          "Could not create Videos/Driftglow" },
    };

    // Recorded first, so that an empty HOME that turned into "/Videos" at the root would show up
    // as a change at the end.
    const bool rootVideosExisted = juce::File ("/Videos").exists();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedEnvironment homeVariable ("HOME", c.home);
        const ScopedEnvironment rec ("DRIFTGLOW_REC_DIR", c.rec);
        auto processor = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);

        EXPECT_EQ (DriftglowProcessor::getRecordingsFolder(), juce::File());
        EXPECT_FALSE (processor->startRecording());
        EXPECT_EQ (processor->getStatus(), c.text);
        EXPECT_EQ (processor->recorder.getState(), RecorderState::idle);
    }

    // An empty working folder shows that no relative path was created against it.
    EXPECT_EQ (workingFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (juce::File ("/Videos").exists(), rootVideosExisted) << "a recording folder was made at the root";
    previous.setAsCurrentWorkingDirectory();
}

// Neither "new" nor "takes" exists yet, so the first start must create the folder together with
// its parent.
TEST_F (RecordingStartTest, StartArmsWithAUniqueNameAndThePreset)
{
    const auto takes = folder.getChildFile ("new/takes");
    const ScopedEnvironment rec ("DRIFTGLOW_REC_DIR", takes.getFullPathName().toStdString());
    auto processor = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);
    // Preset 3 gives the 1280 x 720 at 60 format that is checked below.
    processor->recordPreset = 3;

    // The folder is made with its parents; the recorder is armed at the preset's size.
    ASSERT_TRUE (processor->startRecording());
    EXPECT_TRUE (takes.isDirectory());
    EXPECT_EQ (processor->recorder.getState(), RecorderState::armed);
    EXPECT_EQ (processor->recorder.getFormat(), (RecordFormat { 1280, 720, 60 }));
    EXPECT_EQ (processor->getStatus(), "");

    // Armed already: refused, no status; the folder is still created.
    takes.deleteRecursively();
    // The folder is created again even though the start is refused, so the folder is made before
    // the armed state is checked. A refusal while armed is not reported as a failure.
    EXPECT_FALSE (processor->startRecording());
    EXPECT_TRUE (takes.isDirectory());
    EXPECT_EQ (processor->getStatus(), "");
    // Stopping lets the starts in the loop below arm the recorder again.
    processor->recorder.stop();

    // The name is the start's local time; a name already there gets "(2)" before ".mov".
    const auto now = juce::Time::getCurrentTime();
    // The pattern uses dashes instead of colons and changes every second, so the expected name is
    // only valid while the clock stays on that second.
    const auto name = "Driftglow " + now.formatted ("%Y-%m-%d %H-%M-%S");

    // Up to three tries. If the second ticks between building the name and starting, the new take
    // gets a different name and the collision is never tested.
    for (int n = 0; n < 3; ++n)
    {
        // Both the plain name and the "(2)" name are taken, so the take must skip to the first
        // free number.
        for (const auto& f : { name + ".mov", name + "(2).mov" })
            takes.getChildFile (f).replaceWithText ("x");

        if (juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S") != now.formatted ("%Y-%m-%d %H-%M-%S"))
            continue;   // the second changed: try the check in the next one

        ASSERT_TRUE (processor->startRecording());
        const auto file = VideoRecorderTestAccess::outputFile (processor->recorder);
        processor->recorder.stop();

        // The start fell into the next second, so its name has no collision to resolve.
        if (! file.getFileName().startsWith (name))
            continue;

        EXPECT_EQ (file, takes.getChildFile (name + "(3).mov"));
        return;
    }

    FAIL() << "the clock's second kept changing";
}

// "plain" is a regular file, so a folder cannot be created under it.
TEST_F (RecordingStartTest, AFolderThatCannotBeCreated)
{
    const auto plain = folder.getChildFile ("plain");
    ASSERT_TRUE (plain.replaceWithText ("x"));
    const ScopedEnvironment rec ("DRIFTGLOW_REC_DIR", plain.getChildFile ("takes").getFullPathName().toStdString());
    auto processor = makeProcessorAs (juce::AudioProcessor::wrapperType_Standalone);

    EXPECT_FALSE (processor->startRecording());
    // Unlike the relative cases, this status shows the full path that failed.
    EXPECT_EQ (processor->getStatus(), "Could not create " + plain.getChildFile ("takes").getFullPathName());
    EXPECT_EQ (processor->recorder.getState(), RecorderState::idle);
}

// Each case sends three 512-sample blocks at 48 kHz. A take that starts on the first block records
// 3 * 512 / 48000 = 0.032 s. Standalone starts whatever the transport says; a VST3 host starts
// only when it is playing and not rendering offline.
TEST (RecorderFeed, TheCallbackStartsAndFeedsATake)
{
    const struct { const char* name; juce::AudioProcessor::WrapperType wrapper; bool playing, offline; RecorderState after; double seconds; } cases[] = {
        { "standalone: the first block starts", juce::AudioProcessor::wrapperType_Standalone, false, false, RecorderState::recording, 3 * 512 / 48000.0 },
        { "stopped host: stays armed", juce::AudioProcessor::wrapperType_VST3, false, false, RecorderState::armed, 0.0 },
        { "playing host: starts", juce::AudioProcessor::wrapperType_VST3, true, false, RecorderState::recording, 3 * 512 / 48000.0 },
        { "offline render: not fed", juce::AudioProcessor::wrapperType_VST3, true, true, RecorderState::armed, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = makeProcessorAs (c.wrapper);
        // The rate and block size are set before prepareToPlay, and the recorded seconds are
        // counted from that 48000 rate.
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        processor->setNonRealtime (c.offline);
        TestPlayHead head;
        // The play head reports 120 bpm at position 0, playing or stopped as the case says.
        head.position = makePosition (120.0, 0.0, c.playing);
        processor->setPlayHead (&head);
        // The recorder is armed directly with a tiny 16 x 16 format, which skips the folder lookup
        // that startRecording does.
        VideoRecorderTestAccess::arm (processor->recorder, { 16, 16, 30 });

        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;

        for (int i = 0; i < 3; ++i)
            processor->processBlock (buffer, midi);

        EXPECT_EQ (processor->recorder.getState(), c.after);
        EXPECT_DOUBLE_EQ (processor->recorder.getRecordedSeconds(), c.seconds);
        // Forced back to idle before the processor is destroyed at the end of the iteration.
        VideoRecorderTestAccess::setState (processor->recorder, RecorderState::idle);
    }
}
