/*
 * Tests the effects clock, which moves a beat position on from a host transport snapshot or at a
 * free tempo, splits that position into a cycle index and a phase per effect, hashes cycle
 * indices, and turns per-effect amounts and phases into the effect fields of a FrameParams through
 * computeFxValues. The helpers build a TransportSnapshot, compute a frame with a single effect on,
 * and check that every effect field holds its identity value. Most tests are tables of cases whose
 * expected numbers are worked out by hand from the formulas the assertions spell out.
 */
#include "core/Parameters.h"
#include "visual/EffectsClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// 2π as the nearest float, used to build expected angles and hue turns.
constexpr float twoPi = 6.2831855f;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// hasPpq defaults to true, so only cases that model a host without a position pass false.
TransportSnapshot host (double bpm, double ppq, double publishedMs, bool playing, bool hasPpq = true)
{
    TransportSnapshot t;
    t.bpm = bpm;
    t.ppqPosition = ppq;
    t.hostTimeMs = publishedMs;
    t.isPlaying = playing;
    t.hasPpq = hasPpq;
    return t;
}

// Effect values of a frame where only `effect` is on, at this phase and cycle.
FrameParams withEffect (int effect, float amount, float phase, double cycle = 0.0, int colorMode = 0)
{
    // A default FxInputs has every amount at 0, as EffectsAtZeroAmountStayNeutral shows, so only
    // the chosen effect can change the frame.
    FxInputs inputs;
    inputs.amounts[(size_t) effect] = amount;
    inputs.phases[(size_t) effect] = { phase, cycle };
    inputs.colorMode = colorMode;

    FrameParams frame;
    computeFxValues (frame, inputs);
    return frame;
}

// Zoom, gain and the RGB tint are neutral at 1, and the tint alpha at 0 so the tint has no weight;
// every other field is neutral at 0.
void expectNeutral (const FrameParams& f, const char* what)
{
    SCOPED_TRACE (what);
    EXPECT_EQ (f.fxZoom, 1.0f);
    EXPECT_EQ (f.fxAngle, 0.0f);
    EXPECT_EQ (f.fxShiftX, 0.0f);
    EXPECT_EQ (f.fxShiftY, 0.0f);
    EXPECT_EQ (f.fxSplit, 0.0f);
    EXPECT_EQ (f.fxGlitchX, 0.0f);
    EXPECT_EQ (f.fxGlitchY, 0.0f);
    EXPECT_EQ (f.fxPixel, 0.0f);
    EXPECT_EQ (f.fxGlow, 0.0f);
    EXPECT_EQ (f.fxGain, 1.0f);
    EXPECT_EQ (f.fxTintR, 1.0f);
    EXPECT_EQ (f.fxTintG, 1.0f);
    EXPECT_EQ (f.fxTintB, 1.0f);
    EXPECT_EQ (f.fxTintA, 0.0f);
    EXPECT_EQ (f.fxHue, 0.0f);
}
} // namespace

//==============================================================================
TEST (EffectsClockTest, BeatPositionFollowsTheHostWhilePlayingAndCountsOnOtherwise)
{
    const double now = 100000.0;
    const float dt = 0.1f;

    struct Case
    {
        const char* what;
        TransportSnapshot transport;
        int sync;
        double expected;   // from a previous position of 3.0, free tempo 90
    };

    // Worked cases at 120 bpm, which is 2 beats a second: published 100 ms ago gives 10 + 0.1 × 2
    // = 10.2, and 300 ms ago is capped at 0.25 s, giving 10.5. A report 500 ms old or older is
    // stale, so the position counts on from 3.0 at the free 1.5 beats a second. When stopped or
    // without a position, it counts on from 3.0 at the host's 2 beats a second for dt, giving 3.2.
    const Case cases[] {
        { "playing, published 100 ms ago", host (120.0, 10.0, now - 100.0, true), 0, 10.2 },
        { "playing, published 300 ms ago: a quarter second at most", host (120.0, 10.0, now - 300.0, true), 0, 10.5 },
        { "playing, published just now", host (120.0, 10.0, now, true), 0, 10.0 },
        { "published 600 ms ago: stale, free tempo", host (120.0, 10.0, now - 600.0, true), 0, 3.0 + 0.1 * 90.0 / 60.0 },
        { "published exactly 500 ms ago: stale", host (120.0, 10.0, now - 500.0, true), 0, 3.0 + 0.1 * 1.5 },
        { "host stopped: counts on at the host's tempo", host (120.0, 10.0, now - 100.0, false), 0, 3.0 + 0.1 * 2.0 },
        { "playing without a position", host (120.0, 10.0, now - 100.0, true, false), 0, 3.0 + 0.1 * 2.0 },
        { "no host tempo", host (0.0, 10.0, now - 100.0, true), 0, 3.0 + 0.1 * 1.5 },
        { "all zero (standalone)", TransportSnapshot {}, 0, 3.0 + 0.1 * 1.5 },
        { "\"Free\" ignores a playing host", host (120.0, 10.0, now - 100.0, true), 1, 3.0 + 0.1 * 1.5 },
        { "a count-in before bar 1", host (120.0, -2.0, now, true), 0, -2.0 },
    };

    // dt is a float, so 0.1 is not exact; the tolerance of 1e-6 absorbs that.
    for (const auto& c : cases)
        EXPECT_NEAR (advanceBeatPosition (3.0, c.transport, now, c.sync, 90.0, dt), c.expected, 1.0e-6) << c.what;
}

