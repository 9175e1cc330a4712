/*
 * Drives DriftglowEditor through the EditorTest fixture, whose access() helper finds panel
 * controls by name. Most tests set processor fields or environment variables first, then open the
 * editor and compare sizes, bounds, visibility, texts and parameter values against tables kept in
 * this file. The layout tables are built from shared fragments with join and reactAndLook, and
 * expectedVisible derives each page's set of visible controls from the page and the scene. A
 * second fixture points recordings at a temporary folder to check what opening and closing the
 * window does to the recorder.
 */
#include <gtest/gtest.h>

#include "core/DriftglowProcessor.h"
#include "core/Parameters.h"
#include "editor/DriftglowEditor.h"
#include "EditorTestSupport.h"

#include <cstdlib>
#include <map>
#include <set>

// The editor with the real processor, under a real X server: its start size, the place of every
// control, the controls each page and scene show, the parameter bindings and the environment
// variables it reads when it is built.

namespace
{
using Rect = juce::Rectangle<int>;

// Adds helpers that change the scene, page and parameters the way the host or the user would, so
// each test can then check what the editor shows.
class EditorWindowTest : public EditorTest
{
protected:
    void setScene (int scene)
    {
        setParameter ("scene", (float) scene);
        // Pushes the new scene to the controls at once; without this call the visibility change
        // waits for the message loop, as AHostSceneChangeReachesTheControlsOnTheNextTick shows.
        editor->updateControls();
    }

    void setPage (int page) { editor->setPage (page); }

    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = processor->parameters.getParameter (id);
        // A failed ASSERT inside this void helper returns from the helper only, so the calling
        // test goes on after the failure is recorded.
        ASSERT_NE (parameter, nullptr) << id;
        // Callers pass the value in the parameter's own range (a choice index, degrees, BPM), and
        // convertTo0to1 turns it into the normalised value the host would send.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the plain, unnormalised value, which is what the slider and box bindings are compared
    // against.
    float rawValue (const juce::String& id) const { return processor->parameters.getRawParameterValue (id)->load(); }
};

// ---------------------------------------------------------------------------------------------
// Start size and limits

struct StartSizeCase
{
    // The size stored in the processor before the editor opens; width and height are what the
    // window must open at.
    int storedWidth, storedHeight;
    int width, height;
};

TEST_F (EditorWindowTest, OpensAtTheStoredSizeWithinTheResizeLimits)
{
    // Each dimension is clamped on its own to 520..7680 wide and 680..4320 high: 400 x 300 becomes
    // 520 x 680, 600 x 8192 becomes 600 x 4320, and 8192 x 700 becomes 7680 x 700.
    const StartSizeCase cases[] = {
        { 1060, 700, 1060, 700 },   // the default
        { 1300, 900, 1300, 900 },
        { 400, 300, 520, 680 },
        { 100, 100, 520, 680 },
        { 520, 680, 520, 680 },
        { 7680, 4320, 7680, 4320 },
        { 8192, 8192, 7680, 4320 }, // the largest size the plug-in state accepts
        { 600, 8192, 600, 4320 },
        { 8192, 700, 7680, 700 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.storedWidth) + " x " + juce::String (c.storedHeight));
        processor->editorWidth = c.storedWidth;
        processor->editorHeight = c.storedHeight;
        // Opening reads editorWidth and editorHeight, so they must be set before this call; each
        // round closes the editor again so the next one opens fresh.
        openEditor();

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        // The size the window opened at is what the processor keeps from now on.
        EXPECT_EQ (processor->editorWidth, c.width);
        EXPECT_EQ (processor->editorHeight, c.height);

        EXPECT_TRUE (editor->isResizable());
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        // The resize limits equal the clamping bounds in the table, so dragging can never reach a
        // size that a stored size would be forced out of.
        EXPECT_EQ (constrainer->getMinimumWidth(), 520);
        EXPECT_EQ (constrainer->getMinimumHeight(), 680);
        EXPECT_EQ (constrainer->getMaximumWidth(), 7680);
        EXPECT_EQ (constrainer->getMaximumHeight(), 4320);
        closeEditor();
    }
}

// The state round trip keeps the oversized 8192 x 8192 unchanged in the processor, which the
// ASSERT below pins down; only opening the editor clamps it to 7680 x 4320.
TEST_F (EditorWindowTest, AStoredSizeTooLargeForTheWindowComesBackFromTheStateClamped)
{
    auto source = std::make_unique<DriftglowProcessor>();
    source->editorWidth = 8192;
    source->editorHeight = 8192;
    juce::MemoryBlock state;
    source->getStateInformation (state);

    // Loads the state written by a separate processor into the fixture's processor, as a host does
    // when restoring a session.
    processor->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (processor->editorWidth, 8192);

    openEditor();
    EXPECT_EQ (editor->getWidth(), 7680);
    EXPECT_EQ (editor->getHeight(), 4320);
}

// Checks both places a size is kept: in the processor across closing and reopening, and in the
// saved state across a new processor instance.
TEST_F (EditorWindowTest, TheSizeSurvivesClosingAndReopeningAndTheState)
{
    openEditor();
    editor->setSize (900, 760);
    // Closing writes the current size back into the processor, and the next openEditor opens at
    // it.
    closeEditor();
    EXPECT_EQ (processor->editorWidth, 900);
    EXPECT_EQ (processor->editorHeight, 760);

    openEditor();
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 900, 760));
    editor->setSize (1234, 777);

    // The state is taken while the editor is still open, so it must already carry the 1234 x 777
    // that setSize just made.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    closeEditor();

    auto restored = std::make_unique<DriftglowProcessor>();
    restored->setStateInformation (state.getData(), (int) state.getSize());
    // Builds the editor straight from the restored processor rather than through the fixture,
    // which also checks that createEditor returns this editor type.
    std::unique_ptr<juce::AudioProcessorEditor> other (restored->createEditor());
    ASSERT_NE (dynamic_cast<DriftglowEditor*> (other.get()), nullptr);
    EXPECT_EQ (other->getWidth(), 1234);
    EXPECT_EQ (other->getHeight(), 777);
    // Destroys the editor while its processor is still alive.
    other.reset();
}

