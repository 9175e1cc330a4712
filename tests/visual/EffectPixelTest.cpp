#include "GLTestHarness.h"
#include "GlslReference.h"

#include "core/Parameters.h"

#include <cmath>

using namespace juce::gl;

// The beat effects of the post pass, in pixels. The whole frame draws a marked test picture (a
// small square off centre on black) into the trail, the effects clock works out the effect
// values at a known beat position, and the frame is read back as the recorder's video frame
// (alpha, then straight red, green and blue, top row first, no dither). Where the mark lands,
// how large it is and what colour it takes are worked out here from the effect values of that
// beat position, by the effects clock's own arithmetic (checked against its formulas by the
// headless tests).

namespace
{
constexpr int viewWidth = 96, viewHeight = 64;

// The mark: 6 x 6 pixels right of and above the centre (rows counted from the bottom).
const juce::Rectangle<int> mark { 60, 40, 6, 6 };

// A grey below the highlight shoulder, so that a pixel's alpha in the video frame is its
// brightness, and one the trail's half floats hold exactly.
constexpr float markGrey = 0.5f;

constexpr int rate1Bar = 3, rate1of16 = 7;   // positions in fxRateNames: 4 beats, a quarter beat

// A point of the picture in pixels from its centre, y up.
struct Point
{
    double x, y;
};

const Point markCentre { mark.getCentreX() - viewWidth / 2.0, mark.getCentreY() - viewHeight / 2.0 };

// Where the post pass shows what the trail holds at `m`. For a pixel at p (picture heights from
// the centre) it reads the trail at rot (angle) p / zoom + shift, rot turning clockwise; so the
// trail's point m appears at zoom rot (-angle) (m - shift).
Point shownAt (Point m, const FrameParams& fx)
{
    const double h = viewHeight;
    const auto dx = m.x / h - fx.fxShiftX, dy = m.y / h - fx.fxShiftY;
    const auto c = std::cos ((double) fx.fxAngle), s = std::sin ((double) fx.fxAngle);
    return { h * fx.fxZoom * (c * dx - s * dy), h * fx.fxZoom * (s * dx + c * dy) };
}

double distance (Point a, Point b) { return std::hypot (a.x - b.x, a.y - b.y); }

// A video frame's pixel: its alpha and its colour (alpha times the straight colour).
struct VideoPixel
{
    float alpha, r, g, b;
};

// Rows of the read-back come top row first: row j shows the picture's row height - 1 - j
// counted from the bottom.
VideoPixel videoPixel (const std::vector<float>& frame, int x, int yFromBottom)
{
    const auto p = pixelAt (frame, viewWidth, x, viewHeight - 1 - yFromBottom);
    return { p.r, p.r * p.g, p.r * p.b, p.r * p.a };
}

// The total alpha of a video frame and where its centre of mass lies.
struct Blob
{
    double mass = 0.0;
    Point centre { 0.0, 0.0 };
};

Blob measure (const std::vector<float>& frame)
{
    Blob blob;

    for (int y = 0; y < viewHeight; ++y)
    {
        for (int x = 0; x < viewWidth; ++x)
        {
            const auto a = (double) videoPixel (frame, x, y).alpha;
            blob.mass += a;
            blob.centre.x += a * (x + 0.5 - viewWidth / 2.0);
            blob.centre.y += a * (y + 0.5 - viewHeight / 2.0);
        }
    }

    if (blob.mass > 0.0)
        blob.centre = { blob.centre.x / blob.mass, blob.centre.y / blob.mass };

    return blob;
}

float rawValue (DriftglowProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

struct EffectSetting
{
    int effect;
    float amount;
    int rate;
};
} // namespace

class EffectPixelTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        setView (viewWidth, viewHeight);
        setParameter ("fxSync", 1.0f);   // "Free", at the slowest tempo
        setParameter ("fxBpm", 40.0f);
        setSceneSquare (ShaderProgram::tunnel, { markGrey, markGrey, markGrey, 1.0f }, mark);
    }

    // These effects on, every other one off.
    void useEffects (const std::vector<EffectSetting>& settings)
    {
        for (int i = 0; i < numFxEffects; ++i)
            setParameter (fxParamIds[i].toRawUTF8(), 0.0f);

        for (const auto& s : settings)
        {
            setParameter (fxParamIds[s.effect].toRawUTF8(), s.amount);
            setParameter ((fxParamIds[s.effect] + "Rate").toRawUTF8(), (float) s.rate);
        }
    }

    // One frame that ends at `beats`: a frame with no previous one steps by a sixtieth of a
    // second, 1/90 of a beat at 40 beats per minute. The effect values are worked out from where
    // the clock really ends, to the last bit (frameEffects).
    void renderAt (double beats)
    {
        probe.lastFrameSeconds() = 0.0;
        probe.beatPosition() = beats - 1.0 / 90.0;
        renderFrames();
        ASSERT_NEAR (probe.beatPosition(), beats, 1.0e-6);
    }

    // The effect values of the last frame: the effects clock's, from the parameters and the beat
    // position the frame ended at.
    FrameParams frameEffects()
    {
        FxInputs inputs;
        inputs.colorMode = juce::roundToInt (rawValue (processor, "fxColorMode"));

        for (int i = 0; i < numFxEffects; ++i)
        {
            inputs.amounts[(size_t) i] = rawValue (processor, fxParamIds[i]);
            const auto rate = juce::roundToInt (rawValue (processor, fxParamIds[i] + "Rate"));
            inputs.phases[(size_t) i] = fxPhaseAt (probe.beatPosition(), fxRateBeats (rate));
        }

        FrameParams frame;
        computeFxValues (frame, inputs);
        return frame;
    }
};

