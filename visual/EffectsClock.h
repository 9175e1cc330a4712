#pragma once

#include "core/TransportSnapshot.h"
#include "visual/FrameParams.h"

#include <array>

// The beat-synced effects' arithmetic, free of GL: the musical clock that follows the host's
// transport or a free tempo, where each effect stands in its cycle, and the values the post
// pass receives.

constexpr int numFxEffects = 10;

// Effects by position in fxNames.
enum FxIndex
{
    fxStrobe = 0, fxPulse, fxColorShift, fxZoomPunch, fxShake, fxSwing, fxRgbSplit, fxGlitch, fxGlowPump, fxPixelate
};

// The host's reports count only this long after the audio block that published them.
constexpr double hostStaleMs = 500.0;

// The beat position after a frame of `dt` seconds. With sync 0 ("Host tempo") and a host tempo
// published less than 500 ms before `nowMs`, a playing host with a musical position sets it
// (carried forward by at most a quarter second), otherwise it counts on at the host's tempo;
// else it counts on at `freeBpm`. A tempo or position that is not a finite number is not
// taken: a non-finite tempo counts as none, a non-finite position as none reported.
double advanceBeatPosition (double beatPosition, const TransportSnapshot& transport, double nowMs,
                            int sync, double freeBpm, float dt);

// Where a clock of `cycleBeats` beats stands at `beatPosition`: phase 0 <= phase < 1 and the
// cycle index (negative before beat 0).
struct FxPhase
{
    float phase = 0.0f;
    double cycle = 0.0;
};

FxPhase fxPhaseAt (double beatPosition, double cycleBeats);

// A value in 0..1 that is the same for the same cycle index and selector. The cycle index is
// taken as a 32-bit integer (its residue modulo 2^32); a non-finite index counts as 0.
float fxHash (double cycleIndex, unsigned int k);

// The red (k 5), green (k 3) or blue (k 1) of a fully saturated colour of hue h (0..1).
float hueChannel (float h, float k);

// What the effects step knows of each effect this frame.
struct FxInputs
{
    std::array<float, numFxEffects> amounts {};
    std::array<FxPhase, numFxEffects> phases {};
    int colorMode = 0;                 // "fxColorMode": 0 "Cycle", 1 "Step"
    bool glitchAlwaysOn = false;       // a dump job shows the glitch without its two conditions
};

// Fills the effect values of `frame` from their neutral values: effects whose amount is not
// above 0 leave theirs neutral; the others are applied in index order.
void computeFxValues (FrameParams& frame, const FxInputs& inputs);

// Sets the fifteen effect values of `frame` to neutral.
void resetFxValues (FrameParams& frame);