// With DRIFTGLOW_DUMP set, the editor ignores the stored 2000 x 1500, opens at 1060 x 680, writes
// that size back into the processor and turns the panel on even though panelVisible was false.
// Both paths are fresh temporary names that do not exist.
TEST_F (EditorWindowTest, DumpVariableGivesTheDumpSizeWithThePanelShownAndNoDumpIntoAMissingFolder)
{
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("driftglow-no-dump", "");
    const auto model = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getNonexistentChildFile ("driftglow-no-model", ".obj");
    ScopedEnvironment dump ("DRIFTGLOW_DUMP", missing.getFullPathName());
    ScopedEnvironment dumpModel ("DRIFTGLOW_DUMP_MODEL", model.getFullPathName());

    processor->panelVisible = false;
    processor->editorWidth = 2000;
    processor->editorHeight = 1500;
    openEditor();

    EXPECT_EQ (editor->getWidth(), 1060);
    EXPECT_EQ (editor->getHeight(), 680);
    EXPECT_EQ (processor->editorWidth, 1060);
    EXPECT_EQ (processor->editorHeight, 680);
    EXPECT_TRUE (processor->panelVisible);
    EXPECT_TRUE (access().panel().isVisible());

    // On screen with its context running for a while: a folder that does not exist is no dump.
    showOnDesktop();
    // Lets the editor run on screen so that a dump would have had its chance to happen; the
    // missing folder must still not exist afterwards, and the status text must stay empty.
    pumpMessages (400);
    EXPECT_FALSE (missing.exists());
    EXPECT_EQ (processor->getStatus(), juce::String());
}

// An empty DRIFTGLOW_DUMP behaves as if it were unset: the window opens at the default 1060 x 700
// rather than at the dump size, and the hidden panel stays hidden.
TEST_F (EditorWindowTest, EmptyDumpVariableCountsAsUnset)
{
    ScopedEnvironment dump ("DRIFTGLOW_DUMP", "");
    processor->panelVisible = false;
    openEditor();
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 1060, 700));
    EXPECT_FALSE (processor->panelVisible);
}

// One DRIFTGLOW_PAGE case: the variable's value, the page stored in the processor before opening,
// and the page expected after opening.
struct PageCase
{
    const char* value; // nullptr: unset
    int startPage;
    int page;
};

TEST_F (EditorWindowTest, PageVariableSelectsTheFxPageOnlyWhenExactlyFx)
{
    // Only the exact, case-sensitive, untrimmed string "fx" switches to page 1. Every other value,
    // including empty and unset, keeps the stored page, so { "main", 1, 1 } stays on FX.
    const PageCase cases[] = {
        { "fx", 0, 1 },   { "fx", 1, 1 },   { "FX", 0, 0 },   { "Fx", 0, 0 }, { "fx ", 0, 0 },
        { " fx", 0, 0 },  { "fxx", 0, 0 },  { "main", 1, 1 }, { "", 0, 0 },   { "", 1, 1 },
        { nullptr, 0, 0 }, { nullptr, 1, 1 }, { "1", 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("DRIFTGLOW_PAGE=") + (c.value != nullptr ? juce::String ("'") + c.value + "'" : "unset")
                      + " from page " + juce::String (c.startPage));
        ScopedEnvironment page ("DRIFTGLOW_PAGE", c.value);
        processor->editorPage = c.startPage;
        openEditor();
        // The page chosen at opening is written back into the processor. The two page buttons and
        // the SYNC header, which shows only on FX, must agree with it.
        EXPECT_EQ (processor->editorPage, c.page);
        EXPECT_EQ (access().mainPageButton().getToggleState(), c.page == 0);
        EXPECT_EQ (access().fxPageButton().getToggleState(), c.page == 1);
        EXPECT_EQ (access().syncHeader().isVisible(), c.page == 1);
        closeEditor();
    }
}

// A page click updates processor->editorPage immediately, and the next editor opens on that page:
// on FX the EFFECTS header shows and the scene box is hidden.
TEST_F (EditorWindowTest, AReopenedEditorShowsThePageLastUsed)
{
    openEditor();
    editor->fxPageClicked();
    EXPECT_EQ (processor->editorPage, 1);
    closeEditor();

    openEditor();
    EXPECT_TRUE (access().fxPageButton().getToggleState());
    EXPECT_TRUE (access().effectsHeader().isVisible());
    EXPECT_FALSE (access().sceneBox().isVisible());
    editor->mainPageClicked();
    EXPECT_EQ (processor->editorPage, 0);
    EXPECT_TRUE (access().sceneBox().isVisible());
}

// ---------------------------------------------------------------------------------------------
// Layout: every rectangle below was worked out by hand from the layout rules, in panel
// coordinates (the panel is the right-hand 252 px; content inset 14 left and right, 12 top
// and bottom).

using Layout = std::map<std::string, Rect>;

// Parts that are the same on every page at a panel height of 700.
const Layout titleRow700 {
    { "title", { 14, 12, 136, 26 } },
    { "main", { 150, 14, 42, 22 } },
    { "fx", { 196, 14, 42, 22 } },
};

// Stacks upward from the 12 px bottom inset. At a height of 700 the hide button ends at 688, the
// status ends 6 px above it at 658, the record row ends at 618, and its header ends at 589. The
// row splits 224 px into 98, 54 and 62 with 5 px gaps. At another height every entry moves by the
// difference: -20 at 680 and +200 at 900.
const Layout bottomStrip700 {
    { "hide", { 14, 664, 224, 24 } },
    { "status", { 14, 624, 224, 34 } },
    { "record", { 176, 592, 62, 26 } },
    { "folder", { 117, 592, 54, 26 } },
    { "recordSize", { 14, 592, 98, 26 } },
    { "recordHeader", { 14, 574, 224, 15 } },
};

// Merges layout fragments into one map. std::map::insert keeps an existing key, so when two
// fragments name the same control, the earlier fragment's rectangle is the one checked; the
// duplicates in layoutCases carry equal values.
Layout join (std::initializer_list<Layout> parts)
{
    Layout all;
    for (const auto& part : parts)
        all.insert (part.begin(), part.end());
    return all;
}

