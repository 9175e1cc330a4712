#include "EditorWindowFixture.h"

// The timer's work against the real processor and recorder, away from takes: the status line,
// the Record strip and the hint. The editor has no window here, so nothing draws.

class EditorStatusTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        openEditor (false);
    }
};

TEST_F (EditorStatusTest, IdleShowsStatusOrSourceNameWithTheFrameRate)
{
    // Nothing has drawn, so the frame rate reads 0.
    struct Case { int scene; juce::String status; juce::String expected; };

    const Case cases[] {
        { 0, "", "Placeholder\n0 fps" },
        { 1, "", processor->getModelName() + "\n0 fps" },
        { 2, "", "\n0 fps" },
        { 7, "", "\n0 fps" },
        { 2, "Could not open image: x.png", "Could not open image: x.png\n0 fps" },
        { 0, "a.png  16 x 12", "a.png  16 x 12\n0 fps" },
    };

    for (const auto& c : cases)
    {
        setValue ("scene", (float) c.scene);
        processor->setStatus (c.status);
        Access::tick (*editor);
        EXPECT_EQ (status(), c.expected) << c.scene;
        expectStrip ("Record", false, true, true);
    }
}

TEST_F (EditorStatusTest, CancellingAnArmedTakeOpensTheResultWindow)
{
    // An earlier take's result is cleared by the next start; the cancel leaves none.
    setValue ("scene", 0.0f);
    editor->recordButtonClicked();
    Access::tick (*editor);
    EXPECT_EQ (Access::messageUntilMs (*editor), 0.0);

    editor->recordButtonClicked();
    EXPECT_EQ (processor->recorder.getState(), RecorderState::idle);
    EXPECT_GT (Access::messageUntilMs (*editor), juce::Time::getMillisecondCounterHiRes() + 19000.0);
    Access::tick (*editor);
    EXPECT_EQ (processor->recorder.getStatusMessage(), "");
    EXPECT_EQ (status(), "Placeholder\n0 fps");
    expectStrip ("Record", false, true, true);
}

TEST_F (EditorStatusTest, SavingDisablesTheStripAndTheStateIsShownOnReopen)
{
    // The recorder thread of this processor never ran, so a state set here stays put.
    auto& state = processor->recorder.state;

    struct Case { RecorderState state; const char* text; bool toggled, enabled, sizeBoxEnabled; const char* line; };

    const Case cases[] {
        { RecorderState::saving, "Saving", false, false, false, "Saving..." },
        { RecorderState::recording, "Stop", true, true, false, "REC 0:00   0 bytes" },
        { RecorderState::armed, "Cancel", true, true, false, "Armed. Starts on play." },
        { RecorderState::idle, "Record", false, true, true, "Placeholder" },
    };

    setValue ("scene", 0.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        state.store (c.state);
        Access::tick (*editor);
        expectStrip (c.text, c.toggled, c.enabled, c.sizeBoxEnabled);
        EXPECT_EQ (firstStatusLine(), c.line);

        // A window opened now shows the same at once, without an old result message. (Closing
        // the window ends a take, so the state is set again before it opens.)
        closeEditor();
        state.store (c.state);
        openEditor (false);
        expectStrip (c.text, c.toggled, c.enabled, c.sizeBoxEnabled);
        EXPECT_EQ (Access::messageUntilMs (*editor), 0.0);
    }

    state.store (RecorderState::idle);
}

TEST_F (EditorStatusTest, TimerFollowsASceneChangedByTheHost)
{
    setValue ("scene", 0.0f);
    Access::tick (*editor);
    EXPECT_EQ (Access::loadButton (*editor).getButtonText(), "Load image...");

    setValue ("scene", 1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return Access::loadButton (*editor).getButtonText() == "Load model..."; }, 2000));
    EXPECT_EQ (hint(), "Drop a GLB, glTF, FBX, OBJ, STL or PLY. Drag the model to turn it.");
    EXPECT_TRUE (pumpUntil ([&] { return firstStatusLine() == processor->getModelName(); }, 2000));
}