TEST (EffectsClockTest, NonFiniteHostTempoOrPositionIsNotTaken)
{
    const double now = 100000.0;
    const float dt = 0.1f;

    struct Case
    {
        const char* what;
        TransportSnapshot transport;
        double expected;   // from 3.0, free tempo 90
    };

    // A non-finite tempo falls back to the free tempo, while a non-finite position keeps the host
    // tempo but drops the position. An infinite publication time is treated like a stale report.
    const Case cases[] {
        { "infinite tempo counts as none", host (inf, 10.0, now - 10.0, true), 3.0 + 0.1 * 1.5 },
        { "NaN tempo counts as none", host (notANumber, 10.0, now - 10.0, true), 3.0 + 0.1 * 1.5 },
        { "infinite position: as if none were reported", host (120.0, inf, now - 10.0, true), 3.0 + 0.1 * 2.0 },
        { "NaN position", host (120.0, notANumber, now - 10.0, true), 3.0 + 0.1 * 2.0 },
        { "-infinite position", host (120.0, -inf, now - 10.0, true), 3.0 + 0.1 * 2.0 },
        { "publication time in the future without end", host (120.0, 10.0, inf, true), 3.0 + 0.1 * 1.5 },
    };

    for (const auto& c : cases)
    {
        // Finiteness is checked separately, because EXPECT_NEAR against a NaN result would fail
        // without saying why.
        const auto position = advanceBeatPosition (3.0, c.transport, now, 0, 90.0, dt);
        EXPECT_TRUE (std::isfinite (position)) << c.what;
        EXPECT_NEAR (position, c.expected, 1.0e-6) << c.what;
    }

    // After such a report a sound one is followed again at once.
    EXPECT_NEAR (advanceBeatPosition (3.0, host (120.0, 7.0, now, true), now, 0, 90.0, dt), 7.0, 1.0e-9);
}

// At 120 bpm each 1/60 s frame adds 2/60 beat, so 60 frames give 2 beats; the float steps
// accumulate error, hence the 1e-5 tolerance. With sync 1 the empty snapshot is never read.
TEST (EffectsClockTest, FreeTempoAt60FramesPerSecondAddsAThirtiethOfABeatPerFrame)
{
    double position = 0.0;

    for (int i = 0; i < 60; ++i)
        position = advanceBeatPosition (position, {}, 1000.0, 1, 120.0, 1.0f / 60.0f);

    EXPECT_NEAR (position, 2.0, 1.0e-5);
}

TEST (EffectsClockTest, PhaseAndCycleIndexAlsoBeforeBeatZero)
{
    struct Case { double beat, length; float phase; double cycle; };

    // The cycle is floor(beat / length) and the phase is what remains: 10.25 / 4 = 2.5625 gives
    // cycle 2 and phase 0.5625, and −0.25 gives cycle −1 and phase 0.75.
    const Case cases[] {
        { 10.25, 1.0, 0.25f, 10.0 },
        { 10.25, 4.0, 0.5625f, 2.0 },
        { 0.0, 32.0, 0.0f, 0.0 },
        { -2.0, 1.0, 0.0f, -2.0 },
        { -0.25, 1.0, 0.75f, -1.0 },
        { -2.0, 0.125, 0.0f, -16.0 },
        { -1.0e-12, 1.0, 0.99999994f, -1.0 },   // 1 - 1e-12 would round to 1.0 as a float
    };

    for (const auto& c : cases)
    {
        const auto p = fxPhaseAt (c.beat, c.length);
        EXPECT_NEAR (p.phase, c.phase, 1.0e-6f) << c.beat << " / " << c.length;
        // The phase must stay in [0, 1) even for a beat a hair below 0, where the float would
        // otherwise round up to 1.
        EXPECT_LT (p.phase, 1.0f);
        EXPECT_GE (p.phase, 0.0f);
        EXPECT_EQ (p.cycle, c.cycle) << c.beat << " / " << c.length;
    }

    EXPECT_EQ (fxRateBeats (5), 1.0);   // "1/4": one beat per cycle, used by the tests above
}