// The scene and source block of the Main page in the "Image" scene.
const Layout imageSource {
    { "sceneHeader", { 14, 46, 224, 15 } },
    { "scene", { 14, 64, 224, 26 } },
    { "sourceHeader", { 14, 102, 224, 15 } },
    { "imageMode", { 14, 120, 151, 26 } },
    { "imageFit", { 170, 120, 68, 26 } },
    { "source", { 152, 151, 86, 26 } },
    { "load", { 14, 151, 133, 26 } },
};

// REACT and LOOK starting below a source block (REACT header at y 189).
Layout reactAndLook (int reactTop, int lookRows)
{
    // Rows are 23 px high and start 17 px below each 15 px header; labels take x 14..90 and
    // sliders x 90..238. The first four names form REACT, and the next lookRows names form LOOK.
    // lookRows must be at most 9 so the loop stays within the 13 names.
    Layout layout;
    layout["reactHeader"] = { 14, reactTop, 224, 15 };
    const char* names[] = { "sensitivity", "smoothing", "amount", "speed", "zoom", "trails", "glow",
                            "hue", "saturation", "brightness", "turn", "tilt", "spin" };
    int y = reactTop + 17;

    for (int i = 0; i < 4; ++i, y += 23)
    {
        layout[std::string (names[i]) + ".label"] = { 14, y, 76, 23 };
        layout[std::string (names[i]) + ".slider"] = { 90, y, 148, 23 };
    }

    // With reactTop 189, the rows sit at 206, 229, 252 and 275, and y leaves the loop at 298. The
    // LOOK header goes at 308 and its first row at 325. Six LOOK rows end at 463 and nine end at
    // 532.
    y += 10;
    layout["lookHeader"] = { 14, y, 224, 15 };
    y += 17;

    for (int i = 4; i < 4 + lookRows; ++i, y += 23)
    {
        layout[std::string (names[i]) + ".label"] = { 14, y, 76, 23 };
        layout[std::string (names[i]) + ".slider"] = { 90, y, 148, 23 };
    }

    return layout;
}

// Checks the helper on its own, so a slip in reactAndLook cannot quietly make every layout case
// expect the same wrong rectangles.
TEST (EditorLayoutTable, ReactAndLookRowsAsWorkedOut)
{
    // Spot checks of the helper against rows worked out one by one.
    auto layout = reactAndLook (189, 6);
    EXPECT_EQ (layout["sensitivity.slider"], Rect (90, 206, 148, 23));
    EXPECT_EQ (layout["speed.label"], Rect (14, 275, 76, 23));
    EXPECT_EQ (layout["lookHeader"], Rect (14, 308, 224, 15));
    EXPECT_EQ (layout["zoom.label"], Rect (14, 325, 76, 23));
    // Brightness is the sixth LOOK row: 325 + 5 * 23 = 440.
    EXPECT_EQ (layout["brightness.slider"], Rect (90, 440, 148, 23));
}

// One layout scenario: window size, page (0 Main, 1 FX) and scene index. expected lists only the
// controls checked in that scenario, which need not be every visible one.
struct LayoutCase
{
    const char* name;
    int width, height, page, scene;
    Layout expected;
};

// In the Image source block, the mode row ends at 146, the load row sits 5 px lower at 151 and
// ends at 177, and REACT starts 12 px lower at 189. The hint starts 10 px below the last LOOK row
// (463 -> 473). In Model 3D the hint starts at 542 and gets what is left above the RECORD header
// less 6 px: 574 - 6 - 542 = 26 at height 700, and 554 - 6 - 542 = 6 at height 680. Procedural: 64
// + 26 + 12 = 102.
const LayoutCase layoutCases[] = {
    { "Image scene, default size", 1060, 700, 0, 0,
      join ({ titleRow700, bottomStrip700, imageSource, reactAndLook (189, 6),
              Layout { { "hint", { 14, 473, 224, 48 } } } }) },
    { "Model 3D scene, default size (hint squeezed to what is left)", 1060, 700, 0, 1,
      join ({ titleRow700, bottomStrip700, reactAndLook (189, 9),
              Layout { { "sceneHeader", { 14, 46, 224, 15 } },
                       { "scene", { 14, 64, 224, 26 } },
                       { "sourceHeader", { 14, 102, 224, 15 } },
                       { "modelMode", { 14, 120, 224, 26 } },
                       { "source", { 152, 151, 86, 26 } },
                       { "load", { 14, 151, 133, 26 } },
                       { "spin.slider", { 90, 509, 148, 23 } },
                       { "hint", { 14, 542, 224, 26 } } } }) },
    { "procedural scene: REACT right after the scene box", 1060, 700, 0, 4,
      join ({ titleRow700, bottomStrip700, reactAndLook (102, 6),
              Layout { { "sceneHeader", { 14, 46, 224, 15 } },
                       { "scene", { 14, 64, 224, 26 } },
                       { "brightness.label", { 14, 353, 76, 23 } },
                       { "hint", { 14, 386, 224, 48 } } } }) },
    { "smallest size, Model 3D: 6 px left, too little for a line of the hint", 520, 680, 0, 1,
      join ({ titleRow700, reactAndLook (189, 9),
              Layout { { "modelMode", { 14, 120, 224, 26 } },
                       { "hint", { 14, 542, 224, 0 } },
                       { "hide", { 14, 644, 224, 24 } },
                       { "status", { 14, 604, 224, 34 } },
                       { "record", { 176, 572, 62, 26 } },
                       { "folder", { 117, 572, 54, 26 } },
                       { "recordSize", { 14, 572, 98, 26 } },
                       { "recordHeader", { 14, 554, 224, 15 } } } }) },
    // One line of the hint needs its 12 px font and the label's border of 1 px above and below.
    { "Model 3D, 6 px taller: the font fits but not the border, so still no hint", 520, 686, 0, 1,
      join ({ titleRow700, Layout { { "hint", { 14, 542, 224, 0 } }, { "hide", { 14, 650, 224, 24 } } } }) },
    { "Model 3D, 7 px taller: one pixel short of a line", 520, 687, 0, 1,
      join ({ titleRow700, Layout { { "hint", { 14, 542, 224, 0 } }, { "hide", { 14, 651, 224, 24 } } } }) },
    { "Model 3D, 8 px taller: one line of the hint fits", 520, 688, 0, 1,
      join ({ titleRow700, Layout { { "hint", { 14, 542, 224, 14 } }, { "hide", { 14, 652, 224, 24 } } } }) },
    { "FX page, default size", 1060, 700, 1, 0,
      join ({ titleRow700, bottomStrip700,
              Layout { { "syncHeader", { 14, 46, 224, 15 } },
                       { "fxSync", { 14, 64, 108, 26 } },
                       { "fxBpm", { 127, 64, 111, 26 } },
                       { "effectsHeader", { 14, 102, 224, 15 } },
                       { "fx0.label", { 14, 120, 86, 26 } },
                       { "fx0.slider", { 100, 120, 67, 26 } },
                       { "fx0.rate", { 172, 122, 66, 22 } },
                       { "fx1.label", { 14, 146, 86, 26 } },
                       { "fx2.rate", { 172, 174, 66, 22 } },
                       { "colorModeLabel", { 14, 198, 158, 26 } },
                       { "colorMode", { 172, 200, 66, 22 } },
                       { "fx3.label", { 14, 224, 86, 26 } },
                       { "fx3.slider", { 100, 224, 67, 26 } },
                       { "fx9.label", { 14, 380, 86, 26 } },
                       { "fx9.slider", { 100, 380, 67, 26 } },
                       { "fx9.rate", { 172, 382, 66, 22 } } } }) },
    { "Image scene, larger window", 1300, 900, 0, 0,
      join ({ titleRow700, imageSource, reactAndLook (189, 6),
              Layout { { "hint", { 14, 473, 224, 48 } },
                       { "hide", { 14, 864, 224, 24 } },
                       { "status", { 14, 824, 224, 34 } },
                       { "record", { 176, 792, 62, 26 } },
                       { "folder", { 117, 792, 54, 26 } },
                       { "recordSize", { 14, 792, 98, 26 } },
                       { "recordHeader", { 14, 774, 224, 15 } } } }) },
};

