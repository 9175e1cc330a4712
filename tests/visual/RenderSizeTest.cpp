/*
 * Checks the view-sizing and frame-timing helpers from RenderSize.h as plain functions, with no GL
 * context. Each test feeds fixed cases or a long loop and compares the results exactly or within a
 * float tolerance. Together they pin down the size cap and floor, the rounding of scaled sides,
 * where the letterbox sits, the clamp on time steps, the frame-rate smoothing, and the wrapping of
 * the animation clock and the spin angle.
 */
#include "visual/RenderSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

// Lets gtest print sizes and viewports in failure messages; static keeps these overloads local to
// this file.
static std::ostream& operator<< (std::ostream& os, const PixelSize& s) { return os << s.width << " x " << s.height; }

static std::ostream& operator<< (std::ostream& os, const Viewport& v)
{
    return os << v.width << " x " << v.height << " at (" << v.x << ", " << v.y << ")";
}

TEST (RenderSizeTest, LongerSideIsCappedAt1920AndEachSideIsAtLeast16)
{
    struct Case { PixelSize physical, expected; };

    // 3840 x 2160 halves to 1920 x 1080 and keeps its aspect. 20 x 10 only has its short side
    // raised to 16, so the floor does not keep the aspect.
    const Case cases[] {
        { { 3840, 2160 }, { 1920, 1080 } },
        { { 2160, 3840 }, { 1080, 1920 } },
        { { 1000, 600 }, { 1000, 600 } },
        { { 1920, 1200 }, { 1920, 1200 } },
        { { 20, 10 }, { 20, 16 } },
        { { 8, 8 }, { 16, 16 } },
        { { 5000, 8 }, { 1920, 16 } },        // 3.07 pixels high after scaling
    };

    for (const auto& c : cases)
        EXPECT_EQ (renderSizeFor (c.physical), c.expected) << "physical " << c.physical;
}

TEST (RenderSizeTest, PhysicalSizeRoundsTheScaledSidesAndSmallViewsAreNotDrawn)
{
    EXPECT_EQ (physicalSize (1060, 700, 1.0), (PixelSize { 1060, 700 }));
    EXPECT_EQ (physicalSize (101, 51, 1.25), (PixelSize { 126, 64 }));   // 126.25 and 63.75
    EXPECT_EQ (physicalSize (0, 0, 2.0), (PixelSize { 0, 0 }));

    // A drawable size needs at least 8 pixels on each side; 7 on either side is refused.
    EXPECT_TRUE (isDrawableSize ({ 8, 8 }));
    EXPECT_FALSE (isDrawableSize ({ 7, 100 }));
    EXPECT_FALSE (isDrawableSize ({ 100, 7 }));
    EXPECT_FALSE (isDrawableSize ({ 0, 0 }));
}

TEST (RenderSizeTest, RecordingViewIsLetterboxedAndCentred)
{
    struct Case { PixelSize physical, recording; Viewport expected; };

    // The first case traced: k is the smaller of 1060 / 1080 and 700 / 1920. So 1920 becomes 700,
    // and 1080 becomes 393.75, rounded to 394, placed at x = (1060 - 394) / 2 = 333. In the last
    // case, 16 x 0.002 is 0.032, raised to 1, placed at y = (3000 - 1) / 2 = 1499.
    const Case cases[] {
        { { 1060, 700 }, { 1080, 1920 }, { 333, 0, 394, 700 } },    // k = 0.36458334
        { { 1060, 700 }, { 1920, 1080 }, { 0, 52, 1060, 596 } },     // 596.25 rounds down
        { { 1280, 720 }, { 1920, 1080 }, { 0, 0, 1280, 720 } },      // same aspect: the whole view
        { { 101, 100 }, { 100, 100 }, { 0, 0, 100, 100 } },          // odd leftover on the right
        { { 8, 3000 }, { 4000, 16 }, { 0, 1499, 8, 1 } },            // never below one pixel
    };

    for (const auto& c : cases)
        EXPECT_EQ (letterboxViewport (c.physical, c.recording), c.expected)
            << c.recording << " on " << c.physical;
}

