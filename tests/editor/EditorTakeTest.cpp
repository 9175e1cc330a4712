#include "EditorWindowFixture.h"

#include "FileSizeLimit.h"
#include "recorder/MovieInspection.h"
#include "recorder/VideoRecorderTestAccess.h"

#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Whole takes with the real recorder, seen from the editor: Record while a take runs, the
// status line and Record strip from armed to saved, Folder after a saved take, and the one-off
// panel picture. Where no window draws, the test hands the recorder its frames itself.

struct VisualRendererProbe
{
    static void setErrorText (VisualRenderer& renderer, const juce::String& text)
    {
        const juce::ScopedLock lock (renderer.errorLock);
        renderer.errorText = text;
    }
};

namespace
{
// For a person to look at: with DRIFTGLOW_EDITOR_PICTURES naming a folder, the panel is
// written there as <name>.png at each step of a take.
void savePanelPicture (DriftglowEditor& editor, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("DRIFTGLOW_EDITOR_PICTURES", {});

    if (folder.isEmpty())
        return;

    // The panel paints no background of its own (the editor does), so it goes on one here.
    auto& panel = Access::panel (editor);
    juce::Image shot (juce::Image::ARGB, panel.getWidth() * 2, panel.getHeight() * 2, true);
    {
        juce::Graphics g (shot);
        g.fillAll (juce::Colour (0xff17151b));
        g.drawImageAt (panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f), 0, 0);
    }
    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (shot, out);
}
} // namespace

class EditorTakeTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        openEditor (false);
    }
};

TEST_F (EditorTakeTest, RecordWhileRecordingAsksTheTakeToSave)
{
    closeEditor();
    openEditor (true);
    click (Access::recordButton (*editor));
    ASSERT_EQ (processor->recorder.getState(), RecorderState::armed);
    processAudio();
    ASSERT_EQ (processor->recorder.getState(), RecorderState::recording);
    Access::tick (*editor);
    EXPECT_EQ (Access::recordButton (*editor).getButtonText(), "Stop");

    click (Access::recordButton (*editor));
    const auto state = processor->recorder.getState();
    EXPECT_TRUE (state == RecorderState::saving || state == RecorderState::idle) << (int) state;
    EXPECT_TRUE (pumpUntil ([&] { return processor->recorder.getState() == RecorderState::idle; }));
}

TEST_F (EditorTakeTest, FolderAfterASavedTakeOpensTheTakesFolder)
{
    StandInOpener opener (folder);

    // A take of its own, saved by the real recorder: armed, started by audio, one frame handed
    // over by the test while no window draws (so no renderer captures meanwhile).
    closeEditor();
    ASSERT_TRUE (processor->startRecording());
    processAudio();
    ASSERT_EQ (processor->recorder.getState(), RecorderState::recording);
    ASSERT_TRUE (pumpUntil ([&] { processAudio(); return pushDueFrame(); }, 5000));
    processor->recorder.stop();
    ASSERT_TRUE (pumpUntil ([&] { return processor->recorder.getState() == RecorderState::idle; }));
    const auto take = processor->recorder.getLastFile();
    ASSERT_TRUE (take.existsAsFile()) << processor->recorder.getStatusMessage();
    openEditor (true);

    // The recordings folder setting has moved on since; the take's own folder is shown.
    const ScopedEnvironment elsewhere ("DRIFTGLOW_REC_DIR", folder.getChildFile ("Elsewhere").getFullPathName());
    click (Access::folderButton (*editor));
    EXPECT_EQ (opener.nextCall().joinIntoString ("|"), "1|" + take.getParentDirectory().getFullPathName());
    EXPECT_FALSE (folder.getChildFile ("Elsewhere").exists());

    // Once the take is gone, the recordings folder is opened (and made) instead.
    take.deleteFile();
    click (Access::folderButton (*editor));
    EXPECT_EQ (opener.nextCall().joinIntoString ("|"), "1|" + folder.getChildFile ("Elsewhere").getFullPathName());
}