// On the FX page, rows are 26 px high from y 120, each rate box sits 2 px lower and is 22 px high,
// and the colour-mode row takes the slot after fx2. So fx3 is at 224 and fx9 at 224 + 6 * 26 =
// 380.
TEST_F (EditorWindowTest, EveryControlSitsWhereTheLayoutRulesPutIt)
{
    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (c.name);
        processor->editorWidth = c.width;
        processor->editorHeight = c.height;
        processor->editorPage = c.page;
        openEditor();
        setScene (c.scene);

        // The panel is always the right-hand 252 px at full height, and the picture view takes the
        // rest, e.g. 1060 - 252 = 808 wide at the default size.
        EXPECT_EQ (access().panel().getBounds(), Rect (c.width - 252, 0, 252, c.height));
        EXPECT_EQ (access().view().getBounds(), Rect (0, 0, c.width - 252, c.height));

        for (const auto& [name, rect] : c.expected)
        {
            auto* component = access().named (name);
            ASSERT_NE (component, nullptr) << name;
            EXPECT_EQ (component->getBounds(), rect) << name;
            EXPECT_TRUE (component->isVisible()) << name;
            // Rectangles in panel coordinates only mean anything if each control is a direct child
            // of the panel.
            EXPECT_EQ (component->getParentComponent(), &access().panel()) << name;
        }

        closeEditor();
    }
}

TEST_F (EditorWindowTest, TheLayoutFollowsAResize)
{
    openEditor();
    setScene (0);
    editor->setSize (1300, 900);
    // The panel sits at 1300 - 252 = 1048 and the hide button at 900 - 12 - 24 = 864. The new size
    // also reaches the processor at once, not only on close.
    EXPECT_EQ (access().panel().getBounds(), Rect (1048, 0, 252, 900));
    EXPECT_EQ (access().named ("hide")->getBounds(), Rect (14, 864, 224, 24));
    EXPECT_EQ (processor->editorWidth, 1300);
    EXPECT_EQ (processor->editorHeight, 900);
}

// Hiding the panel hides it and widens the view to the whole window. Every control's bounds must
// still match those recorded with the panel shown, both after hiding and after a resize while
// hidden.
TEST_F (EditorWindowTest, HiddenPanelLetsThePictureFillTheWindowAndLeavesTheControlsAlone)
{
    openEditor();
    setScene (0);
    std::map<std::string, Rect> before;
    for (const auto& name : access().names())
        before[name] = access().named (name)->getBounds();

    editor->setPanelVisible (false);
    EXPECT_FALSE (processor->panelVisible);
    EXPECT_FALSE (access().panel().isVisible());
    EXPECT_EQ (access().view().getBounds(), Rect (0, 0, 1060, 700));

    editor->setSize (800, 700);
    EXPECT_EQ (access().view().getBounds(), Rect (0, 0, 800, 700));

    for (const auto& name : access().names())
        EXPECT_EQ (access().named (name)->getBounds(), before[name]) << name;

    // Painting: the whole window in the window colour, no panel background.
    juce::Image image (juce::Image::ARGB, 800, 700, true);
    {
        // Paints into an 800 x 700 image cleared to transparent; the Graphics lives in its own
        // scope so it is gone before the pixels are read.
        juce::Graphics g (image);
        editor->paint (g);
    }
    // x 790 lies where the panel would be, so with the panel hidden it must carry the window
    // colour.
    EXPECT_EQ (image.getPixelAt (790, 10).getARGB(), 0xff0e0d10u);

    // Showing the panel again places it for the current 800 px width: 800 - 252 = 548. After
    // painting, x 790 carries the panel colour, and x 547, one pixel left of the panel, still
    // carries the window colour.
    editor->setPanelVisible (true);
    EXPECT_EQ (access().panel().getBounds(), Rect (548, 0, 252, 700));
    {
        juce::Graphics g (image);
        editor->paint (g);
    }
    EXPECT_EQ (image.getPixelAt (790, 10).getARGB(), 0xff17151bu);
    EXPECT_EQ (image.getPixelAt (547, 10).getARGB(), 0xff0e0d10u);
}

