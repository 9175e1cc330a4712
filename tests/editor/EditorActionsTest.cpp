/*
 * Drives the real editor through the window fixture and checks what the user's actions do to the
 * processor: file drops and the load dialog, the buttons and the record-size box, mouse gestures
 * on the view, the parameter gestures a host would see, and the Folder button starting a desktop
 * opener. Drops, model loads and dialogs finish on the message thread, so the tests pump the loop
 * with pumpUntil and pumpFor and call Access::tick to refresh the editor. The helpers at the top
 * build OBJ grids, search the component tree and wait for JUCE's own file dialog. The helpers at
 * the bottom read /proc to list this process's children, so the tests can show that every opener
 * is waited for.
 */
#include "EditorWindowFixture.h"

#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// What the user's actions do, fed through the editor's window as the display's events arrive,
// against the real processor (and its real recorder and model loader).

namespace
{
// A flat grid of 2 x n x n triangles as OBJ text: big enough that its parse is still running
// when the drop has been handled.
juce::File writeGridModel (const juce::File& file, int n)
{
    // The grid has (n + 1)^2 vertices and 2 * n^2 faces, so n = 300 gives the 180000 triangles the
    // loading test expects.
    std::string text;
    // Reserves about 64 bytes per grid cell as a size estimate.
    text.reserve ((size_t) n * (size_t) n * 64);
    // The vertex heights cycle through these five values. For example, x = 1, y = 0 gives 7 % 5 =
    // 2, which picks "0.2".
    const char* const heights[] = { "0", "0.1", "0.2", "0.3", "0.4" };

    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            text += "v " + std::to_string (x) + " " + std::to_string (y) + " " + heights[(x * 7 + y * 3) % 5] + "\n";

    // OBJ vertex indices start at 1. With n = 4, the point (1, 1) is vertex 1 * 5 + 1 + 1 = 7.
    const auto vertex = [n] (int x, int y) { return std::to_string (y * (n + 1) + x + 1); };

    // Each cell is split into two triangles along the diagonal from (x, y) to (x + 1, y + 1).
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            text += "f " + vertex (x, y) + " " + vertex (x + 1, y) + " " + vertex (x + 1, y + 1) + "\n"
                  + "f " + vertex (x, y) + " " + vertex (x + 1, y + 1) + " " + vertex (x, y + 1) + "\n";

    file.replaceWithData (text.data(), text.size());
    return file;
}

// A depth-first search that checks each child before that child's own children, returning the
// first match or null.
template <typename Type>
Type* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;

        if (auto* deeper = findChild<Type> (*child))
            return deeper;
    }

    return nullptr;
}

// Polls the currently modal component for up to 5 s and returns null on timeout. It works only
// with JUCE's own dialog box, not a desktop one.
juce::FileChooserDialogBox* waitForFileDialog()
{
    juce::FileChooserDialogBox* dialog = nullptr;
    pumpUntil ([&]
    {
        dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
        return dialog != nullptr;
    }, 5000);
    return dialog;
}

// A result of 0 cancels and 1 accepts. The extra 20 ms lets the chooser's callback act on the
// answer.
void closeFileDialog (juce::FileChooserDialogBox& dialog, int result)
{
    dialog.exitModalState (result);
    pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 5000);
    pumpFor (20);
}
} // namespace

//==============================================================================
class EditorActionsTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        // Each test starts with the editor window open and shown.
        openEditor (true);
    }
};

