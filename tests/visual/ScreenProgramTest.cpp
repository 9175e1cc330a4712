#include "GLTestHarness.h"

#include <cmath>
#include <functional>

using namespace juce::gl;

// The "image" program in its twelve modes, the six scene programs and "model-background",
// drawn by the renderer's own programs into a float target on Mesa and read back. No golden
// pictures: the checks are properties that follow from what each program computes.
namespace
{
constexpr int smallWidth = 48, smallHeight = 32;
constexpr int numImageModes = 12;

using Pixels = std::vector<float>;

using Moment = ProgramMoment;

Moment typicalMoment()
{
    Moment m;
    auto& f = m.frame;
    f.amount = 0.8f;
    f.zoom = 1.0f;
    f.level = f.bass = f.mid = f.high = 0.5f;
    f.beat = f.beatSlow = 0.5f;
    f.bassAcc = 3.1f;
    f.midAcc = 2.3f;
    f.highAcc = 1.7f;
    f.beatCount = 5.0f;

    for (size_t i = 0; i < 512; ++i)
    {
        m.spectrum[i] = 0.45f + 0.35f * std::sin ((float) i * 0.05f);
        m.waveform[i] = 0.6f * std::sin ((float) i * 0.07f);
    }

    return m;
}

// Largest difference of a colour channel between two pictures of the same size.
float maxDifference (const Pixels& a, const Pixels& b)
{
    float d = 0.0f;

    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3)
            d = std::max (d, std::abs (a[i] - b[i]));

    return d;
}

// Spread of the colour channels over the picture.
float colourSpread (const Pixels& p)
{
    float lo = p[0], hi = p[0];

    for (size_t i = 0; i < p.size(); ++i)
        if (i % 4 != 3)
        {
            lo = std::min (lo, p[i]);
            hi = std::max (hi, p[i]);
        }

    return hi - lo;
}

bool alphaEverywhere (const Pixels& p, float alpha)
{
    for (size_t i = 3; i < p.size(); i += 4)
        if (p[i] != alpha)
            return false;

    return true;
}

// A picture with a different colour in every corner and a finer pattern inside.
juce::Image testPicture (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto u = (float) x / (float) width, v = (float) y / (float) height;
            const auto checker = ((x / 4 + y / 4) % 2) == 0 ? 0.25f : 0.0f;
            image.setPixelAt (x, y, juce::Colour::fromFloatRGBA (0.2f + 0.7f * u, 0.2f + 0.7f * v, 0.3f + checker + 0.2f * u * v, 1.0f));
        }

    return image;
}

// Concentric rings of brightness: slopes of every direction and steepness.
juce::Image ringPicture (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto r = std::hypot ((float) x - 0.5f * (float) width, (float) y - 0.5f * (float) height) / (0.5f * (float) height);
            const auto v = 0.5f + 0.45f * std::sin (12.0f * r);
            image.setPixelAt (x, y, juce::Colour::fromFloatRGBA (v, v, v, 1.0f));
        }

    return image;
}

juce::Image plainPicture (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), juce::Colour::fromFloatRGBA (0.8f, 0.6f, 0.4f, 1.0f));
    return image;
}

const char* imageModeName (int mode)
{
    static const char* const names[] { "Liquid", "Ripple", "Swirl", "Kaleido", "Tunnel", "Flyover",
                                       "Relief", "Glitch", "Mosaic", "Echo", "Wave", "Prism" };
    return names[mode];
}

constexpr ShaderProgram scenePrograms[] { ShaderProgram::tunnel, ShaderProgram::ink, ShaderProgram::kaleido,
                                          ShaderProgram::metal, ShaderProgram::fractal, ShaderProgram::spectrum };

class ScreenProgramTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();

        onGL ([this]
        {
            renderer->uploadImage (processor.getImage());

            // A previous trail of its own, unlike the picture, for "Liquid" to push around.
            std::vector<juce::uint8> texels (32 * 32 * 4);

            for (int i = 0; i < 32 * 32; ++i)
            {
                texels[(size_t) i * 4 + 0] = (juce::uint8) (i * 7);
                texels[(size_t) i * 4 + 1] = (juce::uint8) (255 - i / 4);
                texels[(size_t) i * 4 + 2] = (juce::uint8) ((i % 32) * 8);
                texels[(size_t) i * 4 + 3] = 255;
            }

            glGenTextures (1, &patternTrail);
            glBindTexture (GL_TEXTURE_2D, patternTrail);
            glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            previousTrail = patternTrail;
        });
    }

    void TearDown() override
    {
        onGL ([this] { glDeleteTextures (1, &patternTrail); });
        RendererTest::TearDown();
    }

    void usePicture (const juce::Image& image)
    {
        onGL ([&] { renderer->uploadImage (image); });
    }

    // Draws one program as the frame's scene pass does and reads the target back.
    Pixels render (ShaderProgram id, const Moment& moment, int width = smallWidth, int height = smallHeight)
    {
        return drawScreenProgram (*renderer, id, moment, previousTrail, width, height);
    }

    Pixels renderImage (int mode, Moment moment, int width = smallWidth, int height = smallHeight)
    {
        moment.frame.mode = mode;
        return render (ShaderProgram::image, moment, width, height);
    }

    GLuint patternTrail = 0;
    GLuint previousTrail = 0;
};
} // namespace

TEST_F (ScreenProgramTest, EveryProgramOfThePicturesScenesAndModelBuildsOnMesa)
{
    for (int i = 0; i <= static_cast<int> (ShaderProgram::dust); ++i)
    {
        const auto id = static_cast<ShaderProgram> (i);
        onGL ([&] { EXPECT_NE (renderer->getProgram (id), 0u) << programName (id); glUseProgram (0); });
    }

    EXPECT_EQ (renderer->getErrorText(), juce::String());
}

// Finite, not uniform, opaque, the same twice, and each mode unlike every other; a mode number
// past the list draws "Prism".
TEST_F (ScreenProgramTest, ImageModesAreDistinctDeterministicOpaquePictures)
{
    for (const auto& picture : { processor.getImage(), testPicture (120, 80) })
    {
        usePicture (picture);
        std::vector<Pixels> modes;

        for (int mode = 0; mode < numImageModes; ++mode)
        {
            const auto pixels = renderImage (mode, typicalMoment());
            SCOPED_TRACE (imageModeName (mode));
            EXPECT_TRUE (allFinite (pixels));
            EXPECT_GT (colourSpread (pixels), 0.05f);
            EXPECT_TRUE (alphaEverywhere (pixels, 1.0f));
            EXPECT_EQ (renderImage (mode, typicalMoment()), pixels);
            modes.push_back (pixels);
        }

        for (int a = 0; a < numImageModes; ++a)
            for (int b = a + 1; b < numImageModes; ++b)
                EXPECT_GT (maxDifference (modes[(size_t) a], modes[(size_t) b]), 0.02f) << imageModeName (a) << " vs " << imageModeName (b);

        EXPECT_EQ (renderImage (12, typicalMoment()), modes[11]);
        EXPECT_EQ (renderImage (40, typicalMoment()), modes[11]);
    }
}

TEST_F (ScreenProgramTest, ScenesAreDistinctDeterministicOpaquePictures)
{
    std::vector<Pixels> scenes;

    for (auto id : scenePrograms)
    {
        const auto pixels = render (id, typicalMoment());
        SCOPED_TRACE (programName (id));
        EXPECT_TRUE (allFinite (pixels));
        EXPECT_GT (colourSpread (pixels), 0.05f);
        EXPECT_TRUE (alphaEverywhere (pixels, 1.0f));
        EXPECT_EQ (render (id, typicalMoment()), pixels);
        scenes.push_back (pixels);
    }

    for (size_t a = 0; a < scenes.size(); ++a)
        for (size_t b = a + 1; b < scenes.size(); ++b)
            EXPECT_GT (maxDifference (scenes[a], scenes[b]), 0.02f) << programName (scenePrograms[a]) << " vs " << programName (scenePrograms[b]);
}