// ---------------------------------------------------------------------------------------------
// What each page and scene shows

std::set<std::string> expectedVisible (int page, int scene)
{
    // Shown on every page and scene: the title row and the whole bottom strip.
    std::set<std::string> shown { "title", "main", "fx", "recordHeader", "recordSize", "record", "folder", "status", "hide" };

    // Page 0 is Main. In every scene it shows the scene box, the REACT and LOOK headers, the hint
    // and these ten slider rows.
    if (page == 0)
    {
        shown.insert ({ "sceneHeader", "scene", "reactHeader", "lookHeader", "hint" });

        for (auto* row : { "sensitivity", "smoothing", "amount", "speed", "zoom", "trails", "glow", "hue",
                           "saturation", "brightness" })
            shown.insert ({ std::string (row) + ".label", std::string (row) + ".slider" });

        // Only scenes 0 and 1 have a source block; for any other scene index REACT follows the
        // scene box directly, as in the procedural layout case.
        if (scene == 0 || scene == 1)
            shown.insert ({ "sourceHeader", "load", "source" });

        if (scene == 0)
            shown.insert ({ "imageMode", "imageFit" });

        // Scene 1 adds the model mode box and the three extra LOOK rows that make up the 9-row
        // layout.
        if (scene == 1)
        {
            shown.insert ("modelMode");
            for (auto* row : { "turn", "tilt", "spin" })
                shown.insert ({ std::string (row) + ".label", std::string (row) + ".slider" });
        }
    }
    else
    {
        // Page 1 is FX: the sync and effects headers, the tempo controls, the colour-mode row, and
        // a label, slider and rate box for each of fx0 to fx9.
        shown.insert ({ "syncHeader", "effectsHeader", "fxSync", "fxBpm", "colorModeLabel", "colorMode" });

        for (int i = 0; i < 10; ++i)
        {
            const auto prefix = "fx" + std::to_string (i);
            shown.insert ({ prefix + ".label", prefix + ".slider", prefix + ".rate" });
        }
    }

    return shown;
}

// Walks every page against every scene index and compares the exact set of visible named controls,
// so a missing control and an extra visible one both fail.
TEST_F (EditorWindowTest, EachPageAndSceneShowsExactlyItsControls)
{
    openEditor();
    // Every child of the panel is one of the named controls (nothing unlisted sneaks in).
    EXPECT_EQ ((size_t) access().panel().getNumChildComponents(), access().names().size());

    for (int page = 0; page < 2; ++page)
    {
        setPage (page);

        // Scenes are iterated over sceneNames, so each added scene name is covered here
        // automatically and needs its own rule in expectedVisible.
        for (int scene = 0; scene < sceneNames.size(); ++scene)
        {
            SCOPED_TRACE ("page " + std::to_string (page) + ", scene " + sceneNames[scene].toStdString());
            setScene (scene);

            std::set<std::string> shown;
            for (const auto& name : access().names())
                if (access().named (name)->isVisible())
                    shown.insert (name);

            EXPECT_EQ (shown, expectedVisible (page, scene));

            // The load and source buttons take their texts from the scene even on the FX page,
            // where they are hidden; only scene 1 uses the model texts.
            EXPECT_EQ (access().loadButton().getButtonText(), scene == 1 ? "Load model..." : "Load image...");
            EXPECT_EQ (access().sourceButton().getButtonText(), scene == 1 ? "Built-in" : "Placeholder");
        }
    }
}

// setParameter alone does not call updateControls, so right after it the Image fit box is still
// visible. The change has to arrive through the message loop within pumpMessages (300).
TEST_F (EditorWindowTest, AHostSceneChangeReachesTheControlsOnTheNextTick)
{
    openEditor();
    setScene (0);
    setParameter ("scene", 1.0f);
    EXPECT_TRUE (access().imageFitBox().isVisible());

    pumpMessages (300);
    EXPECT_FALSE (access().imageFitBox().isVisible());
    EXPECT_TRUE (access().modelModeBox().isVisible());
    EXPECT_TRUE (access().named ("turn.slider")->isVisible());
}

// ---------------------------------------------------------------------------------------------
// Bindings

struct SliderBinding
{
    // Slider name in the panel, the parameter it drives, and one value for each direction. The two
    // values differ in every row, so the host check cannot pass on the value left behind by the
    // control check.
    const char* control;
    const char* paramId;
    double fromControl;  // a value set on the control
    double fromHost;     // a value the host sets
    const char* text;    // what the value box shows for fromHost; nullptr: the slider has none
};

// The texts show the rounding for each range: hue 45.6 shows "46" with no decimals, smoothing
// 0.126 shows "0.13" with two, and the tempo 133.3 keeps one decimal. The ten effect sliders have
// no value box.
const SliderBinding sliderBindings[] = {
    { "sensitivity.slider", "sensitivity", 2.5, 0.25, "0.25" },
    { "smoothing.slider", "smoothing", 0.8, 0.126, "0.13" },
    { "amount.slider", "amount", 0.3, 0.9, "0.90" },
    { "speed.slider", "speed", 2.0, 0.5, "0.50" },
    { "zoom.slider", "zoom", 3.0, 0.5, "0.50" },
    { "trails.slider", "trails", 0.5, 0.9, "0.90" },
    { "glow.slider", "glow", 0.9, 0.1, "0.10" },
    { "hue.slider", "hue", -90.0, 45.6, "46" },
    { "saturation.slider", "saturation", 1.5, 0.25, "0.25" },
    { "brightness.slider", "brightness", 0.5, 1.75, "1.75" },
    { "turn.slider", "turn", 120.0, -33.3, "-33" },
    { "tilt.slider", "tilt", -60.0, 170.0, "170" },
    { "spin.slider", "spin", -0.5, 0.25, "0.25" },
    { "fxBpm", "fxBpm", 90.0, 133.3, "133.3" },
    { "fx0.slider", "fxStrobe", 0.7, 0.2, nullptr },
    { "fx1.slider", "fxPulse", 0.7, 0.2, nullptr },
    { "fx2.slider", "fxColor", 0.7, 0.2, nullptr },
    { "fx3.slider", "fxZoom", 0.7, 0.2, nullptr },
    { "fx4.slider", "fxShake", 0.7, 0.2, nullptr },
    { "fx5.slider", "fxSwing", 0.7, 0.2, nullptr },
    { "fx6.slider", "fxSplit", 0.7, 0.2, nullptr },
    { "fx7.slider", "fxGlitch", 0.7, 0.2, nullptr },
    { "fx8.slider", "fxGlow", 0.7, 0.2, nullptr },
    { "fx9.slider", "fxPixel", 0.7, 0.2, nullptr },
};

