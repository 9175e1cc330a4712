#include "editor/ViewGestures.h"

#include <algorithm>
#include <cmath>

float zoomAfterWheel (float zoom, float deltaY)
{
    return zoom * std::exp (deltaY * 0.6f);
}

float turnAfterDrag (float startTurn, float dx)
{
    auto t = std::fmod (dx * degreesPerPixel + startTurn + 180.0f, 360.0f);

    if (t < 0.0f)
        t += 360.0f;

    // A tiny negative remainder rounds up to exactly 360 when shifted; that is 0 again.
    if (t >= 360.0f)
        t -= 360.0f;

    return t - 180.0f;
}

float tiltAfterDrag (float startTilt, float dy)
{
    return std::clamp (dy * degreesPerPixel + startTilt, -180.0f, 180.0f);
}
