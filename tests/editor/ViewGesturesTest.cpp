/*
 * Checks the pure gesture maths: wheel zoom, horizontal drag turn wrapped into [-180, 180), and
 * vertical drag tilt clamped to ±180. The turn cases show drags scaled by 0.4 degrees per pixel.
 */
#include <gtest/gtest.h>

#include "editor/ViewGestures.h"

#include <cmath>

// The wheel and drag arithmetic; the parameters' ranges do the final snapping and clamping.

TEST (ViewGestures, WheelZoomsByTheSameFactorUpAndDown)
{
    // One wheel unit multiplies the zoom by exp(0.6), about 1.82, and -1 divides by the same
    // factor, so equal steps up and down cancel.
    EXPECT_NEAR (zoomAfterWheel (1.0f, 1.0f), 1.8221188f, 1e-6f);
    EXPECT_NEAR (zoomAfterWheel (1.0f, -1.0f), 0.5488116f, 1e-6f);
    EXPECT_FLOAT_EQ (zoomAfterWheel (zoomAfterWheel (1.7f, 0.25f), -0.25f), 1.7f);
    EXPECT_FLOAT_EQ (zoomAfterWheel (2.0f, 0.0f), 2.0f);
    // One X11 wheel notch.
    EXPECT_NEAR (zoomAfterWheel (1.0f, 50.0f / 256.0f), std::exp (0.6f * 50.0f / 256.0f), 1e-6f);
}

TEST (ViewGestures, TurnWrapsIntoHalfOpenRange)
{
    struct Case { float start, dx, expected; };

    // 170 + 50 × 0.4 = 190, which wraps to -170; a drag of -1000 gives -400, which lands at -40.
    const Case cases[] {
        { 170.0f, 50.0f, -170.0f },     // 190 wraps round
        { 0.0f, 0.0f, 0.0f },
        { 180.0f, 0.0f, -180.0f },      // the top end maps to the bottom end
        { -180.0f, 0.0f, -180.0f },
        { 0.0f, -450.0f, -180.0f },
        { 0.0f, 450.0f, -180.0f },
        { 0.0f, -1000.0f, -40.0f },     // -400 degrees
        { 10.0f, 2700.0f, 10.0f },      // three full turns
        { -179.9f, -1.0f, 179.7f },
    };

    for (const auto& c : cases)
    {
        const auto turn = turnAfterDrag (c.start, c.dx);
        EXPECT_NEAR (turn, c.expected, 1e-3f) << c.start << " by " << c.dx;
        EXPECT_GE (turn, -180.0f);
        EXPECT_LT (turn, 180.0f);
    }
}

TEST (ViewGestures, TurnStaysBelowTheTopEvenForTinyNegativeRemainders)
{
    for (int k = 1; k <= 200; ++k)
    {
        // Drags down to a millionth of a pixel from either end must still wrap to strictly below
        // 180.
        const auto dx = -(float) k * 1.0e-6f;
        EXPECT_LT (turnAfterDrag (-180.0f, dx), 180.0f) << dx;
        EXPECT_LT (turnAfterDrag (180.0f, dx), 180.0f) << dx;
    }
}

TEST (ViewGestures, TiltFollowsDownwardsAndClamps)
{
    struct Case { float start, dy, expected; };

    // Tilt uses the same 0.4 scale and then clamps: 10 + 25 × 0.4 = 20, and 170 + 20 stops at 180.
    const Case cases[] {
        { 170.0f, 50.0f, 180.0f },
        { -170.0f, -50.0f, -180.0f },
        { 10.0f, 25.0f, 20.0f },
        { 10.0f, -25.0f, 0.0f },
        { 0.0f, 10000.0f, 180.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (tiltAfterDrag (c.start, c.dy), c.expected, 1e-4f) << c.start << " by " << c.dy;
}
