/*
 * Tests the pure helpers behind the editor's status text, Record button strip and hint line, each
 * fed plain values with no components. makeStatusText gets a StatusLineInputs built by
 * withRenderer and changed by one lambda per case, so each case shows which input wins the first
 * line. makeRecordingLine, recordStripLookFor and makeHintText are checked against tables of
 * expected strings and flags.
 */
#include <gtest/gtest.h>

#include "editor/StatusLine.h"

// The status line, Record strip and hint rules, from plain values.
namespace
{
StatusLineInputs withRenderer()
{
    // Baseline for every case: a renderer at 60 fps with both names set. The scene and all other
    // inputs stay at their defaults, which shows the picture name.
    StatusLineInputs in;
    in.hasRenderer = true;
    in.fps = 60.0f;
    in.imageName = "Placeholder";
    in.modelName = "knot";
    return in;
}
} // namespace

TEST (StatusLine, FirstLineFollowsThePriorityOrder)
{
    struct Case
    {
        const char* what;
        std::function<void (StatusLineInputs&)> set;
        juce::String expected;
    };

    // The cases fix these precedences. A shader error beats recording and a due take result, but
    // only with a renderer. Armed beats the processor status and a due message. A due, non-empty
    // take result beats the processor status and replaces both lines. The processor status beats
    // the scene name, which is blank outside scenes 0 and 1. Frame rates round halves to even, so
    // 60.5 and 59.5 both give 60.
    const Case cases[] {
        { "picture name in the Image scene", [] (auto&) {}, "Placeholder\n60 fps" },
        { "model name in the Model 3D scene", [] (auto& in) { in.scene = 1; }, "knot\n60 fps" },
        { "nothing in another scene, frame rate still second", [] (auto& in) { in.scene = 2; }, "\n60 fps" },
        { "processor status over the name", [] (auto& in) { in.processorStatus = "Loading a.glb..."; }, "Loading a.glb...\n60 fps" },
        { "take result while due, alone",
          [] (auto& in) { in.processorStatus = "x"; in.recorderMessage = "Saved a.mov (1.0 MB)"; in.recorderMessageDue = true; },
          "Saved a.mov (1.0 MB)" },
        { "take result no longer due",
          [] (auto& in) { in.processorStatus = "x"; in.recorderMessage = "Saved a.mov (1.0 MB)"; }, "x\n60 fps" },
        { "empty take result while due",
          [] (auto& in) { in.recorderMessageDue = true; }, "Placeholder\n60 fps" },
        { "armed over everything but an error",
          [] (auto& in) { in.recorderState = RecorderState::armed; in.processorStatus = "x"; in.recorderMessage = "old"; in.recorderMessageDue = true; },
          "Armed. Starts on play.\n60 fps" },
        { "recording",
          [] (auto& in) { in.recorderState = RecorderState::recording; in.recordedSeconds = 65.9; in.bytesWritten = 3456789; },
          "REC 1:05   3.3 MB\n60 fps" },
        { "recording with held frames",
          [] (auto& in) { in.recorderState = RecorderState::recording; in.recordedSeconds = 3.0; in.bytesWritten = 512; in.heldFrames = 2; },
          "REC 0:03   512 bytes   2 held\n60 fps" },
        { "saving", [] (auto& in) { in.recorderState = RecorderState::saving; }, "Saving...\n60 fps" },
        { "shader error over a recording",
          [] (auto& in) { in.recorderState = RecorderState::recording; in.shaderError = "post: 0:3 error"; }, "post: 0:3 error\n60 fps" },
        { "shader error over a take result",
          [] (auto& in) { in.shaderError = "scene failed"; in.recorderMessage = "Saved"; in.recorderMessageDue = true; }, "scene failed\n60 fps" },
        { "no renderer: no frame rate and no error",
          [] (auto& in) { in.hasRenderer = false; in.shaderError = "ignored"; }, "Placeholder" },
        { "frame rate rounded, halves to even", [] (auto& in) { in.fps = 60.5f; in.scene = 3; }, "\n60 fps" },
        { "frame rate rounded up", [] (auto& in) { in.fps = 29.6f; in.scene = 3; }, "\n30 fps" },
        { "frame rate half rounded to even upwards", [] (auto& in) { in.fps = 59.5f; in.scene = 3; }, "\n60 fps" },
    };

    for (const auto& c : cases)
    {
        // A fresh copy for each case, so one lambda's changes never carry into the next.
        auto in = withRenderer();
        c.set (in);
        EXPECT_EQ (makeStatusText (in), c.expected) << c.what;
    }
}