TEST_F (EditorActionsTest, DropsLoadTheFirstPictureOrModelAndSwitchTheScene)
{
    const auto picture = writePicture ("a.png").getFullPathName();
    const auto otherPicture = writePicture ("Second.PNG", juce::Colours::blue).getFullPathName();
    const auto notes = folder.getChildFile ("notes.txt");
    notes.replaceWithText ("not a picture");
    // Big enough that its parse is still running when the drop has been handled.
    const auto slowModel = writeGridModel (folder.getChildFile ("ship.OBJ"), 300).getFullPathName();
    const auto model = writeGridModel (folder.getChildFile ("b.obj"), 4).getFullPathName();

    struct Case
    {
        const char* what;
        juce::StringArray files;
        bool taken;
        int scene;
        juce::String imageName;
        juce::String statusStart;
    };

    // A refused drop leaves scene 4 in place. A picture moves to scene 0 and a model to scene 1.
    // The status shows the name, two spaces and the writePicture size of 16 x 12.
    const Case cases[] {
        { "nothing loadable: refused, nothing changes", { notes.getFullPathName() }, false, 4, "Placeholder", "" },
        { "an empty drop", {}, false, 4, "Placeholder", "" },
        { "a picture", { picture }, true, 0, "a.png", "a.png  16 x 12" },
        { "extensions ignore case; the first loadable file wins", { notes.getFullPathName(), otherPicture, picture },
          true, 0, "Second.PNG", "Second.PNG  16 x 12" },
        { "a picture before a model loads only the picture", { picture, model }, true, 0, "a.png", "a.png  16 x 12" },
        { "a model after a text file", { notes.getFullPathName(), slowModel }, true, 1, "Placeholder", "Loading ship.OBJ..." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The picture, status and scene are reset for every case. Scene 4 is used so that any
        // switch to 0 or 1 shows.
        processor->usePlaceholderImage();
        processor->setStatus ({});
        setValue ("scene", 4.0f);

        // The drag check must agree with whether the drop is then taken.
        EXPECT_EQ (editor->isInterestedInFileDrag (c.files), c.taken);
        dropFiles (c.files);

        EXPECT_EQ (value ("scene"), (float) c.scene);
        EXPECT_EQ (processor->getImageName(), c.imageName);
        EXPECT_TRUE (processor->getStatus().startsWith (c.statusStart)) << processor->getStatus();
        // Let a queued model load end before the next case.
        pumpUntil ([&] { return ! processor->getStatus().startsWith ("Loading"); }, 60000);
    }
}

TEST_F (EditorActionsTest, DroppedModelShowsItsLoadingTextThenItsNameAndTriangles)
{
    // 300 cells give 2 * 300 * 300 = 180000 triangles.
    const auto model = writeGridModel (folder.getChildFile ("grid.obj"), 300);
    setValue ("scene", 0.0f);
    // The tick makes the editor show scene 0 before the drop switches it to the model scene.
    Access::tick (*editor);

    ASSERT_TRUE (dropFiles ({ model.getFullPathName() }));
    EXPECT_EQ (value ("scene"), 1.0f);

    Access::tick (*editor);
    EXPECT_EQ (firstStatusLine(), "Loading grid.obj...");
    // In the model scene the button offers a model, even while a load is still running.
    EXPECT_EQ (Access::loadButton (*editor).getButtonText(), "Load model...");

    EXPECT_TRUE (pumpUntil ([&] { return firstStatusLine().startsWith ("grid.obj  180000 triangles"); }, 60000))
        << firstStatusLine();
    // The status has a second part that ends with the frame rate.
    EXPECT_TRUE (status().endsWith (" fps"));
}

TEST_F (EditorActionsTest, LoadButtonOpensTheDialogForTheSceneAndLoadsTheChosenFile)
{
    // Without a desktop dialog, JUCE opens its own dialog box, which waitForFileDialog can find
    // and answer.
    ASSERT_FALSE (juce::FileChooser::isPlatformDialogAvailable()) << "a desktop dialog would wait for a person";

    const auto picture = writePicture ("chosen.png");

    struct Case
    {
        int scene;
        const char* title;
        const char* suitable;
        const char* unsuitable;
    };

    // Each filter ignores the case of the extension. Scene 5 has no button but still gets the
    // image dialog.
    const Case cases[] {
        { 0, "Choose an image", "x.WebP", "x.glb" },
        { 1, "Choose a 3D model", "x.PLY", "x.png" },
        { 5, "Choose an image", "x.jpeg", "x.stl" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        setValue ("scene", (float) c.scene);
        processor->setStatus ({});

        // The button only shows in the Image and Model 3D scenes; other scenes reach the same call.
        if (c.scene <= 1)
        {
            // The tick lets the editor show the load button for the new scene.
            Access::tick (*editor);
            click (Access::loadButton (*editor));
        }
        else
        {
            editor->loadButtonClicked();
        }

        auto* dialog = waitForFileDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), c.title);

        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        EXPECT_TRUE (browser->isFileSuitable (folder.getChildFile (c.suitable)));
        EXPECT_FALSE (browser->isFileSuitable (folder.getChildFile (c.unsuitable)));

        // Cancelled: nothing changes.
        closeFileDialog (*dialog, 0);
        EXPECT_EQ (value ("scene"), (float) c.scene);
        EXPECT_EQ (processor->getImageName(), "Placeholder");
        EXPECT_EQ (processor->getStatus(), "");
    }

    // A folder or a file that is not there is not loaded; a picture is, and shows its scene.
    for (const auto* name : { "", "missing.png", "chosen.png" })
    {
        SCOPED_TRACE (name);
        // The model dialog is opened here, yet a typed PNG name is still loaded as a picture and
        // moves the scene to 0.
        setValue ("scene", 1.0f);
        Access::tick (*editor);
        click (Access::loadButton (*editor));

        auto* dialog = waitForFileDialog();
        ASSERT_NE (dialog, nullptr);
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        // The browser is rooted at the scratch folder, so names resolve there. An empty name picks
        // the folder itself.
        browser->setRoot (folder);
        browser->setFileName (name);
        closeFileDialog (*dialog, 1);

        // Only chosen.png exists, so only that name loads.
        const bool loads = juce::String (name) == picture.getFileName();
        EXPECT_EQ (value ("scene"), loads ? 0.0f : 1.0f);
        EXPECT_EQ (processor->getImageName(), loads ? "chosen.png" : "Placeholder");
    }
}