TEST_F (EditorTakeTest, TakeFromArmedToSavedWithTheRealRecorder)
{
    setValue ("scene", 0.0f);
    Access::tick (*editor);
    EXPECT_EQ (hint(), "Drop a PNG, JPG, GIF or WebP on the window.");
    savePanelPicture (*editor, "1-idle");

    // Armed.
    editor->recordButtonClicked();
    Access::tick (*editor);
    EXPECT_EQ (status(), "Armed. Starts on play.\n0 fps");
    expectStrip ("Cancel", true, true, false);
    EXPECT_EQ (hint(), "The checks are see-through in the video: black is transparent.");
    savePanelPicture (*editor, "2-armed");

    // Recording: the first audio block starts it; time and size follow.
    processAudio();
    Access::tick (*editor);
    EXPECT_EQ (status(), "REC 0:00   0 bytes\n0 fps");
    expectStrip ("Stop", true, true, false);

    // Frames are handed over faster than the recorder takes them, so some are held back.
    recordUntilWritten();
    processAudio ((int) (3.2 * 48000.0 / 512.0));
    Access::tick (*editor);
    auto& recorder = processor->recorder;
    const auto seconds = (int) recorder.getRecordedSeconds();
    const auto held = recorder.getHeldFrames();
    ASSERT_GE (seconds, 3);
    ASSERT_LT (seconds, 10);
    EXPECT_EQ (firstStatusLine(), "REC 0:0" + juce::String (seconds) + "   "
                                      + juce::File::descriptionOfSizeInBytes (recorder.getBytesWritten())
                                      + (held > 0 ? "   " + juce::String (held) + " held" : juce::String()));
    EXPECT_TRUE (status().endsWith ("\n0 fps"));
    setValue ("scene", 1.0f);
    Access::tick (*editor);
    EXPECT_EQ (hint(), "The checks are see-through in the video. The model stays solid.");
    savePanelPicture (*editor, "3-recording");

    // Stop: saved, and the result stands alone in the status line.
    editor->recordButtonClicked();
    ASSERT_TRUE (pumpUntil ([&] { return processor->recorder.getState() == RecorderState::idle; }));
    Access::tick (*editor);
    const auto message = processor->recorder.getStatusMessage();
    EXPECT_TRUE (message.startsWith ("Saved Driftglow ")) << message;
    EXPECT_EQ (status(), message);
    expectStrip ("Record", false, true, true);
    EXPECT_EQ (hint(), "Drop a GLB, glTF, FBX, OBJ, STL or PLY. Drag the model to turn it.");
    savePanelPicture (*editor, "4-saved");

    // The result outranks the processor's status while it is due...
    processor->setStatus ("something newer");
    Access::tick (*editor);
    EXPECT_EQ (status(), message);

    // ...and after its 20 seconds the status and frame rate return.
    auto& until = Access::messageUntilMs (*editor);
    EXPECT_NEAR (until - juce::Time::getMillisecondCounterHiRes(), 20000.0, 1000.0);
    until = juce::Time::getMillisecondCounterHiRes() - 1.0;
    Access::tick (*editor);
    EXPECT_EQ (status(), "something newer\n0 fps");
}

TEST_F (EditorTakeTest, TakeWithoutFramesReportsNothingRecorded)
{
    editor->recordButtonClicked();
    processAudio();
    ASSERT_EQ (processor->recorder.getState(), RecorderState::recording);
    editor->recordButtonClicked();
    ASSERT_TRUE (pumpUntil ([&] { return processor->recorder.getState() == RecorderState::idle; }));
    Access::tick (*editor);
    EXPECT_EQ (status(), "Nothing recorded.");
}

TEST_F (EditorTakeTest, ShaderErrorOutranksEverythingButKeepsTheFrameRate)
{
    auto* renderer = DriftglowEditorTestAccess::renderer (*editor);
    ASSERT_NE (renderer, nullptr);
    VisualRendererProbe::setErrorText (*renderer, "post: 0:12: error");

    Access::tick (*editor);
    EXPECT_EQ (status(), "post: 0:12: error\n0 fps");

    editor->recordButtonClicked();
    processAudio();
    ASSERT_EQ (processor->recorder.getState(), RecorderState::recording);
    processor->setStatus ("status");
    Access::tick (*editor);
    EXPECT_EQ (status(), "post: 0:12: error\n0 fps");

    editor->recordButtonClicked();
    ASSERT_TRUE (pumpUntil ([&] { return processor->recorder.getState() == RecorderState::idle; }));
    Access::tick (*editor);
    EXPECT_EQ (status(), "post: 0:12: error\n0 fps");

    VisualRendererProbe::setErrorText (*renderer, {});
    Access::tick (*editor);
    EXPECT_EQ (status(), "Nothing recorded.");
}

