#pragma once

// The renderer's per-frame block: built at the start of every frame and read by every pass.
// Look values are the raw parameter values (hue already in radians); the audio values are a
// copy of this frame's analysis; the effect values start neutral every frame and are filled by
// the effects step.
struct FrameParams
{
    int width = 0;          // render size in pixels
    int height = 0;
    int scene = 0;          // position in sceneNames
    int mode = 0;           // image mode in "Image", model mode in "Model 3D", else 0
    int imageFit = 0;       // 0 "Fill", 1 "Fit"

    float amount = 0.0f;
    float zoom = 1.0f;
    float trails = 0.0f;
    float glow = 0.0f;
    float hue = 0.0f;       // radians
    float saturation = 1.0f;
    float brightness = 1.0f;
    float turn = 0.0f;      // degrees
    float tilt = 0.0f;      // degrees

    float level = 0.0f;
    float bass = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
    float beat = 0.0f;
    float beatSlow = 0.0f;
    float bassAcc = 0.0f;
    float midAcc = 0.0f;
    float highAcc = 0.0f;
    float beatCount = 0.0f;

    // The effect values, named after the post program's uniforms, at their neutral values.
    float fxZoom = 1.0f;
    float fxAngle = 0.0f;
    float fxShiftX = 0.0f, fxShiftY = 0.0f;
    float fxSplit = 0.0f;
    float fxGlitchX = 0.0f, fxGlitchY = 0.0f;
    float fxPixel = 0.0f;
    float fxGlow = 0.0f;
    float fxGain = 1.0f;
    float fxTintR = 1.0f, fxTintG = 1.0f, fxTintB = 1.0f, fxTintA = 0.0f;
    float fxHue = 0.0f;
};