TEST_F (EditorActionsTest, DialogAnsweredAfterTheWindowClosedIsDropped)
{
    ASSERT_FALSE (juce::FileChooser::isPlatformDialogAvailable());

    writePicture ("late.png");
    setValue ("scene", 0.0f);
    editor->loadButtonClicked();
    ASSERT_NE (waitForFileDialog(), nullptr);

    // Closing the window takes its dialog with it; nothing is loaded and nothing crashes.
    closeEditor();
    // Gives any late callback from the dialog time to run before the checks.
    pumpFor (50);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (processor->getImageName(), "Placeholder");
}

// The cases run in order and share state. The second Record click cancels the take armed by the
// first, and the Main page case follows the FX page case. Each case prepares, ticks so the editor
// reflects the change, clicks its target and then checks.
TEST_F (EditorActionsTest, ButtonsActOnTheProcessor)
{
    const auto picture = writePicture ("shown.png");
    // Captured before any model is loaded, so it is the built-in knot's name.
    const auto knotName = processor->getModelName();

    struct Case
    {
        const char* what;
        std::function<void()> before;
        std::function<juce::Component&()> target;
        std::function<void()> check;
    };

    const Case cases[] {
        { "source button in the Image scene returns to the placeholder",
          [&] { setValue ("scene", 0.0f); processor->loadImage (picture); ASSERT_EQ (processor->getImageName(), "shown.png"); },
          [&]() -> juce::Component& { return Access::sourceButton (*editor); },
          [&] { EXPECT_EQ (processor->getImageName(), "Placeholder"); } },

        { "source button in the Model 3D scene returns to the built-in knot",
          [&]
          {
              setValue ("scene", 1.0f);
              processor->loadModel (writeGridModel (folder.getChildFile ("g.obj"), 3));
              // The model load finishes asynchronously, so the test waits until the name has
              // changed.
              ASSERT_TRUE (pumpUntil ([&] { return processor->getModelName() != knotName; }));
          },
          [&]() -> juce::Component& { return Access::sourceButton (*editor); },
          [&] { EXPECT_EQ (processor->getModelName(), knotName); } },

        { "FX page",
          [&] { processor->editorPage = 0; },
          [&]() -> juce::Component& { return Access::fxPageButton (*editor); },
          [&]
          {
              EXPECT_EQ (processor->editorPage, 1);
              EXPECT_TRUE (Access::fxPageButton (*editor).getToggleState());
              EXPECT_FALSE (Access::mainPageButton (*editor).getToggleState());
          } },

        { "Main page",
          [&] { editor->setPage (1); },
          [&]() -> juce::Component& { return Access::mainPageButton (*editor); },
          [&]
          {
              EXPECT_EQ (processor->editorPage, 0);
              EXPECT_TRUE (Access::mainPageButton (*editor).getToggleState());
          } },

        { "Record arms a take",
          [] {},
          [&]() -> juce::Component& { return Access::recordButton (*editor); },
          [&]
          {
              EXPECT_EQ (processor->recorder.getState(), RecorderState::armed);
              EXPECT_EQ (Access::recordButton (*editor).getButtonText(), "Cancel");
              EXPECT_TRUE (recordingsFolder.isDirectory());
          } },

        { "Record again while armed cancels it, leaving no file",
          [] {},
          [&]() -> juce::Component& { return Access::recordButton (*editor); },
          [&]
          {
              EXPECT_EQ (processor->recorder.getState(), RecorderState::idle);
              EXPECT_EQ (Access::recordButton (*editor).getButtonText(), "Record");
              EXPECT_EQ (recordingsFolder.getNumberOfChildFiles (juce::File::findFiles), 0);
          } },

        { "Hide controls",
          [] {},
          [&]() -> juce::Component& { return Access::hideButton (*editor); },
          [&]
          {
              EXPECT_FALSE (processor->panelVisible);
              EXPECT_FALSE (Access::panel (*editor).isVisible());
              // With the panel hidden, the view fills the whole editor.
              EXPECT_EQ (Access::view (*editor).getBounds(), editor->getLocalBounds());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.before();
        Access::tick (*editor);
        click (c.target());
        c.check();
    }
}

TEST_F (EditorActionsTest, RecordThatCannotCreateItsFolderReportsAndStaysIdle)
{
    // A regular file stands in the way, so the Recordings folder under it cannot be created.
    const auto blocker = folder.getChildFile ("file");
    blocker.replaceWithText ("in the way");
    const ScopedEnvironment recDirInFile ("DRIFTGLOW_REC_DIR", blocker.getChildFile ("Recordings").getFullPathName());

    click (Access::recordButton (*editor));
    EXPECT_EQ (processor->recorder.getState(), RecorderState::idle);
    EXPECT_EQ (Access::recordButton (*editor).getButtonText(), "Record");

    // The status line changes only on the editor's next tick.
    Access::tick (*editor);
    EXPECT_EQ (firstStatusLine(), "Could not create " + blocker.getChildFile ("Recordings").getFullPathName());
}

// Each item index is stored as the preset straight away. The synchronous notification makes the
// box's handler run before each check.
TEST_F (EditorActionsTest, RecordSizeBoxStoresThePresetForTheNextTake)
{
    auto& box = Access::recordSizeBox (*editor);

    for (const int index : { 3, 5, 0 })
    {
        box.setSelectedItemIndex (index, juce::sendNotificationSync);
        EXPECT_EQ (processor->recordPreset, index);
    }

    box.setSelectedItemIndex (4, juce::sendNotificationSync);
    // The first click arms at preset 4's format, and the second cancels the take so nothing is
    // left armed.
    click (Access::recordButton (*editor));
    EXPECT_EQ (processor->recorder.getFormat(), DriftglowProcessor::getRecordFormat (4));
    click (Access::recordButton (*editor));

    // No selection stores the first preset.
    box.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (processor->recordPreset, 0);
}

// A preset restored while the window is open reaches the box through the editor's own refresh, so
// the test waits up to 2 s for it.
TEST_F (EditorActionsTest, RecordSizeBoxFollowsAPresetRestoredWhileTheWindowIsOpen)
{
    DriftglowProcessor other;
    other.recordPreset = 4;
    juce::MemoryBlock state;
    other.getStateInformation (state);

    processor->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (processor->recordPreset, 4);

    auto& box = Access::recordSizeBox (*editor);
    EXPECT_TRUE (pumpUntil ([&] { return box.getSelectedItemIndex() == 4; }, 2000)) << box.getSelectedItemIndex();

    // Followed without notification: nothing was written back, and the user's choice still counts.
    processor->recordPreset = 2;
    Access::tick (*editor);
    EXPECT_EQ (box.getSelectedItemIndex(), 2);
    EXPECT_EQ (processor->recordPreset, 2);

    processor->recordPreset = 9;   // outside the list: nothing selected, as at construction
    Access::tick (*editor);
    EXPECT_EQ (box.getSelectedItemIndex(), -1);
    // The stored 9 is left alone. Only a change made by the user writes a preset back.
    EXPECT_EQ (processor->recordPreset, 9);
}

TEST_F (EditorActionsTest, DoubleClickOnThePictureHidesAndBringsBackThePanel)
{
    for (const bool visibleAfter : { false, true, false, true })
    {
        // Each pass sends a move, then press, release, press and release at one point, which makes
        // a double click. Advancing the clock by 1000 keeps the next pass from joining it.
        const auto at = viewCentre();
        mouse (at, false);
        mouse (at, true);
        mouse (at, false);
        mouse (at, true);
        mouse (at, false);
        time += 1000;

        EXPECT_EQ (processor->panelVisible, visibleAfter);
        EXPECT_EQ (Access::panel (*editor).isVisible(), visibleAfter);
    }
}

TEST_F (EditorActionsTest, WheelZoomsStepByStepAndStopsAtTheEnds)
{
    setValue ("zoom", 1.0f);

    // One unit of wheel delta multiplies the zoom by about 1.822, and minus one divides by it.
    // That is why 1.0 goes to 1.822, back to 1.0, and then to 0.549.
    wheel (1.0f);
    EXPECT_NEAR (value ("zoom"), 1.822f, 0.002f);
    wheel (-1.0f);
    EXPECT_NEAR (value ("zoom"), 1.0f, 0.002f);
    wheel (-1.0f);
    EXPECT_NEAR (value ("zoom"), 0.549f, 0.002f);

    // One notch of a real wheel up and down cancels out.
    const float notch = 50.0f / 256.0f;
    const auto before = value ("zoom");
    wheel (notch);
    EXPECT_GT (value ("zoom"), before);
    wheel (-notch);
    EXPECT_NEAR (value ("zoom"), before, 0.002f);

    // From about 0.549, four steps pass 4 and the zoom stops at 4. The remaining steps and the one
    // after them change nothing.
    for (int i = 0; i < 8; ++i)
        wheel (1.0f);
    EXPECT_FLOAT_EQ (value ("zoom"), 4.0f);
    wheel (1.0f);
    EXPECT_FLOAT_EQ (value ("zoom"), 4.0f);

    // From 4, five steps down would go below 0.25, so the zoom stops there.
    for (int i = 0; i < 12; ++i)
        wheel (-1.0f);
    EXPECT_FLOAT_EQ (value ("zoom"), 0.25f);
}

TEST_F (EditorActionsTest, DraggingTheModelTurnsAndTiltsIt)
{
    struct Case
    {
        float startTurn, startTilt, dx, dy, turn, tilt;
    };

    // Each pixel of drag is 0.4 degrees, so 50 px is 20 degrees. In the first case the turn goes
    // from 170 to 190 and wraps to -170, while the tilt, also 190, stops at 180.
    const Case cases[] {
        { 170.0f, 170.0f, 50.0f, 50.0f, -170.0f, 180.0f },   // the turn wraps round, the tilt stops
        { 0.0f, 0.0f, 25.0f, -25.0f, 10.0f, -10.0f },          // right turns positively, down tilts positively
        { -170.0f, -170.0f, -50.0f, -50.0f, 170.0f, -180.0f },
        { 180.0f, 30.0f, 0.0f, 0.0f, -180.0f, 30.0f },         // a click: 180 becomes -180, tilt kept
        { 45.5f, -12.3f, 0.0f, 0.0f, 45.5f, -12.3f },
    };

    setValue ("scene", 1.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.startTurn) + ", " + juce::String (c.startTilt) + " by " + juce::String (c.dx) + ", " + juce::String (c.dy));
        setValue ("turn", c.startTurn);
        setValue ("tilt", c.startTilt);

        const auto at = viewCentre();
        mouse (at, false);
        mouse (at, true);
        // The drag moves in two steps. Only the offset from the press point counts, as the next
        // test shows.
        mouse (at + juce::Point<float> (c.dx * 0.5f, c.dy * 0.5f), true);
        mouse (at + juce::Point<float> (c.dx, c.dy), true);
        mouse (at + juce::Point<float> (c.dx, c.dy), false);
        time += 1000;

        EXPECT_NEAR (value ("turn"), c.turn, 0.051f);
        EXPECT_NEAR (value ("tilt"), c.tilt, 0.051f);
        EXPECT_FALSE (Access::dragging (*editor));
    }
}

