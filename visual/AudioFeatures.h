#pragma once

// The per-frame results of the audio analysis, in the order the shaders receive them.
struct AudioFeatures
{
    float level = 0.0f;      // smoothed overall level, normalised to its adaptive peak, 0..1.25
    float bass = 0.0f;       // 30-150 Hz, smoothed and normalised, 0..1.25
    float mid = 0.0f;        // 150-2500 Hz, 0..1.25
    float high = 0.0f;       // 2500-12000 Hz, 0..1.25
    float beat = 0.0f;       // 1 on a beat, then falls as exp(-5 t)
    float beatSlow = 0.0f;   // 1 on a beat, then falls as exp(-2.2 t)
    float bassAcc = 0.0f;    // running integrals of the band levels over seconds, wrapped
    float midAcc = 0.0f;
    float highAcc = 0.0f;
    float beatCount = 0.0f;  // beats since the analyser was created
};
