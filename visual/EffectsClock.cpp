/*
 * Keeps the effects' beat clock and turns it into per-effect frame values. advanceBeatPosition
 * follows the host's position or tempo while a synced transport snapshot is fresh, otherwise a
 * free tempo; fxPhaseAt splits a beat position into a phase in [0, 1) and a whole cycle index, and
 * fxHash gives each cycle a repeatable value in [0, 1). computeFxValues restores every effect
 * field to its default, then lets each effect with a positive amount write its fields from its
 * phase and cycle.
 */
#include "visual/EffectsClock.h"

#include "visual/Angles.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
bool isFinite (double x) { return std::isfinite (x); }

float e (float k, float ph) { return std::exp (k * ph); }
} // namespace

double advanceBeatPosition (double beatPosition, const TransportSnapshot& transport, double nowMs,
                            int sync, double freeBpm, float dt)
{
    const auto sinceHostMs = nowMs - transport.hostTimeMs;
    // A NaN age fails the comparison, so a snapshot with an unusable time falls back to the free
    // tempo.
    const bool hostTempo = sync == 0 && isFinite (transport.bpm) && transport.bpm > 0.0
                           && isFinite (transport.hostTimeMs) && sinceHostMs < hostStaleMs;

    if (! hostTempo)
        return beatPosition + (double) dt * freeBpm / 60.0;

    if (transport.isPlaying && transport.hasPpq && isFinite (transport.ppqPosition))
        return transport.ppqPosition + juce::jlimit (0.0, 0.25, sinceHostMs * 0.001) * transport.bpm / 60.0;

    return beatPosition + (double) dt * transport.bpm / 60.0;
}

FxPhase fxPhaseAt (double beatPosition, double cycleBeats)
{
    // Beat 9.5 with 4-beat cycles gives x = 2.375, cycle 2, phase 0.375; floor keeps negative
    // positions in range, so -0.5 gives cycle -1, phase 0.875.
    const auto x = beatPosition / cycleBeats;
    const auto n = std::floor (x);

    // x - n is below 1 in exact arithmetic; the rounding to float can reach 1.0, which is the
    // start of the next cycle's phase 0.
    auto phase = (float) (x - n);

    if (phase >= 1.0f)
        phase = std::nextafter (1.0f, 0.0f);

    return { phase, n };
}

float fxHash (double cycleIndex, unsigned int k)
{
    // The residue modulo 2^32 is exact in double arithmetic, and the signed 64-bit value it
    // fits in converts to unsigned with wrap-around: a negative index is well defined.
    const auto wrapped = isFinite (cycleIndex) ? std::fmod (std::trunc (cycleIndex), 4294967296.0) : 0.0;
    const auto n = (std::uint32_t) (std::int64_t) wrapped;

    std::uint32_t x = (std::uint32_t) k * 40503u - n * 1640531535u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    // Only the low 24 bits are kept, which a float holds exactly, so dividing by 2^24 gives [0,
    // 1).
    return (float) (x & 0xFFFFFFu) / 16777216.0f;
}

float hueChannel (float h, float k)
{
    const auto m = std::fmod (6.0f * h + k, 6.0f);
    // A triangle over hue: at h = 0, k = 5 gives 1 while k = 3 and k = 1 give 0, so hue 0 is pure
    // red.
    return 1.0f - juce::jlimit (0.0f, 1.0f, std::min (m, 4.0f - m));
}

void resetFxValues (FrameParams& frame)
{
    const FrameParams neutral;

    frame.fxZoom = neutral.fxZoom;
    frame.fxAngle = neutral.fxAngle;
    frame.fxShiftX = neutral.fxShiftX;
    frame.fxShiftY = neutral.fxShiftY;
    frame.fxSplit = neutral.fxSplit;
    frame.fxGlitchX = neutral.fxGlitchX;
    frame.fxGlitchY = neutral.fxGlitchY;
    frame.fxPixel = neutral.fxPixel;
    frame.fxGlow = neutral.fxGlow;
    frame.fxGain = neutral.fxGain;
    frame.fxTintR = neutral.fxTintR;
    frame.fxTintG = neutral.fxTintG;
    frame.fxTintB = neutral.fxTintB;
    frame.fxTintA = neutral.fxTintA;
    frame.fxHue = neutral.fxHue;
}

void computeFxValues (FrameParams& frame, const FxInputs& inputs)
{
    resetFxValues (frame);

    for (int i = 0; i < numFxEffects; ++i)
    {
        const auto a = inputs.amounts[(size_t) i];

        // Written negated so that zero, negative and NaN amounts are all skipped.
        if (! (a > 0.0f))
            continue;

        const auto ph = inputs.phases[(size_t) i].phase;
        const auto n = inputs.phases[(size_t) i].cycle;

        switch (i)
        {
            case fxStrobe:
                // Gain multiplies rather than replaces, so strobe and pulse combine; strobe dims
                // only in the second half of the cycle.
                frame.fxGain *= ph < 0.5f ? 1.0f : 1.0f - a;
                break;

            case fxPulse:
                // At phase 0 the gain is 1; with a = 1 it has fallen to about 0.105 by phase 0.5.
                frame.fxGain *= 1.0f - a * (1.0f - e (-4.5f, ph));
                break;

            case fxColorShift:
            {
                float h = ph;

                if (inputs.colorMode == 1)
                {
                    const auto stepped = n * 0.381966 + 0.07;
                    h = (float) (stepped - std::floor (stepped));
                }

                frame.fxTintR = hueChannel (h, 5.0f);
                frame.fxTintG = hueChannel (h, 3.0f);
                frame.fxTintB = hueChannel (h, 1.0f);
                frame.fxTintA = a;
                frame.fxHue = h * twoPi;
                break;
            }

            case fxZoomPunch:
                frame.fxZoom = 1.0f + 0.35f * a * e (-5.0f, ph);
                break;

            case fxShake:
            {
                const auto amp = 0.05f * a * e (-4.0f, ph);
                frame.fxShiftX = amp * std::sin (twoPi * fxHash (n, 1) + 38.0f * ph);
                frame.fxShiftY = amp * std::cos (twoPi * fxHash (n, 2) + 31.0f * ph);
                break;
            }

            case fxSwing:
                frame.fxAngle = 0.45f * a * std::sin (twoPi * ph);
                break;

            case fxRgbSplit:
                frame.fxSplit = 0.035f * a * (0.3f + 0.7f * e (-4.0f, ph));
                break;

            case fxGlitch:
                // Unless forced on, the glitch shows only in the first 60 % of a cycle, and only
                // on cycles whose hash is below 0.75.
                if (inputs.glitchAlwaysOn || (ph < 0.6f && fxHash (n, 3) < 0.75f))
                {
                    const auto seed = isFinite (n) ? std::fmod (std::abs (n), 997.0) : 0.0;
                    frame.fxGlitchX = 0.35f * a;
                    frame.fxGlitchY = (float) seed + 13.0f * std::floor (8.0f * ph);
                    frame.fxSplit += 0.02f * a;
                }
                break;

            case fxGlowPump:
                frame.fxGlow = 1.6f * a * e (-4.0f, ph);
                break;

            case fxPixelate:
            {
                const auto s = 0.08f * a * e (-3.5f, ph);
                // The decaying size is zeroed below 0.004, which at a = 1 happens past phase
                // 0.856, so pixelation switches off instead of lingering at a tiny size.
                frame.fxPixel = s > 0.004f ? s : 0.0f;
                break;
            }

            default:
                break;
        }
    }
}