TEST_F (EditorActionsTest, ReleasingAtThePressPointRestoresTheStartValues)
{
    setValue ("scene", 1.0f);
    setValue ("turn", 33.3f);
    setValue ("tilt", -71.2f);

    const auto at = viewCentre();
    mouse (at, false);
    mouse (at, true);
    // 120 px right and 80 px up give +48 degrees of turn and -32 degrees of tilt.
    mouse (at + juce::Point<float> (120.0f, -80.0f), true);
    EXPECT_NEAR (value ("turn"), 33.3f + 48.0f, 0.051f);
    EXPECT_NEAR (value ("tilt"), -71.2f - 32.0f, 0.051f);
    mouse (at + juce::Point<float> (-300.0f, 200.0f), true);
    // The values come from the start values plus the total offset, not from adding up each move,
    // so returning to the press point restores them exactly.
    mouse (at, true);
    mouse (at, false);

    EXPECT_NEAR (value ("turn"), 33.3f, 0.051f);
    EXPECT_NEAR (value ("tilt"), -71.2f, 0.051f);
}

// A drag belongs to the scene it was pressed in. One pressed outside the model scene neither
// changes turn or tilt nor opens gestures, even if the scene changes mid-drag.
TEST_F (EditorActionsTest, DragThatBeginsOutsideTheModelSceneChangesNothing)
{
    setValue ("scene", 0.0f);
    setValue ("turn", 20.0f);
    setValue ("tilt", 10.0f);
    // Created after the setup writes, so only the drag's own notifications are recorded.
    HostNotifications host (*processor);

    const auto at = viewCentre();
    mouse (at, false);
    mouse (at, true);
    setValue ("scene", 1.0f);   // switching mid-drag does not make it a model drag
    mouse (at + juce::Point<float> (40.0f, 40.0f), true);
    mouse (at + juce::Point<float> (40.0f, 40.0f), false);

    EXPECT_FLOAT_EQ (value ("turn"), 20.0f);
    EXPECT_FLOAT_EQ (value ("tilt"), 10.0f);
    EXPECT_EQ (host.kindsFor ("turn"), "");
    EXPECT_EQ (host.kindsFor ("tilt"), "");
}