TEST (EffectsClockTest, HashTakesTheCycleIndexAsA32BitInteger)
{
    // Values worked out separately with unbounded integers reduced modulo 2^32.
    struct Case { double n; unsigned k; float expected; };

    const Case cases[] {
        { 0.0, 1, 0.7034079432487488f },
        { 0.0, 2, 0.37556588649749756f },
        { 5.0, 3, 0.1974279284477234f },
        { 123456.0, 2, 0.3511263132095337f },
        { -2.0, 1, 0.11769872903823853f },   // a count-in: negative indices are well defined
        { -2.0, 3, 0.19218111038208008f },
    };

    // EXPECT_FLOAT_EQ allows four ULPs, enough for float rounding but not for a different residue.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (fxHash (c.n, c.k), c.expected) << "n " << c.n << " k " << c.k;

    // The same residue gives the same value; huge and non-finite indices stay in range.
    EXPECT_EQ (fxHash (-2.0, 3), fxHash (4294967294.0, 3));
    // Adding 1000 × 2^32 leaves the residue modulo 2^32 unchanged, so the hash must not change.
    EXPECT_EQ (fxHash (7.0, 1), fxHash (7.0 + 4294967296.0 * 1000.0, 1));

    // Indices too large or non-finite to reduce still have to land in [0, 1).
    for (double n : { 1.0e300, -1.0e300, inf, -inf, notANumber })
    {
        const auto v = fxHash (n, 3);
        EXPECT_GE (v, 0.0f) << n;
        EXPECT_LT (v, 1.0f) << n;
    }
}

