#include "GLTestHarness.h"
#include "GlslReference.h"

#include <cmath>

using namespace juce::gl;

// A few pixels of the picture and scene programs worked out by hand from their formulas, where
// these have a closed form at that pixel: the renderer's own programs drawn on Mesa, read back
// as floats and compared with the arithmetic done here in double precision.

namespace
{
using namespace glslReference;

// Odd sides put a pixel centre exactly on the centre of the target.
constexpr int oddWidth = 25, oddHeight = 17;
constexpr int centreX = oddWidth / 2, centreY = oddHeight / 2;

struct Colour
{
    double r, g, b, a;
};

// pc of the scene programs at pixel (x, y): centred, in target heights, y up.
std::pair<double, double> centred (int x, int y, int width, int height)
{
    return { (x + 0.5 - 0.5 * width) / height, (y + 0.5 - 0.5 * height) / height };
}

ProgramMoment aMoment()
{
    ProgramMoment m;
    m.frame.amount = 0.8f;
    m.frame.zoom = 1.0f;
    m.frame.level = 0.5f;
    m.frame.bass = 0.7f;
    m.frame.mid = m.frame.high = 0.3f;
    m.frame.beat = 0.6f;
    m.frame.bassAcc = 3.1f;
    m.frame.midAcc = 2.3f;
    m.frame.highAcc = 1.7f;
    m.frame.beatCount = 5.0f;
    m.time = 123.4f;
    std::fill (m.spectrum.begin(), m.spectrum.end(), 0.5f);
    return m;
}

juce::Image plainPicture (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    return image;
}

// The 8-bit picture colour (0.8, 0.6, 0.4) of the "Fit" rows: 204, 153 and 102 of 255.
const juce::Colour pictureColour = juce::Colour::fromFloatRGBA (0.8f, 0.6f, 0.4f, 1.0f);

class ClosedFormPixelTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // A plain picture twice as wide as high, for the rows of "Fit".
        onGL ([this] { renderer->uploadImage (plainPicture (64, 32, pictureColour)); });
    }

    Rgba pixel (ShaderProgram id, const ProgramMoment& moment, int width, int height, int x, int y)
    {
        return pixelAt (drawScreenProgram (*renderer, id, moment, 0, width, height), width, x, y);
    }
};
} // namespace