TEST_F (EditorWindowTest, EverySliderIsBoundToItsParameterBothWays)
{
    openEditor();

    for (const auto& b : sliderBindings)
    {
        SCOPED_TRACE (b.control);
        auto* slider = dynamic_cast<juce::Slider*> (access().named (b.control));
        ASSERT_NE (slider, nullptr);

        // A synchronous notification lets the binding write the parameter before the next line
        // reads it.
        slider->setValue (b.fromControl, juce::sendNotificationSync);
        EXPECT_NEAR (rawValue (b.paramId), b.fromControl, 1e-4);

        // In the host direction the slider must follow a value set on the parameter; the 1e-4
        // tolerance absorbs the float round trip through the normalised value.
        setParameter (b.paramId, (float) b.fromHost);
        EXPECT_NEAR (slider->getValue(), b.fromHost, 1e-4);

        if (b.text != nullptr)
            EXPECT_EQ (slider->getTextFromValue (slider->getValue()), juce::String (b.text));
        else
            EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::NoTextBox);
    }
}

// Every value box listed sits right of its slider at 44 x 18, can be edited and ignores the scroll
// wheel. The default texts show that the decimals are set before any value changes.
TEST_F (EditorWindowTest, ValueBoxesShowTheirDecimalsFromTheStart)
{
    openEditor();
    // Defaults: whole numbers for the degree ranges, one decimal for the tempo, two elsewhere.
    const std::pair<const char*, const char*> shown[] = {
        { "sensitivity.slider", "1.00" }, { "smoothing.slider", "0.35" }, { "hue.slider", "0" },
        { "turn.slider", "0" },           { "tilt.slider", "0" },         { "spin.slider", "0.00" },
        { "fxBpm", "120.0" },             { "zoom.slider", "1.00" },
    };

    for (const auto& [name, text] : shown)
    {
        auto* slider = dynamic_cast<juce::Slider*> (access().named (name));
        ASSERT_NE (slider, nullptr) << name;
        EXPECT_EQ (slider->getTextFromValue (slider->getValue()), juce::String (text)) << name;
        EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::TextBoxRight) << name;
        EXPECT_EQ (slider->getTextBoxWidth(), 44) << name;
        EXPECT_EQ (slider->getTextBoxHeight(), 18) << name;
        EXPECT_TRUE (slider->isTextBoxEditable()) << name;
        EXPECT_FALSE (slider->isScrollWheelEnabled()) << name;
    }
}

// Box name, the choice parameter behind it, and the list of item texts it must show in this order.
struct BoxBinding
{
    const char* control;
    const char* paramId;
    const juce::StringArray* items;
};

// The first five boxes share their parameter's ID. colorMode and the rate boxes map to differently
// named parameters, and fxN.rate follows the same effect order as the fxN sliders.
const BoxBinding boxBindings[] = {
    { "scene", "scene", &sceneNames },
    { "imageMode", "imageMode", &imageModeNames },
    { "modelMode", "modelMode", &modelModeNames },
    { "imageFit", "imageFit", &imageFitNames },
    { "fxSync", "fxSync", &fxSyncNames },
    { "colorMode", "fxColorMode", &fxColorModeNames },
    { "fx0.rate", "fxStrobeRate", &fxRateNames },
    { "fx1.rate", "fxPulseRate", &fxRateNames },
    { "fx2.rate", "fxColorRate", &fxRateNames },
    { "fx3.rate", "fxZoomRate", &fxRateNames },
    { "fx4.rate", "fxShakeRate", &fxRateNames },
    { "fx5.rate", "fxSwingRate", &fxRateNames },
    { "fx6.rate", "fxSplitRate", &fxRateNames },
    { "fx7.rate", "fxGlitchRate", &fxRateNames },
    { "fx8.rate", "fxGlowRate", &fxRateNames },
    { "fx9.rate", "fxPixelRate", &fxRateNames },
};

TEST_F (EditorWindowTest, EveryBoxListsItsChoicesAndIsBoundToItsParameterBothWays)
{
    openEditor();

    for (const auto& b : boxBindings)
    {
        SCOPED_TRACE (b.control);
        auto* box = dynamic_cast<juce::ComboBox*> (access().named (b.control));
        ASSERT_NE (box, nullptr);

        // Item IDs run 1..n rather than 0..n-1 because a ComboBox reserves ID 0 for "nothing
        // selected"; it is the selected index that maps to the choice index.
        ASSERT_EQ (box->getNumItems(), b.items->size());
        for (int i = 0; i < b.items->size(); ++i)
        {
            EXPECT_EQ (box->getItemText (i), (*b.items)[i]);
            EXPECT_EQ (box->getItemId (i), i + 1);
        }

        // Selecting the last item must set the parameter to that index, e.g. 3 for a four-item
        // list; roundToInt absorbs the float the value is stored in.
        const int last = b.items->size() - 1;
        box->setSelectedItemIndex (last, juce::sendNotificationSync);
        EXPECT_EQ (juce::roundToInt (rawValue (b.paramId)), last);

        // The plain values 0 and 1 are choice indices here, because setParameter normalises them;
        // the second check needs every list to have at least two items.
        setParameter (b.paramId, 0.0f);
        EXPECT_EQ (box->getSelectedItemIndex(), 0);
        setParameter (b.paramId, 1.0f);
        EXPECT_EQ (box->getSelectedItemIndex(), 1);
    }
}