TEST (EffectsClockTest, HueChannelsGiveFullySaturatedColours)
{
    struct Case { float h, r, g, b; };

    // The offsets 5, 3 and 1 select red, green and blue. The cases are the six primary and
    // secondary hues, plus 1/12, where green is half way up.
    const Case cases[] {
        { 0.0f, 1.0f, 0.0f, 0.0f },
        { 1.0f / 6.0f, 1.0f, 1.0f, 0.0f },
        { 1.0f / 3.0f, 0.0f, 1.0f, 0.0f },
        { 0.5f, 0.0f, 1.0f, 1.0f },
        { 2.0f / 3.0f, 0.0f, 0.0f, 1.0f },
        { 5.0f / 6.0f, 1.0f, 0.0f, 1.0f },
        { 1.0f / 12.0f, 1.0f, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (hueChannel (c.h, 5.0f), c.r, 1.0e-5f) << "hue " << c.h;
        EXPECT_NEAR (hueChannel (c.h, 3.0f), c.g, 1.0e-5f) << "hue " << c.h;
        EXPECT_NEAR (hueChannel (c.h, 1.0f), c.b, 1.0e-5f) << "hue " << c.h;
    }
}

//==============================================================================
TEST (EffectsClockTest, EffectsAtZeroAmountStayNeutral)
{
    // Phases are set to values away from 0, so a neutral result comes from the zero amounts and
    // not from a phase of 0.
    FxInputs inputs;

    for (auto& p : inputs.phases)
        p = { 0.3f, 7.0 };

    FrameParams frame;
    frame.fxGain = 0.0f;   // left over from an earlier frame
    frame.fxZoom = 3.0f;
    computeFxValues (frame, inputs);
    expectNeutral (frame, "all amounts 0");

    // The second call reuses the same frame, so every field has to be rewritten, not only those of
    // effects that are on.
    inputs.amounts.fill (-0.5f);
    computeFxValues (frame, inputs);
    expectNeutral (frame, "negative amounts");
}

TEST (EffectsClockTest, EachEffectAtKnownPhases)
{
    // Strobe: full for the first half of the cycle, dimmed by the amount for the second.
    EXPECT_EQ (withEffect (fxStrobe, 1.0f, 0.49f).fxGain, 1.0f);
    // At phase 0.5 the dark half starts: the gain is 1 − amount, so 0 at amount 1 and 0.3 at
    // amount 0.7.
    EXPECT_EQ (withEffect (fxStrobe, 1.0f, 0.5f).fxGain, 0.0f);
    EXPECT_FLOAT_EQ (withEffect (fxStrobe, 0.7f, 0.6f).fxGain, 0.3f);

    // Pulse: full at the cycle start, sinking towards 1 - a (1 - e^-4.5).
    EXPECT_FLOAT_EQ (withEffect (fxPulse, 1.0f, 0.0f).fxGain, 1.0f);
    EXPECT_NEAR (withEffect (fxPulse, 0.5f, 1.0f).fxGain, 1.0f - 0.5f * (1.0f - std::exp (-4.5f)), 1.0e-6f);

    // Zoom Punch, Swing, RGB Split, Glow Pump.
    EXPECT_FLOAT_EQ (withEffect (fxZoomPunch, 1.0f, 0.0f).fxZoom, 1.35f);
    // The zoom is 1 + 0.35 a e^(−5 phase): with a = 0.5 and phase 0.2 that is 1 + 0.175 e^(−1).
    EXPECT_NEAR (withEffect (fxZoomPunch, 0.5f, 0.2f).fxZoom, 1.0f + 0.175f * std::exp (-1.0f), 1.0e-6f);
    EXPECT_NEAR (withEffect (fxSwing, 1.0f, 0.25f).fxAngle, 0.45f, 1.0e-6f);
    EXPECT_NEAR (withEffect (fxSwing, 1.0f, 0.75f).fxAngle, -0.45f, 1.0e-6f);
    EXPECT_FLOAT_EQ (withEffect (fxRgbSplit, 1.0f, 0.0f).fxSplit, 0.035f);
    // The split is 0.035 a (0.3 + 0.7 e^(−4 phase)), so at phase 0.5 the exponent is −2. It never
    // falls below 30 % of its peak.
    EXPECT_NEAR (withEffect (fxRgbSplit, 1.0f, 0.5f).fxSplit, 0.035f * (0.3f + 0.7f * std::exp (-2.0f)), 1.0e-7f);
    EXPECT_FLOAT_EQ (withEffect (fxGlowPump, 1.0f, 0.0f).fxGlow, 1.6f);
    // The glow is 1.6 a e^(−4 phase), which is 0.8 e^(−1) at a = 0.5 and phase 0.25.
    EXPECT_NEAR (withEffect (fxGlowPump, 0.5f, 0.25f).fxGlow, 0.8f * std::exp (-1.0f), 1.0e-6f);

    // Shake: a direction per cycle from the hash, dying away.
    const auto shake = withEffect (fxShake, 1.0f, 0.1f, 4.0);
    // The decay e^(−4 phase) at phase 0.1 gives e^(−0.4). The direction comes from the hash of
    // cycle 4 with keys 1 and 2, one key per axis.
    const auto amp = 0.05f * std::exp (-0.4f);
    EXPECT_NEAR (shake.fxShiftX, amp * std::sin (twoPi * fxHash (4.0, 1) + 3.8f), 1.0e-6f);
    EXPECT_NEAR (shake.fxShiftY, amp * std::cos (twoPi * fxHash (4.0, 2) + 3.1f), 1.0e-6f);
}

TEST (EffectsClockTest, ColorShiftCyclesOrStepsTheHue)
{
    // "Cycle" at phase 0: pure red, no hue turn.
    const auto red = withEffect (fxColorShift, 0.8f, 0.0f, 5.0, 0);
    // In "Cycle" the tint colour follows the phase and the tint alpha equals the amount.
    EXPECT_FLOAT_EQ (red.fxTintR, 1.0f);
    EXPECT_FLOAT_EQ (red.fxTintG, 0.0f);
    EXPECT_FLOAT_EQ (red.fxTintB, 0.0f);
    EXPECT_FLOAT_EQ (red.fxTintA, 0.8f);
    EXPECT_FLOAT_EQ (red.fxHue, 0.0f);

    // "Cycle" at a third of the cycle: green.
    const auto green = withEffect (fxColorShift, 1.0f, 1.0f / 3.0f, 5.0, 0);
    EXPECT_NEAR (green.fxTintG, 1.0f, 1.0e-5f);
    EXPECT_NEAR (green.fxTintR, 0.0f, 1.0e-5f);
    EXPECT_NEAR (green.fxHue, twoPi / 3.0f, 1.0e-5f);

    // "Step": a new hue at each cycle start, 0.381966 of a turn further, whatever the phase.
    struct Case { double cycle; float hue; };

    // In "Step" the hue is frac(0.07 + 0.381966 × cycle). For cycle 2 that is 0.833932, and for
    // cycle −1 it is 0.07 − 0.381966 = −0.311966, which wraps to 0.688034.
    for (const auto& c : { Case { 0.0, 0.07f }, Case { 1.0, 0.451966f }, Case { 2.0, 0.833932f },
                           Case { -1.0, 0.688034f } })
    {
        const auto stepped = withEffect (fxColorShift, 1.0f, 0.9f, c.cycle, 1);
        EXPECT_NEAR (stepped.fxHue, c.hue * twoPi, 1.0e-5f) << "cycle " << c.cycle;
        EXPECT_NEAR (stepped.fxTintR, hueChannel (c.hue, 5.0f), 1.0e-5f) << "cycle " << c.cycle;
    }
}

TEST (EffectsClockTest, GlitchSlicesInMostCyclesAndAddsToTheSplit)
{
    // Cycles whose hash is below 0.75 glitch for their first 60 %.
    double glitching = -1.0, quiet = -1.0;

    // This searches the first 64 indices for one cycle that glitches and one that stays quiet. The
    // ASSERTs stop the test if either is missing.
    for (double n = 0.0; n < 64.0 && (glitching < 0.0 || quiet < 0.0); ++n)
        (fxHash (n, 3) < 0.75f ? glitching : quiet) = n;

    ASSERT_GE (glitching, 0.0);
    ASSERT_GE (quiet, 0.0);

    const auto on = withEffect (fxGlitch, 1.0f, 0.3f, glitching);
    EXPECT_FLOAT_EQ (on.fxGlitchX, 0.35f);
    EXPECT_FLOAT_EQ (on.fxGlitchY, (float) std::fmod (glitching, 997.0) + 13.0f * 2.0f);
    EXPECT_FLOAT_EQ (on.fxSplit, 0.02f);

    expectNeutral (withEffect (fxGlitch, 1.0f, 0.6f, glitching), "glitch past 60 % of the cycle");
    expectNeutral (withEffect (fxGlitch, 1.0f, 0.1f, quiet), "a quiet cycle");

    // Before beat 0 the seed comes from the index's absolute value.
    FxInputs negative;
    negative.amounts[fxGlitch] = 1.0f;
    negative.phases[fxGlitch] = { 0.0f, -2000.0 };
    // glitchAlwaysOn bypasses the hash gate, so cycle −2000 glitches regardless of its hash.
    negative.glitchAlwaysOn = true;
    FrameParams frame;
    computeFxValues (frame, negative);
    // fmod(2000, 997) = 6, taken from the index's absolute value because the cycle is negative.
    EXPECT_FLOAT_EQ (frame.fxGlitchY, (float) std::fmod (2000.0, 997.0));

    // RGB Split is applied first, then the glitch adds to it.
    FxInputs both;
    both.amounts[fxRgbSplit] = 1.0f;
    both.amounts[fxGlitch] = 0.5f;
    both.phases[fxGlitch] = { 0.0f, 0.0 };
    both.glitchAlwaysOn = true;
    computeFxValues (frame, both);
    EXPECT_FLOAT_EQ (frame.fxSplit, 0.035f + 0.01f);
}

TEST (EffectsClockTest, PixelateDrawsNoBlocksSmallerThanTheLimit)
{
    EXPECT_EQ (withEffect (fxPixelate, 0.04f, 0.0f).fxPixel, 0.0f);   // 0.0032 at most
    // The block size is 0.08 a e^(−3.5 phase), and anything under 0.004 becomes 0. At phase 0.85
    // it is about 0.0041, and at 0.86 about 0.0039.
    EXPECT_FLOAT_EQ (withEffect (fxPixelate, 1.0f, 0.0f).fxPixel, 0.08f);
    EXPECT_GT (withEffect (fxPixelate, 1.0f, 0.85f).fxPixel, 0.004f);
    EXPECT_EQ (withEffect (fxPixelate, 1.0f, 0.86f).fxPixel, 0.0f);
}
