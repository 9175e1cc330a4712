/*
 * Checks that VisualView turns a press, each move and the release into onDrag calls, with a
 * rounded offset from the press point and began or ended flags. A double click becomes one
 * onDoubleClick call, and wheel events pass only their vertical delta to onWheel. The fixture
 * records every callback in vectors and a counter, and keeps its own event clock, so JUCE's
 * time-based double-click detection sees set gaps. With no callbacks set, the view ignores input
 * and paints black.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "visual/VisualView.h"

#include <vector>

// The view on the desktop, fed with mouse input through its window as the operating system's
// events would arrive, so JUCE's own mouse handling (drag tracking, double-click detection,
// wheel) runs in between.
namespace
{
// One recorded onDrag call; exact equality works because offsets are rounded to whole numbers.
struct DragCall
{
    float x, y;
    bool began, ended;

    bool operator== (const DragCall& other) const
    {
        return x == other.x && y == other.y && began == other.began && ended == other.ended;
    }
};

// Lets gtest print recorded calls readably when a comparison fails.
std::ostream& operator<< (std::ostream& os, const DragCall& c)
{
    return os << "(" << c.x << ", " << c.y << (c.began ? ", began" : "") << (c.ended ? ", ended" : "") << ")";
}

class VisualViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.setBounds (100, 100, 200, 150);
        view.addToDesktop (0);
        view.setVisible (true);
        // The peer exists only after addToDesktop, and every event goes through it.
        peer = view.getPeer();
        ASSERT_NE (peer, nullptr);
    }

    void TearDown() override
    {
        view.removeFromDesktop();
    }

    // Kept apart from SetUp so a test can run with no callbacks set.
    void listen()
    {
        view.onDrag = [this] (juce::Point<float> offset, bool began, bool ended)
        {
            drags.push_back ({ offset.x, offset.y, began, ended });
        };
        view.onWheel = [this] (float deltaY) { wheels.push_back (deltaY); };
        view.onDoubleClick = [this] { ++doubleClicks; };
    }

    void mouse (float x, float y, bool buttonDown)
    {
        // 30 ms between events, close enough that two press and release pairs in place count as a
        // double click.
        time += 30;
        // A change in the button modifier between two events is what JUCE reads as a press or a
        // release.
        const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { x, y }, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    void wheel (float deltaX, float deltaY)
    {
        time += 30;
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        // Always at one point inside the view; only the deltas vary.
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, { 50.0f, 50.0f }, time, details);
    }

    // A press at (x, y), one move by (dx, dy) with the button down, and the release there.
    void dragBy (float x, float y, float dx, float dy)
    {
        mouse (x, y, false);
        mouse (x, y, true);
        mouse (x + dx, y + dy, true);
        mouse (x + dx, y + dy, false);
        time += 1000;  // far apart, so no two drags make a double-click
    }

    VisualView view;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();

    std::vector<DragCall> drags;
    std::vector<float> wheels;
    int doubleClicks = 0;
};
} // namespace

TEST_F (VisualViewTest, PressAndReleaseWithoutMovingReportNoOffset)
{
    listen();
    mouse (40.0f, 30.0f, false);
    mouse (40.0f, 30.0f, true);
    mouse (40.0f, 30.0f, false);

    const std::vector<DragCall> expected { { 0, 0, true, false }, { 0, 0, false, true } };
    EXPECT_EQ (drags, expected);
    EXPECT_EQ (doubleClicks, 0);
}

// With halves to even, 0.5 and -0.5 give 0, 1.5 and 2.5 both give 2, and -1.5 gives -2; -0.6 gives
// -1.
TEST_F (VisualViewTest, DragOffsetsAreRoundedToWholePixelsWithHalvesToEven)
{
    listen();

    struct Case { float dx, dy, x, y; };
    const Case cases[] {
        { 0.4f, 0.0f, 0.0f, 0.0f },
        { 0.5f, -0.5f, 0.0f, 0.0f },
        { 1.5f, 2.5f, 2.0f, 2.0f },
        { -0.6f, -1.5f, -1.0f, -2.0f },
        { 12.25f, -7.75f, 12.0f, -8.0f }
    };

    for (const auto& c : cases)
    {
        drags.clear();
        dragBy (60.0f, 50.0f, c.dx, c.dy);

        // The press reports no offset; the move and the release both carry the rounded offset.
        const std::vector<DragCall> expected { { 0, 0, true, false }, { c.x, c.y, false, false }, { c.x, c.y, false, true } };
        EXPECT_EQ (drags, expected) << "drag by " << c.dx << ", " << c.dy;
    }

    EXPECT_EQ (doubleClicks, 0);
}

TEST_F (VisualViewTest, DoubleClickCallsBackOnceAndStillReportsPressesAndReleases)
{
    listen();
    mouse (70.0f, 60.0f, false);
    mouse (70.0f, 60.0f, true);
    mouse (70.0f, 60.0f, false);
    mouse (70.0f, 60.0f, true);
    mouse (70.0f, 60.0f, false);

    const std::vector<DragCall> expected { { 0, 0, true, false }, { 0, 0, false, true },
                                           { 0, 0, true, false }, { 0, 0, false, true } };
    EXPECT_EQ (drags, expected);
    EXPECT_EQ (doubleClicks, 1);
}

TEST_F (VisualViewTest, WheelPassesOnlyTheVerticalDelta)
{
    listen();
    wheel (0.75f, 0.0f);
    wheel (-0.5f, 0.25f);
    wheel (0.0f, -0.125f);

    // The horizontal delta is dropped, and a zero vertical delta is still passed on.
    EXPECT_EQ (wheels, (std::vector<float> { 0.0f, 0.25f, -0.125f }));
    EXPECT_TRUE (drags.empty());
}

TEST_F (VisualViewTest, WithoutCallbacksInputIsIgnoredAndPaintingFillsBlack)
{
    dragBy (20.0f, 20.0f, 3.0f, 4.0f);
    mouse (20.0f, 20.0f, true);
    mouse (20.0f, 20.0f, false);
    mouse (20.0f, 20.0f, true);
    mouse (20.0f, 20.0f, false);
    wheel (0.0f, 1.0f);

    const auto snapshot = view.createComponentSnapshot (view.getLocalBounds(), false);
    ASSERT_EQ (snapshot.getWidth(), 200);

    // Every 7th pixel in each direction must be opaque black.
    for (int y = 0; y < snapshot.getHeight(); y += 7)
        for (int x = 0; x < snapshot.getWidth(); x += 7)
            ASSERT_EQ (snapshot.getPixelAt (x, y).getARGB(), 0xff000000u) << x << ", " << y;
}
