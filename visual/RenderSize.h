#pragma once

// The frame's size and clock arithmetic, free of GL: how big the offscreen passes are, where
// the recording view sits on the screen, and how the frame's clocks step.

// A size in pixels.
struct PixelSize
{
    int width = 0;
    int height = 0;

    bool operator== (const PixelSize& other) const { return width == other.width && height == other.height; }
};

// A viewport: lower-left corner and size in pixels.
struct Viewport
{
    int x = 0, y = 0, width = 0, height = 0;

    bool operator== (const Viewport& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

// Sides below this many physical pixels are not drawn into: the frame only clears to black.
constexpr int minimumDrawnSide = 8;

// The view's physical size: its logical size times the rendering scale, each side rounded.
PixelSize physicalSize (int logicalWidth, int logicalHeight, double renderingScale);

// Whether a view of this physical size is drawn (both sides at least 8 pixels).
bool isDrawableSize (PixelSize physical);

// The size of the scene, trail and post passes for a physical view outside the recording
// view: the longer side at most 1920 pixels, each side at least 16, smaller views unchanged.
PixelSize renderSizeFor (PixelSize physical);

// Where a recording of size `render` shows on a screen of size `physical`: scaled to fit,
// aspect kept, centred (odd leftovers go to the right and top).
Viewport letterboxViewport (PixelSize physical, PixelSize render);

// The frame's time step in seconds from the clock reading of this frame and of the previous
// one (0 = none yet, which counts as 1/60 s): limited to 0.001..0.1 s.
float frameTimeStep (double nowSeconds, double lastFrameSeconds);

// The smoothed frame rate after a frame of `dt` seconds.
float smoothFrameRate (float fps, float dt);

// The animation clock after a frame: grows by speed x dt; passing 3600 s it continues from
// the excess.
float advanceAnimationTime (float time, float speed, float dt);

// The model's spin angle after a frame: "spin" 1 is a quarter turn per second; the angle
// stays within (-2 pi, 2 pi) with the sign of the turn.
float advanceSpinAngle (float angle, float spin, float dt);