TEST (RenderSizeTest, TimeStepIsClampedAndTheFirstFrameCountsAsOneSixtieth)
{
    struct Case { double now, last; float expected; };

    // A last time of 0 means there was no previous frame; every other step is clamped to the range
    // 0.001 to 0.1 seconds.
    const Case cases[] {
        { 100.0, 0.0, 1.0f / 60.0f },     // no previous frame
        { 100.5, 100.0, 0.1f },           // a 0.5 s frame counts as 0.1 s
        { 100.0002, 100.0, 0.001f },      // a 0.2 ms frame counts as 1 ms
        { 100.02, 100.0, 0.02f },
        { 99.0, 100.0, 0.001f },          // a clock that went back
    };

    for (const auto& c : cases)
        EXPECT_NEAR (frameTimeStep (c.now, c.last), c.expected, 1.0e-6f) << c.now << " after " << c.last;
}

TEST (RenderSizeTest, FrameRateConvergesToTheClampedExtremes)
{
    // Each step moves the rate 5% of the way toward 1 / dt, as the last check shows: 60 + (20 -
    // 60) x 0.05 = 58 for dt 0.05. After 1000 steps only 0.95^1000 of the gap is left.
    for (const auto& [dt, expected] : { std::pair { 0.1f, 10.0f }, std::pair { 0.001f, 1000.0f } })
    {
        float fps = 60.0f;

        for (int i = 0; i < 1000; ++i)
            fps = smoothFrameRate (fps, dt);

        EXPECT_NEAR (fps, expected, expected * 1.0e-4f);
    }

    EXPECT_FLOAT_EQ (smoothFrameRate (60.0f, 0.05f), 60.0f + (20.0f - 60.0f) * 0.05f);
}

TEST (RenderSizeTest, AnimationClockWrapsOnceAt3600Seconds)
{
    // Time advances by speed times dt, so 3599.9 + 3 x 0.1 = 3600.2, which wraps to 0.2.
    EXPECT_NEAR (advanceAnimationTime (3599.9f, 3.0f, 0.1f), 0.2f, 1.0e-3f);
    EXPECT_FLOAT_EQ (advanceAnimationTime (10.0f, 0.5f, 0.1f), 10.05f);
    EXPECT_FLOAT_EQ (advanceAnimationTime (3600.0f, 0.0f, 0.1f), 3600.0f);   // only passing 3600 wraps

    // "speed" 3 for an hour of 0.1 s frames stays within 0..3600.
    float t = 0.0f;

    for (int i = 0; i < 36000; ++i)
    {
        t = advanceAnimationTime (t, 3.0f, 0.1f);
        ASSERT_GE (t, 0.0f);
        ASSERT_LE (t, 3600.0f);
    }
}

TEST (RenderSizeTest, SpinTurnsAQuarterTurnPerSecondAndKeepsItsSign)
{
    // The angle grows by speed times a quarter of 2π per second, so 0.1 s at speed 1 adds about
    // 0.157.
    const float quarter = 6.2831855f * 0.25f;

    EXPECT_NEAR (advanceSpinAngle (0.0f, 1.0f, 0.1f), quarter * 0.1f, 1.0e-6f);
    EXPECT_NEAR (advanceSpinAngle (0.0f, -1.0f, 0.1f), -quarter * 0.1f, 1.0e-6f);

    float forward = 0.0f, backward = 0.0f;

    for (int i = 0; i < 1000; ++i)
    {
        forward = advanceSpinAngle (forward, 1.0f, 0.1f);
        backward = advanceSpinAngle (backward, -1.0f, 0.1f);
        ASSERT_GE (forward, 0.0f);
        ASSERT_LT (forward, 6.2831855f);
        ASSERT_LE (backward, 0.0f);
        ASSERT_GT (backward, -6.2831855f);
    }

    // 100 s is 25 turns: back where it started, within float rounding over 1000 steps.
    EXPECT_NEAR (std::fmod (forward + 1.0f, 6.2831855f), 1.0f, 1.0e-3f);
}