// A drag pressed in the model scene still turns the model after the scene changes: 50 px gives 20
// degrees.
TEST_F (EditorActionsTest, SceneChangeMidDragLetsTheDragFinish)
{
    setValue ("scene", 1.0f);
    setValue ("turn", 0.0f);

    const auto at = viewCentre();
    mouse (at, false);
    mouse (at, true);
    setValue ("scene", 3.0f);
    mouse (at + juce::Point<float> (50.0f, 0.0f), true);
    mouse (at + juce::Point<float> (50.0f, 0.0f), false);

    EXPECT_NEAR (value ("turn"), 20.0f, 0.051f);
    EXPECT_FALSE (Access::dragging (*editor));
}

//==============================================================================
// Gestures as a host sees them, through the processor's listeners.

TEST_F (EditorActionsTest, ModelDragOpensAndClosesTurnAndTiltGestures)
{
    setValue ("scene", 1.0f);
    setValue ("turn", 0.0f);
    setValue ("tilt", 0.0f);
    HostNotifications host (*processor);

    const auto at = viewCentre();
    mouse (at, false);
    mouse (at, true);
    mouse (at + juce::Point<float> (10.0f, 5.0f), true);
    mouse (at + juce::Point<float> (20.0f, 10.0f), true);
    mouse (at + juce::Point<float> (20.0f, 10.0f), false);

    // Both gestures begin before any value is sent and end in the same order. Each parameter sees
    // begin, value and end exactly once, and zoom is not touched.
    EXPECT_EQ (host.gestureOrder(), "b:turn b:tilt e:turn e:tilt");
    EXPECT_EQ (host.kindsFor ("turn"), "bve");
    EXPECT_EQ (host.kindsFor ("tilt"), "bve");
    EXPECT_EQ (host.kindsFor ("zoom"), "");
}