// The backdrop is transparent everywhere, never negative, and brightest in the middle.
TEST_F (ScreenProgramTest, ModelBackgroundIsATransparentRadialBackdrop)
{
    const auto pixels = render (ShaderProgram::modelBackground, typicalMoment());
    EXPECT_TRUE (alphaEverywhere (pixels, 0.0f));
    EXPECT_TRUE (std::all_of (pixels.begin(), pixels.end(), [] (float v) { return std::isfinite (v) && v >= 0.0f; }));

    const auto at = [&pixels] (int x, int y, int c) { return pixels[(size_t) ((y * smallWidth + x) * 4 + c)]; };
    const auto centre = at (smallWidth / 2, smallHeight / 2, 2);
    EXPECT_GT (centre, at (0, 0, 2));
    EXPECT_GT (centre, at (smallWidth - 1, smallHeight / 2, 2));
    EXPECT_GT (centre, at (smallWidth / 2, smallHeight - 1, 2));
    EXPECT_EQ (render (ShaderProgram::modelBackground, typicalMoment()), pixels);
}

// Each program against each audio input that its steps read: the input at rest and at full
// strength (a spectrum or waveform with energy against silence) give different pictures.
TEST_F (ScreenProgramTest, EveryProgramReactsToTheAudioItReads)
{
    using Set = std::function<void (Moment&, float)>;
    const Set bass = [] (Moment& m, float v) { m.frame.bass = v; };
    const Set mid = [] (Moment& m, float v) { m.frame.mid = v; };
    const Set high = [] (Moment& m, float v) { m.frame.high = v; };
    const Set level = [] (Moment& m, float v) { m.frame.level = v; };
    const Set beat = [] (Moment& m, float v) { m.frame.beat = v; };
    const Set spectrum = [] (Moment& m, float v) { for (auto& s : m.spectrum) s *= v; };
    const Set waveform = [] (Moment& m, float v) { for (auto& s : m.waveform) s *= v; };

    struct Case
    {
        ShaderProgram program;
        int mode;
        const char* input;
        Set set;
    };

    const std::vector<Case> cases {
        { ShaderProgram::image, 0, "bass", bass }, { ShaderProgram::image, 0, "beat", beat }, { ShaderProgram::image, 0, "level", level },
        { ShaderProgram::image, 1, "bass", bass }, { ShaderProgram::image, 1, "mid", mid },
        { ShaderProgram::image, 2, "bass", bass }, { ShaderProgram::image, 2, "mid", mid },
        { ShaderProgram::image, 3, "bass", bass },
        { ShaderProgram::image, 4, "beat", beat },
        { ShaderProgram::image, 5, "bass", bass }, { ShaderProgram::image, 5, "level", level },
        { ShaderProgram::image, 6, "bass", bass },
        { ShaderProgram::image, 7, "beat", beat }, { ShaderProgram::image, 7, "high", high },
        { ShaderProgram::image, 8, "bass", bass }, { ShaderProgram::image, 8, "spectrum", spectrum },
        { ShaderProgram::image, 9, "bass", bass }, { ShaderProgram::image, 9, "level", level }, { ShaderProgram::image, 9, "beat", beat },
        { ShaderProgram::image, 10, "mid", mid }, { ShaderProgram::image, 10, "spectrum", spectrum }, { ShaderProgram::image, 10, "waveform", waveform },
        { ShaderProgram::image, 11, "bass", bass }, { ShaderProgram::image, 11, "high", high },
        { ShaderProgram::tunnel, 0, "bass", bass }, { ShaderProgram::tunnel, 0, "beat", beat }, { ShaderProgram::tunnel, 0, "spectrum", spectrum },
        { ShaderProgram::ink, 0, "bass", bass }, { ShaderProgram::ink, 0, "mid", mid }, { ShaderProgram::ink, 0, "high", high }, { ShaderProgram::ink, 0, "beat", beat },
        { ShaderProgram::kaleido, 0, "bass", bass }, { ShaderProgram::kaleido, 0, "beat", beat }, { ShaderProgram::kaleido, 0, "spectrum", spectrum },
        { ShaderProgram::metal, 0, "bass", bass }, { ShaderProgram::metal, 0, "high", high }, { ShaderProgram::metal, 0, "spectrum", spectrum },
        { ShaderProgram::fractal, 0, "bass", bass }, { ShaderProgram::fractal, 0, "mid", mid }, { ShaderProgram::fractal, 0, "high", high }, { ShaderProgram::fractal, 0, "beat", beat },
        { ShaderProgram::spectrum, 0, "level", level }, { ShaderProgram::spectrum, 0, "spectrum", spectrum }, { ShaderProgram::spectrum, 0, "waveform", waveform },
        { ShaderProgram::modelBackground, 0, "level", level },
    };

    usePicture (testPicture (120, 80));

    for (const auto& c : cases)
    {
        auto quiet = typicalMoment(), loud = typicalMoment();
        quiet.frame.mode = loud.frame.mode = c.mode;
        c.set (quiet, 0.0f);
        c.set (loud, 1.0f);
        EXPECT_GT (maxDifference (render (c.program, quiet), render (c.program, loud)), 0.01f)
            << programName (c.program) << (c.program == ShaderProgram::image ? juce::String (" ") + imageModeName (c.mode) : juce::String())
            << " does not react to " << c.input;
    }

    // "Relief" lights its highlights with the highs; they need slopes of every direction.
    usePicture (ringPicture (120, 80));
    auto quiet = typicalMoment(), loud = typicalMoment();
    quiet.frame.mode = loud.frame.mode = 6;
    quiet.frame.high = 0.0f;
    loud.frame.high = 1.0f;
    EXPECT_GT (maxDifference (render (ShaderProgram::image, quiet), render (ShaderProgram::image, loud)), 0.01f)
        << "image Relief does not react to high";
}