//==============================================================================
// Zoom Punch scales the picture about its centre, Swing turns it, Shake moves it: the mark's
// centre of mass lands where the effect values put it, and its area grows by the zoom squared.
TEST_F (EffectPixelTest, ZoomSwingAndShakeMoveAndScaleTheMarkWhereTheirValuesSay)
{
    struct Case
    {
        const char* what;
        std::vector<EffectSetting> effects;
        double beats;
    };

    const Case cases[] {
        { "no effect", {}, 1.0 },
        { "Zoom Punch just after the cycle start", { { fxZoomPunch, 1.0f, rate1Bar } }, 4.05 },
        { "Swing a quarter into its cycle", { { fxSwing, 1.0f, rate1Bar } }, 1.0 },
        { "Swing three quarters into its cycle", { { fxSwing, 1.0f, rate1Bar } }, 3.0 },
        { "Shake", { { fxShake, 1.0f, rate1Bar } }, 20.05 },
        { "Shake in another cycle, at less than full amount", { { fxShake, 0.8f, rate1Bar } }, 4.05 },
        { "Zoom Punch, Swing and Shake together",
          { { fxZoomPunch, 1.0f, rate1Bar }, { fxSwing, 1.0f, rate1of16 }, { fxShake, 1.0f, rate1Bar } }, 20.05 },
    };

    const auto markMass = (double) (mark.getWidth() * mark.getHeight()) * markGrey;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        useEffects (c.effects);
        renderAt (c.beats);

        const auto fx = frameEffects();
        const auto expected = shownAt (markCentre, fx);
        const auto blob = measure (readVideoFrame());

        if (! c.effects.empty())
        {
            ASSERT_GT (distance (expected, markCentre), 2.0) << "the effect must move the mark visibly at this beat";
        }

        EXPECT_NEAR (blob.centre.x, expected.x, 0.15);
        EXPECT_NEAR (blob.centre.y, expected.y, 0.15);
        EXPECT_NEAR (blob.mass / markMass, (double) fx.fxZoom * fx.fxZoom, 0.02);
    }
}