TEST_F (EditorActionsTest, ClickWithoutMovingWritesBothOnceInsideTheirGestures)
{
    setValue ("scene", 1.0f);
    setValue ("turn", 12.0f);
    setValue ("tilt", 34.0f);
    HostNotifications host (*processor);

    // A click with no movement still opens both gestures, writes the unchanged values and closes
    // them again.
    click (Access::view (*editor));

    EXPECT_EQ (host.gestureOrder(), "b:turn b:tilt e:turn e:tilt");
    EXPECT_FLOAT_EQ (value ("turn"), 12.0f);
    EXPECT_FLOAT_EQ (value ("tilt"), 34.0f);
}

TEST_F (EditorActionsTest, ClosingTheWindowMidDragEndsBothGestures)
{
    setValue ("scene", 1.0f);
    HostNotifications host (*processor);

    const auto at = viewCentre();
    mouse (at, false);
    mouse (at, true);
    mouse (at + juce::Point<float> (30.0f, 30.0f), true);
    ASSERT_TRUE (Access::dragging (*editor));
    ASSERT_EQ (host.gestureOrder(), "b:turn b:tilt");

    // Closing the window must end the open pair of gestures, or the host would be left with
    // gestures that never end.
    closeEditor();

    EXPECT_EQ (host.gestureOrder(), "b:turn b:tilt e:turn e:tilt");
}

TEST_F (EditorActionsTest, NewPressWhileADragIsOpenClosesTheOldGesturesFirst)
{
    setValue ("scene", 1.0f);
    HostNotifications host (*processor);
    auto& view = Access::view (*editor);

    // The release of the first drag never arrives (the pointer was taken elsewhere).
    view.onDrag ({ 0.0f, 0.0f }, true, false);
    view.onDrag ({ 10.0f, 0.0f }, false, false);
    view.onDrag ({ 0.0f, 0.0f }, true, false);
    EXPECT_EQ (host.gestureOrder(), "b:turn b:tilt e:turn e:tilt b:turn b:tilt");

    // A press outside the model scene still closes a pair left open.
    setValue ("scene", 2.0f);
    view.onDrag ({ 0.0f, 0.0f }, true, false);
    EXPECT_EQ (host.gestureOrder(), "b:turn b:tilt e:turn e:tilt b:turn b:tilt e:turn e:tilt");
    EXPECT_FALSE (Access::dragging (*editor));
}

// Values are given in the parameter's own units: zoom is clamped to 4, the scene 2.6 is rounded to
// 3, and the turn is clamped to -180. An unknown id sends nothing to the host.
TEST_F (EditorActionsTest, SetParameterValueSnapsClampsAndIgnoresUnknownIds)
{
    HostNotifications host (*processor);

    editor->setParameterValue ("zoom", 9.0f);
    EXPECT_FLOAT_EQ (value ("zoom"), 4.0f);
    editor->setParameterValue ("scene", 2.6f);
    EXPECT_FLOAT_EQ (value ("scene"), 3.0f);
    editor->setParameterValue ("turn", -999.0f);
    EXPECT_FLOAT_EQ (value ("turn"), -180.0f);

    const auto before = host.events.size();
    editor->setParameterValue ("noSuchParameter", 1.0f);
    EXPECT_EQ (host.events.size(), before);
    EXPECT_EQ (host.gestureOrder(), "");   // no gestures are opened here
}