TEST_F (EditorWindowTest, RecordSizeBoxShowsTheProcessorsPreset)
{
    // Only presets inside the list show as selected; 6 and -1 here leave the box at index -1,
    // meaning no selection.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 3, 3 }, { 5, 5 }, { 6, -1 }, { -1, -1 } };

    for (const auto& [preset, selected] : cases)
    {
        SCOPED_TRACE (preset);
        processor->recordPreset = preset;
        openEditor();
        auto& box = access().recordSizeBox();
        ASSERT_EQ (box.getNumItems(), recordPresetNames.size());
        EXPECT_EQ (box.getItemText (0), recordPresetNames[0]);
        EXPECT_EQ (box.getSelectedItemIndex(), selected);
        // Showing the preset is not a choice: the processor keeps what it had.
        EXPECT_EQ (processor->recordPreset, preset);
        closeEditor();
    }
}

// ---------------------------------------------------------------------------------------------
// Texts, fonts and the tooltips the window gives

TEST_F (EditorWindowTest, TitleHeadersAndLabelsCarryTheirTextsAndFonts)
{
    openEditor();
    auto& title = access().titleLabel();
    EXPECT_EQ (title.getText(), "DRIFTGLOW");
    EXPECT_TRUE (title.getFont().isBold());
    EXPECT_FLOAT_EQ (title.getFont().getHeight(), 17.0f);
    EXPECT_FLOAT_EQ (title.getFont().getExtraKerningFactor(), 0.14f);
    EXPECT_EQ (title.findColour (juce::Label::textColourId).getARGB(), 0xffffb454u);
    EXPECT_EQ (title.getBorderSize(), juce::BorderSize<int> (0));

    const std::pair<const char*, const char*> headers[] = {
        { "sceneHeader", "SCENE" }, { "sourceHeader", "SOURCE" }, { "reactHeader", "REACT" },
        { "lookHeader", "LOOK" },   { "recordHeader", "RECORD" }, { "syncHeader", "SYNC" },
        { "effectsHeader", "EFFECTS" },
    };

    // Section headers share one look: bold 11 px type, the title's 0.14 kerning and one grey text
    // colour. The row labels below use regular 13 px type.
    for (const auto& [name, text] : headers)
    {
        auto* label = dynamic_cast<juce::Label*> (access().named (name));
        ASSERT_NE (label, nullptr) << name;
        EXPECT_EQ (label->getText(), text);
        EXPECT_TRUE (label->getFont().isBold()) << name;
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 11.0f) << name;
        EXPECT_FLOAT_EQ (label->getFont().getExtraKerningFactor(), 0.14f) << name;
        EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xff8d8794u) << name;
    }

    const std::pair<const char*, const char*> rowLabels[] = {
        { "sensitivity.label", "Sensitivity" }, { "amount.label", "Intensity" }, { "spin.label", "Spin" },
        { "fx0.label", "Strobe" },              { "fx2.label", "Color Shift" }, { "fx9.label", "Pixelate" },
    };

    for (const auto& [name, text] : rowLabels)
    {
        auto* label = dynamic_cast<juce::Label*> (access().named (name));
        ASSERT_NE (label, nullptr) << name;
        EXPECT_EQ (label->getText(), text);
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 13.0f) << name;
        EXPECT_FALSE (label->getFont().isBold()) << name;
        // A minimum horizontal scale of 1 stops the label from squeezing its text sideways to make
        // it fit.
        EXPECT_FLOAT_EQ (label->getMinimumHorizontalScale(), 1.0f) << name;
    }

    EXPECT_EQ (access().colorModeLabel().getText(), "Color mode");
    EXPECT_FLOAT_EQ (access().colorModeLabel().getFont().getHeight(), 13.0f);
    EXPECT_EQ (access().colorModeLabel().findColour (juce::Label::textColourId).getARGB(), 0xff8d8794u);

    for (auto* name : { "status", "hint" })
    {
        auto* label = dynamic_cast<juce::Label*> (access().named (name));
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 12.0f) << name;
        EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xff8d8794u) << name;
        EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::topLeft)) << name;
        EXPECT_FLOAT_EQ (label->getMinimumHorizontalScale(), 1.0f) << name;
    }

    // Value boxes and box texts in the window's colours, although they were made before they
    // had a parent to take the look-and-feel from.
    for (auto* name : { "sensitivity.slider", "hue.slider", "fxBpm" })
    {
        auto* slider = dynamic_cast<juce::Slider*> (access().named (name));
        // The value box is found as a Label child of the slider; if there are several, the last
        // one found is the one checked.
        juce::Label* valueBox = nullptr;
        for (auto* child : slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                valueBox = label;
        ASSERT_NE (valueBox, nullptr) << name;
        EXPECT_EQ (valueBox->findColour (juce::Label::textColourId).getARGB(), 0xff8d8794u) << name;
        EXPECT_EQ (valueBox->findColour (juce::Label::outlineColourId).getAlpha(), 0) << name;
        EXPECT_EQ (valueBox->findColour (juce::Label::backgroundColourId).getAlpha(), 0) << name;
    }

    // For each box, every Label child it has must show text in the box text colour.
    for (auto* name : { "scene", "recordSize", "fx3.rate" })
        for (auto* child : access().named (name)->getChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (child))
            {
                EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xffece7dfu) << name;
            }
        }

    EXPECT_EQ (access().hideButton().getButtonText(), "Hide controls");
    EXPECT_EQ (access().folderButton().getButtonText(), "Folder");
    EXPECT_EQ (access().recordButton().getButtonText(), "Record");
    EXPECT_TRUE ((bool) access().recordButton().getProperties()["danger"]);
    EXPECT_EQ (access().mainPageButton().getButtonText(), "Main");
    EXPECT_EQ (access().fxPageButton().getButtonText(), "FX");
}