TEST (StatusLine, RecordingLineShowsMinutesSecondsAndSize)
{
    struct Case { double seconds; juce::int64 bytes; int held; const char* expected; };

    // Seconds truncate (59.999 shows 0:59), and minutes keep counting past 60 (3725.5 is 62:05).
    // Sizes under 1024 stay in bytes, with "byte" for exactly 1. Larger sizes use KB, MB or GB
    // with one decimal, and 1048575 shows as 1024.0 KB because the unit is picked before rounding.
    // Held frames appear only when above zero.
    const Case cases[] {
        { 0.0, 0, 0, "REC 0:00   0 bytes" },
        { 0.99, 1, 0, "REC 0:00   1 byte" },
        { 59.999, 1023, 0, "REC 0:59   1023 bytes" },
        { 60.0, 1024, 0, "REC 1:00   1.0 KB" },
        { 65.9, 3456789, 0, "REC 1:05   3.3 MB" },
        { 600.0, 1048575, 0, "REC 10:00   1024.0 KB" },
        { 3725.5, 1048576, 0, "REC 62:05   1.0 MB" },
        { 7.0, 1073741824, 1, "REC 0:07   1.0 GB   1 held" },
        { 7.0, 2048, -1, "REC 0:07   2.0 KB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeRecordingLine (c.seconds, c.bytes, c.held), juce::String (c.expected)) << c.seconds << " s, " << c.bytes;
}

TEST (StatusLine, RecordStripForEveryRecorderState)
{
    struct Case { RecorderState state; const char* text; bool toggled, enabled, sizeBoxEnabled; };

    // Only idle leaves the size box enabled, and only saving disables the button and clears its
    // toggle along with a busy label.
    const Case cases[] {
        { RecorderState::idle, "Record", false, true, true },
        { RecorderState::armed, "Cancel", true, true, false },
        { RecorderState::recording, "Stop", true, true, false },
        { RecorderState::saving, "Saving", false, false, false },
    };

    for (const auto& c : cases)
    {
        const auto look = recordStripLookFor (c.state);
        EXPECT_EQ (look.buttonText, juce::String (c.text));
        EXPECT_EQ (look.buttonToggled, c.toggled) << c.text;
        EXPECT_EQ (look.buttonEnabled, c.enabled) << c.text;
        EXPECT_EQ (look.sizeBoxEnabled, c.sizeBoxEnabled) << c.text;
    }
}

TEST (StatusLine, HintFollowsSceneAndRecorder)
{
    const juce::String videoImage = "The checks are see-through in the video: black is transparent.";
    const juce::String videoModel = "The checks are see-through in the video. The model stays solid.";

    struct Case { RecorderState state; int scene; juce::String expected; };

    // While idle, the hint depends on the scene and is empty outside scenes 0 and 1. In every
    // other state it is the video note, with the model wording only in scene 1, so saving in scene
    // 5 gets the image wording.
    const Case cases[] {
        { RecorderState::idle, 0, "Drop a PNG, JPG, GIF or WebP on the window." },
        { RecorderState::idle, 1, "Drop a GLB, glTF, FBX, OBJ, STL or PLY. Drag the model to turn it." },
        { RecorderState::idle, 2, "" },
        { RecorderState::idle, 7, "" },
        { RecorderState::armed, 0, videoImage },
        { RecorderState::recording, 1, videoModel },
        { RecorderState::saving, 5, videoImage },
        { RecorderState::saving, 1, videoModel },
    };

    for (const auto& c : cases)
        EXPECT_EQ (makeHintText (c.state, c.scene), c.expected) << (int) c.state << ", scene " << c.scene;
}