//==============================================================================
// The Folder button hands the folder to the desktop's opener as one argument, without a shell.

TEST_F (EditorActionsTest, FolderOpensTheRecordingsFolderWithoutAShell)
{
    // StandInOpener records each argument list the Folder button passes. The working directory is
    // moved into the scratch folder, so a "touch marker" run by a shell would leave its file
    // there.
    StandInOpener opener (folder);
    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory();

    // Each name would run "touch marker" if a shell read it (a lone quote would instead make
    // the shell's line invalid, so it gets a case of its own).
    const char* const names[] {
        "Takes $(touch marker)",
        "Takes `touch marker`",
        "Takes \"q\" $(touch marker) $HOME",
        "it's \\ $PATH; touch marker",
    };

    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        const auto hostile = folder.getChildFile (name);
        const ScopedEnvironment recDirHere ("DRIFTGLOW_REC_DIR", hostile.getFullPathName());

        ASSERT_FALSE (hostile.exists());
        click (Access::folderButton (*editor));

        // The joined call is "1" followed by the full path, so the path arrives as a single
        // argument, however many spaces and quotes it holds.
        EXPECT_EQ (opener.nextCall().joinIntoString ("|"), "1|" + hostile.getFullPathName());
        EXPECT_TRUE (hostile.isDirectory()) << "the folder is made when missing";
        // Gives a shell that started late time to create its marker before the check.
        pumpFor (100);
        EXPECT_FALSE (anyFileNamed (folder, "marker"));
        EXPECT_FALSE (anyFileNamed (previousDirectory, "marker"));
    }

    previousDirectory.setAsCurrentWorkingDirectory();
}

TEST_F (EditorActionsTest, FolderThatCannotBeMadeOrOpenedFailsSilently)
{
    // No opener anywhere on PATH, and a folder that cannot be made: nothing happens, no crash.
    const ScopedEnvironment noPath ("PATH", folder.getChildFile ("empty-bin").getFullPathName());
    click (Access::folderButton (*editor));
    EXPECT_TRUE (recordingsFolder.isDirectory());

    const auto blocker = folder.getChildFile ("blocker");
    blocker.replaceWithText ("x");
    const ScopedEnvironment recDirInFile ("DRIFTGLOW_REC_DIR", blocker.getChildFile ("sub").getFullPathName());
    click (Access::folderButton (*editor));
    EXPECT_FALSE (blocker.getChildFile ("sub").exists());
    // Neither failure writes a status.
    EXPECT_EQ (processor->getStatus(), "");
}

//==============================================================================
// The opener the Folder button starts is waited for, so none is left behind as a defunct
// process of the host, whose process (and whose other children) the plug-in shares.