TEST_F (EditorWindowTest, TooltipsAsTheWindowGivesThem)
{
    openEditor();
    const std::pair<const char*, const char*> tips[] = {
        { "hide", "Double-click the picture to bring the controls back" },
        { "recordSize", "Size and frame rate of the video" },
        { "folder", "Show the recorded videos" },
        { "record", "Records a video with a transparent background. It starts when playback starts and ends when "
                    "playback stops." },
        { "main", "Scene, source and look" },
        { "fx", "Effects in time with the music" },
        { "fxSync", "Host tempo: effects follow the host's tempo and bar position. Free: they run at the tempo set here." },
        { "fxBpm", "Tempo in BPM, used when Sync is Free or the host reports no tempo" },
        { "colorMode", "Cycle: glide through the colours over each cycle. Step: jump to a new colour at the start of "
                       "each cycle." },
        { "fx0.label", "Cuts the picture in and out" },
        { "fx0.slider", "Cuts the picture in and out" },
        { "fx2.slider", "Moves the picture through the colours. White and grey are tinted; colours have their hue turned" },
        { "fx9.label", "Breaks the picture into blocks that resolve" },
        { "fx4.rate", "Length of one cycle" },
    };

    for (const auto& [name, tip] : tips)
    {
        // Each control is reached as a SettableTooltipClient, so a control without tooltip support
        // fails at the cast rather than at the text. A row's label and slider give the same tip.
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (access().named (name));
        ASSERT_NE (client, nullptr) << name;
        EXPECT_EQ (client->getTooltip(), juce::String (tip)) << name;
    }

    // The tooltip window must be a child of the editor rather than a window of its own on the
    // desktop.
    EXPECT_EQ (access().tooltipWindow().getParentComponent(), editor.get());
}

// ---------------------------------------------------------------------------------------------
// Life on screen

TEST_F (EditorWindowTest, OpensAndClosesRepeatedlyOnScreenWithItsContextRunning)
{
    // Three rounds of opening, showing and closing, each with time on screen, check that a
    // reopened editor shows and still uses the look-and-feel that access() exposes.
    for (int round = 0; round < 3; ++round)
    {
        openEditor();
        showOnDesktop();
        pumpMessages (250);
        EXPECT_TRUE (editor->isShowing());
        EXPECT_EQ (&editor->getLookAndFeel(), &access().lookAndFeel());
        closeEditor();
    }
}

TEST_F (EditorWindowTest, ProcessorCreatesThisEditor)
{
    // The unique_ptr owns the created editor and destroys it at the end of the test body, before
    // the fixture's processor goes.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
    EXPECT_NE (dynamic_cast<DriftglowEditor*> (created.get()), nullptr);
    EXPECT_TRUE (processor->hasEditor());
}

// ---------------------------------------------------------------------------------------------
// Recording at start and the end of a take with the window

class EditorRecordingTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE (folder.createDirectory());
        // The takes folder is only named here, not created, so the tests can tell whether opening
        // the editor creates it.
        recDir = std::make_unique<ScopedEnvironment> ("DRIFTGLOW_REC_DIR", folder.getChildFile ("takes").getFullPathName());
    }

    void TearDown() override
    {
        // Order: the base tear-down runs first, then DRIFTGLOW_REC_DIR is restored and the
        // temporary folder is removed with its contents.
        EditorTest::TearDown();
        recDir.reset();
        folder.deleteRecursively();
    }

    RecorderState state() const { return processor->recorder.getState(); }

    // A fresh temporary name that does not exist yet; SetUp creates it as a folder.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("driftglow-editor-rec", "");
    std::unique_ptr<ScopedEnvironment> recDir;
};

// DRIFTGLOW_AUTOREC arms a take as soon as the editor opens and creates the takes folder; closing
// before any audio arrives returns the recorder to idle.
TEST_F (EditorRecordingTest, AutorecArmsATakeThatClosingTheWindowCancels)
{
    ScopedEnvironment autorec ("DRIFTGLOW_AUTOREC", "1");
    openEditor();
    EXPECT_EQ (state(), RecorderState::armed);
    EXPECT_TRUE (folder.getChildFile ("takes").isDirectory());

    closeEditor();
    EXPECT_EQ (state(), RecorderState::idle);
    // Cancelled before any audio: no movie file.
    EXPECT_EQ (folder.getChildFile ("takes").getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (EditorRecordingTest, NoAutorecWhenUnsetOrEmpty)
{
    // static_cast gives both elements the type const char*; a braced list of nullptr and a string
    // literal could not deduce one element type on its own.
    for (const char* value : { static_cast<const char*> (nullptr), "" })
    {
        ScopedEnvironment autorec ("DRIFTGLOW_AUTOREC", value);
        openEditor();
        EXPECT_EQ (state(), RecorderState::idle);
        closeEditor();
    }

    // Without autorec, opening the editor never creates the takes folder.
    EXPECT_FALSE (folder.getChildFile ("takes").exists());
}

TEST_F (EditorRecordingTest, AutorecIntoAFolderThatCannotBeMadeStillOpensTheWindow)
{
    // A regular file named "file" means file/takes can never be created as a folder.
    const auto blocker = folder.getChildFile ("file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    ScopedEnvironment badDir ("DRIFTGLOW_REC_DIR", blocker.getChildFile ("takes").getFullPathName());
    ScopedEnvironment autorec ("DRIFTGLOW_AUTOREC", "yes");

    // Opening must come through the failed folder: the recorder stays idle, the status starts with
    // the failure text, and the window still opens at the default size.
    openEditor();
    EXPECT_EQ (state(), RecorderState::idle);
    EXPECT_TRUE (processor->getStatus().startsWith ("Could not create ")) << processor->getStatus();
    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 1060, 700));
}

TEST_F (EditorRecordingTest, ClosingTheWindowEndsARunningTake)
{
    // The processor is prepared for 48 kHz audio in 512-sample blocks before a take is requested,
    // and the buffer below matches that block size.
    processor->prepareToPlay (48000.0, 512);
    openEditor();
    ASSERT_TRUE (processor->startRecording());

    // The first audio block starts the take.
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    ASSERT_EQ (state(), RecorderState::recording);

    closeEditor();
    const auto after = state();
    // Told to save; the recorder's own thread finishes the take and returns to idle.
    EXPECT_TRUE (after == RecorderState::saving || after == RecorderState::idle) << (int) after;

    // Polls up to 1000 times with 5 ms sleeps, about five seconds in all, for the recorder's
    // thread to finish saving before the final check.
    for (int i = 0; i < 1000 && state() != RecorderState::idle; ++i)
        juce::Thread::sleep (5);
    EXPECT_EQ (state(), RecorderState::idle);
}
} // namespace