// The backdrop of "Model 3D", the far end of "Neon Tunnel", the faded-out corner of "Kaleido
// Bloom" and the soft edge of "Fit".
TEST_F (ClosedFormPixelTest, PixelsWithAClosedForm)
{
    const auto m = aMoment();
    const double level = m.frame.level, amount = m.frame.amount, bass = m.frame.bass, beat = m.frame.beat;

    // The backdrop: (0.010, 0.012, 0.018) (1 - 0.8 r) + (0.045, 0.055, 0.085) exp (-5 r^2)
    // (0.3 + 0.9 level amount), fully transparent.
    const auto backdrop = [&] (int x, int y)
    {
        const auto [px, py] = centred (x, y, oddWidth, oddHeight);
        const auto r = std::hypot (px, py);
        const auto dark = 1.0 - 0.8 * r, glow = std::exp (-5.0 * r * r) * (0.3 + 0.9 * level * amount);
        return Colour { 0.010 * dark + 0.045 * glow, 0.012 * dark + 0.055 * glow, 0.018 * dark + 0.085 * glow, 0.0 };
    };

    // At the very centre of "Neon Tunnel" (radius 0.0001) beams and rings are weighed by
    // smoothsteps of the radius that are 0 and below 5e-7: only the far end's glow is left,
    // (0.6, 0.8, 1.0) 0.012 / (r^2 + 0.012) (0.25 + 1.2 bass), whatever the time.
    const auto farEnd = 0.012 / (1.0e-8 + 0.012) * (0.25 + 1.2 * bass);

    // Zoomed out a little, the corners of "Kaleido Bloom" lie just beyond radius 2.4, where its
    // pattern has faded to nothing: only the beat's flash (0.08, 0.07, 0.1) beat amount remains.
    auto kaleidoFar = m;
    kaleidoFar.frame.zoom = 0.69f;
    {
        const auto [px, py] = centred (0, 0, oddWidth, oddHeight);
        const auto r0 = 2.0 * std::hypot (px, py) / kaleidoFar.frame.zoom;
        ASSERT_TRUE (r0 > 2.4 && r0 < 2.5) << r0;
    }

    // "Fit" with a picture twice as wide as the 48 x 32 target: scale s = 1.5 / 2, and the
    // bottom row's pixel centre at sp.y = -31/32 meets the picture at u.y = (sp.y / zoom / s) /
    // 2 + 1/2. A zoom chosen for u.y puts that row inside the soft edge, where the picture is
    // weighed by smoothstep (0, 0.003, u.y). "Ripple" at amount 0 shows the picture unmoved.
    const auto fitAt = [&] (double u)
    {
        auto fit = m;
        fit.frame.mode = 1;
        fit.frame.amount = 0.0f;
        fit.frame.imageFit = 1;
        fit.frame.zoom = (float) ((31.0 / 32.0) / (0.75 * (1.0 - 2.0 * u)));
        return fit;
    };

    const auto fitEdge = [&] (double u)
    {
        const auto zoom = (double) fitAt (u).frame.zoom;   // u again from the zoom as it is set
        const auto uy = (-31.0 / 32.0 / zoom / 0.75) * 0.5 + 0.5;
        const auto e = (double) smoothstepf (0.0f, 0.003f, (float) uy);
        return Colour { e * pictureColour.getFloatRed(), e * pictureColour.getFloatGreen(), e * pictureColour.getFloatBlue(), 1.0 };
    };

    struct Case
    {
        const char* what;
        ShaderProgram program;
        ProgramMoment moment;
        int width, height, x, y;
        Colour expected;
    };

    const Case cases[] {
        { "backdrop at the centre", ShaderProgram::modelBackground, m, oddWidth, oddHeight, centreX, centreY, backdrop (centreX, centreY) },
        { "backdrop in a corner", ShaderProgram::modelBackground, m, oddWidth, oddHeight, 0, 0, backdrop (0, 0) },
        { "tunnel at the centre", ShaderProgram::tunnel, m, oddWidth, oddHeight, centreX, centreY,
          { 0.6 * farEnd, 0.8 * farEnd, farEnd, 1.0 } },
        { "kaleido in a far corner", ShaderProgram::kaleido, kaleidoFar, oddWidth, oddHeight, 0, 0,
          { 0.08 * beat * amount, 0.07 * beat * amount, 0.1 * beat * amount, 1.0 } },
        { "Fit, the middle of the soft edge", ShaderProgram::image, fitAt (0.0015), 48, 32, 24, 0, fitEdge (0.0015) },
        { "Fit, low on the soft edge", ShaderProgram::image, fitAt (0.0006), 48, 32, 24, 0, fitEdge (0.0006) },
        { "Fit, high on the soft edge", ShaderProgram::image, fitAt (0.0024), 48, 32, 24, 0, fitEdge (0.0024) },
        { "Fit, just outside the picture", ShaderProgram::image, fitAt (-0.0005), 48, 32, 24, 0, { 0.0, 0.0, 0.0, 1.0 } },
    };

    for (const auto& c : cases)
    {
        const auto p = pixel (c.program, c.moment, c.width, c.height, c.x, c.y);
        EXPECT_NEAR (p.r, c.expected.r, 2.0e-5 + 1.0e-4 * c.expected.r) << c.what;
        EXPECT_NEAR (p.g, c.expected.g, 2.0e-5 + 1.0e-4 * c.expected.g) << c.what;
        EXPECT_NEAR (p.b, c.expected.b, 2.0e-5 + 1.0e-4 * c.expected.b) << c.what;
        EXPECT_EQ (p.a, (float) c.expected.a) << c.what;
    }
}