namespace
{
// One line of /proc/<pid>/stat, reduced to the fields these tests use.
struct ChildProcessEntry
{
    int pid;
    char state;          // 'Z' once it has ended and nobody has waited for it yet
    std::string name;
};

// The children of this process, as the kernel lists them.
std::vector<ChildProcessEntry> childrenOfThisProcess()
{
    std::vector<ChildProcessEntry> children;
    const auto self = (int) ::getpid();

    // Only the numeric folders in /proc are processes. Each one's stat line is read once, and a
    // process that has already gone is skipped.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName();

        if (! pid.containsOnly ("0123456789"))
            continue;

        std::ifstream in (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
        std::string stat;

        if (! std::getline (in, stat))
            continue;   // ended meanwhile

        // "pid (name) state ppid ...": the name may hold spaces and brackets of its own.
        const auto open = stat.find ('('), close = stat.rfind (')');

        // Skips lines without a bracketed name. The closing bracket is searched from the end, so a
        // name that itself holds ")" is kept whole.
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;

        char state = 0;
        int parent = 0;

        // After the name come the state letter and the parent's pid. For example, "1234 (xdg-open)
        // S 999 ..." gives state 'S' and parent 999, and only entries whose parent is this process
        // are kept.
        if (std::sscanf (stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == self)
            children.push_back ({ pid.getIntValue(), state, stat.substr (open + 1, close - open - 1) });
    }

    return children;
}

// Keeps only the children named xdg-open, so the test's other children are not counted.
std::vector<ChildProcessEntry> openerChildren()
{
    auto children = childrenOfThisProcess();
    children.erase (std::remove_if (children.begin(), children.end(), [] (const auto& c) { return c.name != "xdg-open"; }),
                    children.end());
    return children;
}

// Lists each child as "pid state" and returns an empty string when there are none, so failure
// messages show any child left behind and whether it is a zombie.
juce::String describe (const std::vector<ChildProcessEntry>& children)
{
    juce::StringArray text;

    for (const auto& c : children)
        text.add (juce::String (c.pid) + " " + c.state);

    return text.joinIntoString (", ");
}

// A stand-in for xdg-open, first on PATH, that notes each start in a log (one line each) and
// then stays running for as long as the hold file exists.
struct HeldOpener
{
    // bin, log and hold are declared before the three ScopedEnvironment members, so they are
    // already set when pathWithFirst and the variables use them. The environment is restored when
    // the opener object is destroyed.
    explicit HeldOpener (const juce::File& folder)
        : bin (folder.getChildFile ("held-bin")),
          log (folder.getChildFile ("held-opener.log")),
          hold (folder.getChildFile ("held-opener.hold")),
          path ("PATH", pathWithFirst (bin)),
          logVariable ("DRIFTGLOW_TEST_OPENER_LOG", log.getFullPathName()),
          holdVariable ("DRIFTGLOW_TEST_OPENER_HOLD", hold.getFullPathName())
    {
        // Each start appends one line to the log, then polls every 20 ms and exits once the hold
        // file is gone.
        writeStandInOpener (bin, "echo started >> \"$DRIFTGLOW_TEST_OPENER_LOG\"\n"
                                 "while [ -e \"$DRIFTGLOW_TEST_OPENER_HOLD\" ]; do sleep 0.02; done\n");
    }

    void holdOpen() { hold.replaceWithText ("hold"); }
    void release() { hold.deleteFile(); }

    // Counts non-empty log lines, one per start. A log that has not been written yet counts as 0.
    int starts() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines.size();
    }

    juce::File bin, log, hold;
    ScopedEnvironment path, logVariable, holdVariable;
};
} // namespace

TEST_F (EditorActionsTest, TwentyFolderClicksLeaveNoDefunctOpener)
{
    HeldOpener opener (folder);

    for (int i = 0; i < 20; ++i)
        click (Access::folderButton (*editor));

    // No hold file exists, so each opener logs its start and exits at once.
    ASSERT_TRUE (pumpUntil ([&] { return opener.starts() == 20; }, 10000)) << opener.starts() << " starts";

    // Each opener has ended by itself; within a few seconds none may be left behind.
    pumpUntil ([] { return openerChildren().empty(); }, 5000);
    EXPECT_EQ (describe (openerChildren()), "");
}

TEST_F (EditorActionsTest, AnOpenerStillRunningWhenTheWindowClosesIsWaitedForAfterwards)
{
    HeldOpener opener (folder);
    opener.holdOpen();

    // A child of the host's own that has ended: only the host may wait for it.
    pid_t hostsChild = 0;
    char* const trueArgs[] { const_cast<char*> ("true"), nullptr };
    // The spawned "true" exits at once and stays a zombie until someone waits for it. If it were
    // collected while the plug-in waits for its openers, the waitpid at the end would find no
    // child to collect.
    ASSERT_EQ (::posix_spawnp (&hostsChild, "true", nullptr, nullptr, trueArgs, environ), 0);

    // The click returns while the opener still runs.
    click (Access::folderButton (*editor));
    ASSERT_TRUE (pumpUntil ([&] { return opener.starts() == 1; }, 5000));
    const auto running = openerChildren();
    ASSERT_EQ (running.size(), 1u);
    // The opener is still running, not a zombie, when the click has already returned.
    EXPECT_NE (running[0].state, 'Z');

    // The host closes the window, and later the opener ends: it is still waited for, with the
    // window closed and again with a new one open.
    closeEditor();
    opener.release();
    EXPECT_TRUE (pumpUntil ([] { return openerChildren().empty(); }, 5000)) << describe (openerChildren());

    // Once more from a new window (not shown, which keeps it cheap), and this time the plug-in
    // instance goes too.
    opener.holdOpen();
    openEditor (false);
    editor->folderButtonClicked();
    ASSERT_TRUE (pumpUntil ([&] { return opener.starts() == 2; }, 5000));
    closeEditor();
    // The processor is destroyed too, before the second opener ends. It must still be waited for
    // after that.
    processor.reset();
    opener.release();
    EXPECT_TRUE (pumpUntil ([] { return openerChildren().empty(); }, 5000)) << describe (openerChildren());

    // The host's child was left for the host.
    int status = -1;
    // The host's child is still there to collect and exited with status 0, so nothing in the
    // plug-in waited for it.
    EXPECT_EQ (::waitpid (hostsChild, &status, 0), hostsChild);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
}
