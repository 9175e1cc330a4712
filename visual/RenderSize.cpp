/*
 * Turns view sizes into render sizes and a letterbox viewport, and steps the frame's clocks. The
 * limits here keep sizes, time steps and angles in bounded ranges.
 */
#include "visual/RenderSize.h"

#include "visual/Angles.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr float maximumRenderSide = 1920.0f;
constexpr int minimumRenderSide = 16;
constexpr float animationWrap = 3600.0f;
} // namespace

PixelSize physicalSize (int logicalWidth, int logicalHeight, double renderingScale)
{
    return { juce::roundToInt (logicalWidth * renderingScale), juce::roundToInt (logicalHeight * renderingScale) };
}

bool isDrawableSize (PixelSize physical)
{
    return physical.width >= minimumDrawnSide && physical.height >= minimumDrawnSide;
}

PixelSize renderSizeFor (PixelSize physical)
{
    const auto longer = (float) std::max (physical.width, physical.height);
    // Scales down only: a 3840 x 2160 view gives s = 0.5 and 1920 x 1080, while a 1280 x 720 view
    // keeps s = 1; sides are truncated.
    const auto s = std::min (maximumRenderSide / longer, 1.0f);

    return { std::max (minimumRenderSide, (int) ((float) physical.width * s)),
             std::max (minimumRenderSide, (int) ((float) physical.height * s)) };
}

Viewport letterboxViewport (PixelSize physical, PixelSize render)
{
    // k is the fit scale: a 1920 x 1200 screen and a 1280 x 720 recording give k = 1.5, so the
    // viewport is 1920 x 1080 at y = 60.
    const auto k = std::min ((float) physical.width / (float) render.width,
                             (float) physical.height / (float) render.height);

    const auto w = juce::jlimit (1, physical.width, juce::roundToInt (k * (float) render.width));
    const auto h = juce::jlimit (1, physical.height, juce::roundToInt (k * (float) render.height));

    return { (physical.width - w) / 2, (physical.height - h) / 2, w, h };
}

float frameTimeStep (double nowSeconds, double lastFrameSeconds)
{
    const auto rawDt = lastFrameSeconds > 0.0 ? nowSeconds - lastFrameSeconds : 1.0 / 60.0;
    return (float) juce::jlimit (0.001, 0.1, rawDt);
}

float smoothFrameRate (float fps, float dt)
{
    // Exponential smoothing: each frame moves the estimate 5% of the way toward 1/dt.
    return fps + (1.0f / dt - fps) * 0.05f;
}

float advanceAnimationTime (float time, float speed, float dt)
{
    time += speed * dt;

    if (time > animationWrap)
        time -= animationWrap;

    return time;
}

float advanceSpinAngle (float angle, float spin, float dt)
{
    // spin x dt quarter turns in radians; fmod keeps the sign of the sum.
    return std::fmod (angle + spin * dt * twoPi * 0.25f, twoPi);
}
