#pragma once

// The arithmetic behind the picture's mouse gestures. The results are handed to the
// parameters, whose ranges snap and clamp them (zoom 0.25 to 4, turn and tilt -180 to 180).

// Degrees the model turns or tilts per pixel of pointer movement.
constexpr float degreesPerPixel = 0.4f;

// Zoom after a wheel movement: one step up zooms in by the same factor that one step down
// zooms out (e^0.6 per unit of deltaY).
float zoomAfterWheel (float zoom, float deltaY);

// Turn after dragging dx pixels right of the press, wrapped into [-180, 180), so turning keeps
// going round.
float turnAfterDrag (float startTurn, float dx);

// Tilt after dragging dy pixels below the press, held within [-180, 180] (no wrap).
float tiltAfterDrag (float startTilt, float dy);