// One column of "Spectrum" through the middle of bar 30, with every band at 0.5 and a silent
// waveform, at a chosen time: the bar stands 0.42 s (0.5 + amount) above the baseline at 36 %
// of the height, brightening upwards, with a cap line 0.006 above it and a reflection of a
// quarter of its height below; behind it the faint grid, above it the flat scope line at 88 %.
TEST_F (ClosedFormPixelTest, SpectrumBarStandsAsHighAsItsBandLevel)
{
    constexpr int width = 400, height = 200, bar = 30;
    auto m = aMoment();
    m.time = 5.0f;
    const double s = 0.5, amount = m.frame.amount, level = m.frame.level;

    // The pixel column through the middle of the bar's slot.
    const auto x = (int) std::floor ((0.04 + 0.92 * (bar + 0.5) / 72.0) * width);
    const auto u = (x + 0.5) / width;
    const auto fx = 72.0 * (u - 0.04) / 0.92 - bar;
    ASSERT_TRUE (fx >= 0.14 && fx <= 0.86) << "the column is on the bar, not beside it";

    const auto h = 0.42 * s * (0.5 + amount);
    const auto bc = pal ((float) (0.75 * bar / 72.0 + 0.02 * m.time), { 0.55f, 0.5f, 0.5f }, { 0.45f, 0.45f, 0.45f },
                         { 1.0f, 1.0f, 1.0f }, { 0.0f, 0.2f, 0.5f });

    // Base colour, grid and scope line, which the bar adds its colour times `barWeight` to.
    const auto behindBar = [&] (int y)
    {
        const auto v = (y + 0.5) / height;
        const auto gx = std::abs (fract ((float) u * 16.0f) - 0.5f), gy = std::abs (fract ((float) v * 9.0f) - 0.5f);
        const auto grid = (double) smoothstepf (0.48f, 0.5f, std::max (gx, gy));
        const auto scope = 0.0018 / (std::abs (v - 0.88) + 0.0012) * (0.6 + 0.6 * level);
        return Colour { 0.008 + 0.02 * grid + 0.5 * scope, 0.010 + 0.025 * grid + 0.9 * scope, 0.016 + 0.035 * grid + scope, 1.0 };
    };

    const auto barWeight = [&] (int y)
    {
        const auto yb = (y + 0.5) / height - 0.36;
        double k = 0.0;

        if (yb >= 0.0 && yb <= h)
            k += 0.55 + 0.7 * yb / h;
        else if (yb < 0.0 && -4.0 * yb <= h)
            k += 0.22 * (1.0 + yb / 0.36);

        if (std::abs (yb - h - 0.006) <= 0.003)
            k += 0.9;

        return k;
    };

    const auto column = drawScreenProgram (*renderer, ShaderProgram::spectrum, m, 0, width, height);
    int brightestRow = -1;
    double brightest = 0.0;

    for (int y = 0; y < height; ++y)
    {
        const auto p = pixelAt (column, width, x, y);
        const auto behind = behindBar (y);
        const auto k = barWeight (y);
        const Colour e { behind.r + bc.x * k, behind.g + bc.y * k, behind.b + bc.z * k, 1.0 };
        EXPECT_NEAR (p.r, e.r, 2.0e-5 + 2.0e-4 * e.r) << "row " << y;
        EXPECT_NEAR (p.g, e.g, 2.0e-5 + 2.0e-4 * e.g) << "row " << y;
        EXPECT_NEAR (p.b, e.b, 2.0e-5 + 2.0e-4 * e.b) << "row " << y;
        EXPECT_EQ (p.a, 1.0f) << "row " << y;

        // How much bar colour the picture shows in this row.
        const auto shown = (p.g - behind.g) / bc.y;

        if (shown > brightest)
        {
            brightest = shown;
            brightestRow = y;
        }
    }

    // The bar is brightest at its top: the last row whose centre is at most h above the
    // baseline.
    EXPECT_EQ (brightestRow, (int) std::floor ((0.36 + h) * height - 0.5));
}