// Bars stand only where the spectrum has energy: one band with energy changes the pixels of
// its own bar's slot and nothing else.
TEST_F (ScreenProgramTest, SpectrumDrawsABarOnlyWhereItsBandHasEnergy)
{
    constexpr int width = 400, height = 100;
    auto silent = typicalMoment();
    std::fill (silent.spectrum.begin(), silent.spectrum.end(), 0.0f);
    auto oneBand = silent;

    // Bar 10 samples the spectrum at 10.5 / 72, between texels 74 and 75; its neighbours at
    // texels 67..68 and 81..82.
    oneBand.spectrum[74] = oneBand.spectrum[75] = 1.0f;

    const auto quiet = render (ShaderProgram::spectrum, silent, width, height);
    const auto loud = render (ShaderProgram::spectrum, oneBand, width, height);
    const auto slotLeft = 0.04f + 0.92f * 10.0f / 72.0f, slotRight = 0.04f + 0.92f * 11.0f / 72.0f;
    int above = 0, below = 0;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto i = (size_t) ((y * width + x) * 4);

            if (std::abs (quiet[i] - loud[i]) + std::abs (quiet[i + 1] - loud[i + 1]) + std::abs (quiet[i + 2] - loud[i + 2]) == 0.0f)
                continue;

            const auto u = ((float) x + 0.5f) / (float) width;
            const auto v = ((float) y + 0.5f) / (float) height;
            EXPECT_TRUE (u >= slotLeft && u <= slotRight) << "pixel " << x << ", " << y << " changed outside the bar's slot";
            (v >= 0.36f ? above : below)++;
        }

    EXPECT_GT (above, 10) << "the bar";
    EXPECT_GT (below, 2) << "its reflection";
}

// "Fit" shows the whole picture with black bands where it does not reach; "Fill" never shows
// bands, also when zoomed out (the picture continues mirrored).
TEST_F (ScreenProgramTest, FitLeavesLetterboxBandsAndFillNever)
{
    auto still = typicalMoment();
    still.frame.amount = 0.0f;  // "Ripple" at amount 0 shows the fitted picture unmoved
    const auto sa = (float) smallWidth / (float) smallHeight;

    struct Case { int w, h; };

    for (const auto& c : { Case { 64, 32 }, Case { 32, 64 } })
    {
        usePicture (plainPicture (c.w, c.h));
        const auto aspect = (float) c.w / (float) c.h;
        // At "Fit" the picture spans |sp.x| <= half width, |sp.y| <= half height.
        const auto s = aspect > sa ? sa / aspect : 1.0f;
        const auto halfW = aspect * s, halfH = s;

        still.frame.imageFit = 1;
        const auto fit = renderImage (1, still);
        int bands = 0, inside = 0;

        for (int y = 0; y < smallHeight; ++y)
            for (int x = 0; x < smallWidth; ++x)
            {
                const auto spx = ((float) x + 0.5f - 0.5f * smallWidth) / (0.5f * smallHeight);
                const auto spy = ((float) y + 0.5f - 0.5f * smallHeight) / (0.5f * smallHeight);
                const auto r = fit[(size_t) ((y * smallWidth + x) * 4)];

                if (std::abs (spx) > halfW + 0.01f || std::abs (spy) > halfH + 0.01f)
                {
                    EXPECT_EQ (r, 0.0f) << c.w << "x" << c.h << " at " << x << ", " << y;
                    ++bands;
                }
                else if (std::abs (spx) < halfW - 0.01f && std::abs (spy) < halfH - 0.01f)
                {
                    EXPECT_NEAR (r, 0.8f, 0.01f) << c.w << "x" << c.h << " at " << x << ", " << y;
                    ++inside;
                }
            }

        EXPECT_GT (bands, 100) << c.w << "x" << c.h;
        EXPECT_GT (inside, 100) << c.w << "x" << c.h;

        still.frame.imageFit = 0;

        for (float zoom : { 1.0f, 0.5f })
        {
            still.frame.zoom = zoom;
            const auto fill = renderImage (1, still);

            for (size_t i = 0; i < fill.size(); i += 4)
                ASSERT_NEAR (fill[i], 0.8f, 0.01f) << c.w << "x" << c.h << " zoom " << zoom;
        }

        still.frame.zoom = 1.0f;
    }
}