//==============================================================================
// A take cut back by a file-size limit (as a disk that filled up), then two takes in a row, as
// a user records again after making room: each is saved whole and plays, and the status line
// shows its own result. The takes run on the clock as the program runs them: sound in real
// time, and each picture handed over one redraw after its claim, so the recorder thread has
// looked at the take before its first picture arrives.
class EditorTakesAfterAFailureTest : public EditorTakeTest
{
protected:
    // Runs the take until it holds `seconds` of sound or ends by itself. Every picture handed
    // over differs from the one before; like a renderer slower than the encoder, the loop waits
    // for a free buffer, so no picture is held back and the last one handed over is the movie's
    // last. Sound keeps up with the clock before every claim, however long that wait took.
    void runTake (double seconds)
    {
        auto& recorder = processor->recorder;
        const auto format = recorder.getFormat();
        std::vector<std::uint8_t> pixels ((std::size_t) format.width * (std::size_t) format.height * 4, 0xff);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto redrawMs = 1000.0 / 60.0;
        auto nextRedraw = start + redrawMs;
        juce::int64 fed = 0;
        int waitingClaim = -1;

        auto feedSound = [&]
        {
            for (; (double) fed < (juce::Time::getMillisecondCounterHiRes() - start) * 48.0; fed += 512)
                processAudio();
        };

        while (recorder.getState() == RecorderState::recording && recorder.getRecordedSeconds() < seconds)
        {
            feedSound();

            if (juce::Time::getMillisecondCounterHiRes() >= nextRedraw)
            {
                if (waitingClaim >= 0)
                {
                    pixels[(std::size_t) (waitingClaim % format.height) * (std::size_t) format.width * 4 + 1] ^= 0xff;
                    pumpUntil ([&] { return VideoRecorderTestAccess::freeFrameCount (recorder) > 0; });
                    recorder.pushFrame (waitingClaim, pixels.data());
                    lastHandedOver = waitingClaim;
                    feedSound();
                }

                waitingClaim = recorder.claimFrameIndex();
                nextRedraw += redrawMs;
            }

            pumpFor (1);
        }
    }

    // Presses Record and lets the first block of sound start the take; the recorder thread gets
    // its first passes before any picture.
    void startTake()
    {
        lastHandedOver = -1;
        editor->recordButtonClicked();
        ASSERT_EQ (processor->recorder.getState(), RecorderState::armed);
        processAudio();
        ASSERT_EQ (processor->recorder.getState(), RecorderState::recording);
        pumpFor (20);
        Access::tick (*editor);
    }

    // Stop pressed while the take records; a take that has ended by itself is only waited for
    // (Record would start a new one once it is saved).
    void endTake (bool pressStop)
    {
        if (pressStop)
            editor->recordButtonClicked();

        ASSERT_TRUE (pumpUntil ([&] { return processor->recorder.getState() == RecorderState::idle; }));
        Access::tick (*editor);
    }

    int lastHandedOver = -1;
};

TEST_F (EditorTakesAfterAFailureTest, TakesAfterOneCutBackByAFileSizeLimitAreSavedWhole)
{
    using namespace movie_inspection;
    auto& recorder = processor->recorder;
    processor->recordPreset = 2;   // 720p at 30 frames per second

    // The first take: its sound fills the writer's 256 KB buffer within about 1.4 s, and the
    // first write to the file crosses the limit.
    {
        const FileSizeLimit limit (200000);
        ASSERT_TRUE (limit.ok);
        startTake();
        runTake (10.0);
        ASSERT_NE (recorder.getState(), RecorderState::recording) << "the limit did not end the take";
        endTake (false);
    }

    const auto cutBack = recorder.getLastFile();
    EXPECT_EQ (status(), "Stopped, disk nearly full. Saved " + cutBack.getFileName() + " ("
                             + juce::File::descriptionOfSizeInBytes (cutBack.getSize()) + ")");
    EXPECT_LE (cutBack.getSize(), 200000);

    std::set<juce::File> taken { cutBack };

    for (int take = 2; take <= 3; ++take)
    {
        SCOPED_TRACE ("take " + std::to_string (take));
        startTake();
        EXPECT_EQ (firstStatusLine(), "REC 0:00   0 bytes") << "no file is open yet";

        runTake (1.0);
        ASSERT_EQ (recorder.getState(), RecorderState::recording) << status();
        endTake (true);

        // Its own file, its own text.
        const auto file = recorder.getLastFile();
        EXPECT_TRUE (taken.insert (file).second) << "the text names an earlier take";
        EXPECT_EQ (status(), "Saved " + file.getFileName() + " (" + juce::File::descriptionOfSizeInBytes (file.getSize()) + ")");

        const auto probed = probe (file);
        EXPECT_TRUE (probed.errors.isEmpty()) << probed.errors;
        ASSERT_EQ (probed.streams.size(), 2);
        EXPECT_EQ (probed.streams[0]["width"].toString(), "1280");
        EXPECT_EQ (probed.streams[0]["nb_frames"].toString(), juce::String (lastHandedOver + 1));
        EXPECT_EQ (probed.streams[1]["duration_ts"].toString(), juce::String (juce::roundToInt (recorder.getRecordedSeconds() * 48000.0)));

        // About a second of sound, and as much picture at 30 frames per second: the last claim
        // is never handed over, and the picture may trail the sound by about a frame.
        EXPECT_NEAR (lastHandedOver + 1, recorder.getRecordedSeconds() * 30.0, 3.0);

        const auto decoded = runProgram ({ "ffmpeg", "-nostdin", "-v", "warning", "-guess_layout_max", "0",
                                           "-i", file.getFullPathName().toStdString(), "-f", "null", "-" });
        EXPECT_EQ (decoded.exitCode, 0);
        EXPECT_EQ (decoded.err, "");
    }
}