// Glitch cuts the picture into horizontal slices, moves some of them sideways and leaves the
// rest. A vertical bar shows in each row where the slice of that row put it. The bar is green:
// the glitch's addition to the RGB split pulls red and blue apart, which leaves it alone.
TEST_F (EffectPixelTest, GlitchMovesTheSlicesItPicksByTheirJump)
{
    using namespace glslReference;

    const juce::Rectangle<int> bar { 60, 0, 4, viewHeight };
    const auto barCentre = bar.getCentreX() - viewWidth / 2.0;
    setSceneSquare (ShaderProgram::tunnel, { 0.0f, markGrey, 0.0f, 1.0f }, bar);
    useEffects ({ { fxGlitch, 1.0f, rate1Bar } });
    renderAt (4.1);   // cycle 1, early in it: the seed is the cycle index

    const auto fx = frameEffects();
    ASSERT_GT (fx.fxGlitchX, 0.0f) << "this cycle glitches";
    const auto frame = readVideoFrame();

    const auto seed = fx.fxGlitchY;
    const auto slices = 5.0f + 20.0f * hash11 (seed + 3.0f);
    int movedRows = 0, stillRows = 0;

    for (int y = 0; y < viewHeight; ++y)
    {
        // The video frame is drawn top row first from the picture's row y: it slices by that row.
        const auto v = ((float) y + 0.5f) / (float) viewHeight;
        const auto slicePosition = v * slices;

        if (std::abs (slicePosition - std::round (slicePosition)) < 1.0e-3f)
            continue;   // on a slice border: GPU and CPU may round it to either side

        const auto slice = std::floor (slicePosition);
        const auto pick = hash21 ({ seed, slice });
        ASSERT_GT (std::abs (pick - 0.55f), 0.01f) << "row " << y << ": too close to the jump threshold to tell";
        const auto jump = pick >= 0.55f ? 1.0f : 0.0f;
        const auto shift = (hash21 ({ slice, seed }) - 0.5f) * 2.0f * fx.fxGlitchX * jump;

        double mass = 0.0, sum = 0.0;

        for (int x = 0; x < viewWidth; ++x)
        {
            const auto a = (double) videoPixel (frame, x, y).alpha;
            mass += a;
            sum += a * (x + 0.5 - viewWidth / 2.0);
        }

        ASSERT_GT (mass, 1.0) << "row " << y << " lost its piece of the bar";
        const auto expected = barCentre - (double) shift * viewHeight;
        EXPECT_NEAR (sum / mass, expected, 0.3) << "row " << y << " in slice " << slice << (jump > 0.0f ? " (moved)" : " (still)");
        (jump > 0.0f ? movedRows : stillRows)++;
    }

    EXPECT_GT (movedRows, 8);
    EXPECT_GT (stillRows, 8);
}

// Color Shift gives white and grey areas the tint colour at their own brightness and turns the
// hue of coloured ones, mixed in by the amount; Pulse scales the picture by its gain. The
// mark's colour in the video frame against the same arithmetic on the mark's own colour.
TEST_F (EffectPixelTest, ColorShiftAndPulseTintTheMarkAsTheirValuesSay)
{
    using namespace glslReference;

    struct Case
    {
        const char* what;
        V3 colour;   // values the trail's half floats hold exactly, below the highlight shoulder
        EffectSetting effect;
        int colorMode;
        double beats;
    };

    const V3 grey { 0.5f, 0.5f, 0.5f }, red { 0.625f, 0.125f, 0.0625f }, pale { 0.5f, 0.375f, 0.3125f };

    const Case cases[] {
        { "Cycle, grey: the tint", grey, { fxColorShift, 0.6f, rate1Bar }, 0, 1.4 },
        { "Cycle, red: the hue turned", red, { fxColorShift, 0.6f, rate1Bar }, 0, 1.4 },
        { "Cycle, a pale colour: partly tinted, partly turned", pale, { fxColorShift, 0.6f, rate1Bar }, 0, 1.4 },
        { "Cycle, red at full amount", red, { fxColorShift, 1.0f, rate1Bar }, 0, 2.6 },
        { "Step, grey", grey, { fxColorShift, 0.6f, rate1Bar }, 1, 8.5 },
        { "Step, a pale colour", pale, { fxColorShift, 0.6f, rate1Bar }, 1, 8.5 },
        { "Pulse", grey, { fxPulse, 0.8f, rate1Bar }, 0, 1.0 },
    };

    const auto hueRotate = [] (V3 c, float a)
    {
        const auto k = 0.57735f, ca = std::cos (a), sa = std::sin (a);
        const V3 cross { k * (c.z - c.y), k * (c.x - c.z), k * (c.y - c.x) };
        const auto along = k * k * (c.x + c.y + c.z) * (1.0f - ca);
        return V3 { c.x * ca + cross.x * sa + along, c.y * ca + cross.y * sa + along, c.z * ca + cross.z * sa + along };
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setSceneSquare (ShaderProgram::tunnel, { c.colour.x, c.colour.y, c.colour.z, 1.0f }, mark);
        setParameter ("fxColorMode", (float) c.colorMode);
        useEffects ({ c.effect });
        renderAt (c.beats);

        const auto fx = frameEffects();
        auto expected = c.colour;

        if (fx.fxTintA > 0.0f)
        {
            const auto hi = std::max ({ expected.x, expected.y, expected.z });
            const auto lo = std::min ({ expected.x, expected.y, expected.z });
            const auto colourful = (hi - lo) / hi;
            auto turned = hueRotate (expected, fx.fxHue);
            turned = { std::max (turned.x, 0.0f), std::max (turned.y, 0.0f), std::max (turned.z, 0.0f) };
            const auto k = smoothstepf (0.08f, 0.6f, colourful);
            const V3 target { mixf (hi * fx.fxTintR, turned.x, k), mixf (hi * fx.fxTintG, turned.y, k), mixf (hi * fx.fxTintB, turned.z, k) };
            expected = { mixf (expected.x, target.x, fx.fxTintA), mixf (expected.y, target.y, fx.fxTintA), mixf (expected.z, target.z, fx.fxTintA) };
        }
        else
        {
            ASSERT_LT (fx.fxGain, 0.9f) << "the pulse must dim the mark visibly at this beat";
        }

        expected = { expected.x * fx.fxGain, expected.y * fx.fxGain, expected.z * fx.fxGain };

        const auto p = videoPixel (readVideoFrame(), mark.getCentreX(), mark.getCentreY());
        EXPECT_NEAR (p.r, expected.x, 2.0e-4f);
        EXPECT_NEAR (p.g, expected.y, 2.0e-4f);
        EXPECT_NEAR (p.b, expected.z, 2.0e-4f);
        EXPECT_GT (std::abs (p.r - c.colour.x) + std::abs (p.g - c.colour.y) + std::abs (p.b - c.colour.z), 0.05f)
            << "the effect must change the colour visibly at this beat";
    }
}