// On the frame of a change "Liquid" shows the picture whatever the previous trail holds; a
// moment later it is a blend in which the previous trail shows.
TEST_F (ScreenProgramTest, LiquidReplacesTheTrailOnAChangeThenFeedsItBack)
{
    usePicture (testPicture (120, 80));
    auto changed = typicalMoment();
    changed.sceneAge = 0.0f;
    auto later = typicalMoment();
    later.sceneAge = 1.0f;

    const auto changedOverPattern = renderImage (0, changed);
    const auto laterOverPattern = renderImage (0, later);
    previousTrail = probe.imageTexture();
    const auto changedOverPicture = renderImage (0, changed);
    const auto laterOverPicture = renderImage (0, later);

    EXPECT_LT (maxDifference (changedOverPattern, changedOverPicture), 1.0e-5f);
    EXPECT_GT (maxDifference (laterOverPattern, laterOverPicture), 0.1f);
}

// The ray-marched scenes over a sweep of the animation clock, loud, at a small size and at one
// with both sides odd (a pixel centre then lies exactly on the axis): every value finite.
TEST_F (ScreenProgramTest, RayMarchedScenesStayFiniteOverTime)
{
    auto loud = typicalMoment();
    loud.frame.amount = 1.0f;
    loud.frame.bass = loud.frame.high = loud.frame.mid = loud.frame.beat = 1.0f;

    for (auto id : { ShaderProgram::fractal, ShaderProgram::metal })
        for (auto size : { juce::Point<int> (24, 16), juce::Point<int> (25, 17) })
            for (int frame = 0; frame < 150; ++frame)
            {
                loud.time = (float) frame * 23.9f + 0.013f;
                loud.frame.bassAcc = (float) frame * 0.37f;
                loud.frame.highAcc = (float) frame * 0.29f;
                ASSERT_TRUE (allFinite (render (id, loud, size.x, size.y))) << programName (id) << " at uTime " << loud.time;
            }

    // The scenes that take an angle around the centre, at the odd size too.
    for (auto id : { ShaderProgram::tunnel, ShaderProgram::kaleido })
        EXPECT_TRUE (allFinite (render (id, loud, 25, 17))) << programName (id);

    EXPECT_TRUE (allFinite (renderImage (3, loud, 25, 17)));
}

// "Kaleido Bloom" changes its number of mirror sectors every 8 beats and repeats after 24.
TEST_F (ScreenProgramTest, KaleidoBloomChangesItsSymmetryEveryEightBeats)
{
    const auto atBeats = [this] (float beats)
    {
        auto m = typicalMoment();
        m.frame.beatCount = beats;
        return render (ShaderProgram::kaleido, m);
    };

    const auto six = atBeats (3.0f);
    EXPECT_EQ (atBeats (7.0f), six);
    EXPECT_EQ (atBeats (27.0f), six);
    EXPECT_GT (maxDifference (atBeats (11.0f), six), 0.05f);
    EXPECT_GT (maxDifference (atBeats (19.0f), atBeats (11.0f)), 0.05f);
    EXPECT_EQ (atBeats (8.0f), atBeats (15.0f));
}