//==============================================================================
// The one-off panel picture, 2 s into the first take of a window.

class PanelShotTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        shot = folder.getChildFile ("panel.png");
        shotVariable = std::make_unique<ScopedEnvironment> ("DRIFTGLOW_PANEL_SHOT", shot.getFullPathName());
    }

    void TearDown() override
    {
        shotVariable.reset();
        EditorWindowTest::TearDown();
    }

    // Records just past the 2 s mark and lets the timer look.
    void recordPastTwoSeconds()
    {
        editor->recordButtonClicked();
        processAudio ((int) (1.9 * 48000.0 / 512.0));
        Access::tick (*editor);
        processAudio ((int) (0.3 * 48000.0 / 512.0));
        ASSERT_EQ (processor->recorder.getState(), RecorderState::recording);
        ASSERT_GT (processor->recorder.getRecordedSeconds(), 2.0);
        Access::tick (*editor);
    }

    void endTake()
    {
        processor->recorder.stop();
        ASSERT_TRUE (pumpUntil ([&] { return processor->recorder.getState() == RecorderState::idle; }));
    }

    juce::File shot;
    std::unique_ptr<ScopedEnvironment> shotVariable;
};

TEST_F (PanelShotTest, WritesThePanelOnceAfterTwoSeconds)
{
    openEditor (false);
    shot.replaceWithText (juce::String::repeatedString ("old content ", 100000));

    editor->recordButtonClicked();
    processAudio ((int) (1.9 * 48000.0 / 512.0));
    Access::tick (*editor);
    EXPECT_TRUE (shot.loadFileAsString().startsWith ("old content")) << "not before 2 s";
    editor->recordButtonClicked();
    endTake();

    recordPastTwoSeconds();
    const auto picture = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (picture.isValid()) << "the old, longer content was replaced by a whole PNG";
    auto& panel = Access::panel (*editor);
    EXPECT_EQ (picture.getWidth(), panel.getWidth());
    EXPECT_EQ (picture.getHeight(), panel.getHeight());
    EXPECT_EQ (picture.getWidth(), 252);
    // The Record button is in it, drawn opaque.
    const auto button = Access::recordButton (*editor).getBoundsInParent().getCentre();
    EXPECT_EQ (picture.getPixelAt (button.x, button.y + 8).getAlpha(), 255);
    endTake();

    // Later takes in the same window take none.
    shot.deleteFile();
    recordPastTwoSeconds();
    EXPECT_FALSE (shot.exists());
    endTake();
}

TEST_F (PanelShotTest, HiddenPanelWritesNothingAndLeavesTheFileAlone)
{
    processor->panelVisible = false;   // as a project restored with the controls hidden
    openEditor (false);
    shot.replaceWithText ("keep me");

    recordPastTwoSeconds();

    EXPECT_EQ (shot.loadFileAsString(), "keep me");
    endTake();
}

TEST_F (PanelShotTest, PipeOrFolderInPlaceOfTheFileIsLeftAlone)
{
    openEditor (false);
    ASSERT_EQ (mkfifo (shot.getFullPathName().toRawUTF8(), 0600), 0);

    // Writing into a pipe would block the window once nobody reads; here the test reads,
    // without waiting, to see whether anything arrived.
    const int reader = open (shot.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE (reader, 0);

    recordPastTwoSeconds();
    endTake();

    char byte = 0;
    EXPECT_LE (read (reader, &byte, 1), 0) << "something was written into the pipe";
    close (reader);

    struct stat info {};
    EXPECT_TRUE (stat (shot.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode));

    // A folder in its place is not touched either.
    shot.deleteFile();
    shot.createDirectory();
    closeEditor();
    openEditor (false);
    recordPastTwoSeconds();
    endTake();
    EXPECT_TRUE (shot.isDirectory());
    EXPECT_EQ (shot.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (PanelShotTest, UnwritablePathIsSilent)
{
    const ScopedEnvironment badPath ("DRIFTGLOW_PANEL_SHOT", folder.getChildFile ("no/such/folder/p.png").getFullPathName());
    openEditor (false);
    recordPastTwoSeconds();
    EXPECT_FALSE (folder.getChildFile ("no").exists());
    endTake();
}