// Glow Pump adds its value to "glow": the frame it pumps equals, pixel for pixel, the same
// frame drawn without it and with "glow" raised by that value (the bloom reads the trail's
// mipmaps, which the driver builds, so the comparison is with the driver's own bloom).
TEST_F (EffectPixelTest, GlowPumpEqualsTheFrameWithGlowRaisedByItsValue)
{
    // A larger, brighter mark: the bloom of coarse mipmap levels spreads it thinly.
    const juce::Rectangle<int> square { 56, 24, 16, 16 };
    setSceneSquare (ShaderProgram::tunnel, { 0.75f, 0.75f, 0.75f, 1.0f }, square);
    setParameter ("glow", 0.2f);
    auto& glow = *processor.parameters.getRawParameterValue ("glow");
    const auto baseGlow = glow.load();

    useEffects ({ { fxGlowPump, 1.0f, rate1Bar } });
    renderAt (4.05);
    const auto pumpedGlow = frameEffects().fxGlow;
    ASSERT_GT (pumpedGlow, 1.0f);
    const auto pumped = readScreen();

    // The parameter keeps steps of 0.001, which would round the sum: the raw value takes it.
    useEffects ({});
    glow.store (baseGlow + pumpedGlow);
    renderAt (5.3);
    const auto raised = readScreen();

    glow.store (baseGlow);
    renderAt (5.6);
    const auto plain = readScreen();

    float largest = 0.0f, fromPlain = 0.0f;

    for (size_t i = 0; i < pumped.size(); ++i)
    {
        largest = std::max (largest, std::abs (pumped[i] - raised[i]));
        fromPlain = std::max (fromPlain, std::abs (pumped[i] - plain[i]));
    }

    EXPECT_LT (largest, 2.0e-5f);
    EXPECT_GT (fromPlain, 0.05f) << "the pump must show";

    // The glow reaches well beyond the mark: ten pixels left of it the pumped frame is lit.
    const auto beside = pixelAt (pumped, viewWidth, square.getX() - 10, square.getCentreY());
    const auto besidePlain = pixelAt (plain, viewWidth, square.getX() - 10, square.getCentreY());

    EXPECT_GT (beside.r - besidePlain.r, 0.01f);
}
