#include "GLTestHarness.h"

#include <cmath>
#include <limits>

using namespace juce::gl;

// The whole frame (renderOpenGL) on Mesa: the renderer draws into a host framebuffer of the
// test's, the scene programs are replaced by a test scene of known content, and the trail and
// the screen are read back as floats.

namespace
{
// A host play head whose answer the test sets.
struct FakePlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

constexpr float dither = 0.5f / 255.0f;   // the post pass's noise, at most half a step of 8 bits
} // namespace

using FrameLoopTest = FrameTest;

//==============================================================================
TEST_F (FrameLoopTest, ViewsUnderEightPixelsOnlyClearToBlack)
{
    for (const auto& [w, h] : { std::pair { 0, 0 }, std::pair { 7, 40 }, std::pair { 40, 7 } })
    {
        setView (w, h);
        onGL ([&] { host->bind(); glClearColor (1, 0, 0, 1); glClear (GL_COLOR_BUFFER_BIT); });
        const auto ageBefore = probe.sceneAge() = 0.25f;

        renderFrames (3);

        const auto screen = readScreen();

        for (size_t i = 0; i < screen.size(); i += 4)
            ASSERT_TRUE (screen[i] == 0.0f && screen[i + 1] == 0.0f && screen[i + 2] == 0.0f && screen[i + 3] == 1.0f)
                << w << " x " << h << " is opaque black";

        EXPECT_EQ (probe.lastFrameSeconds(), 0.0) << "no clock advances";
        EXPECT_EQ (probe.sceneAge(), ageBefore);
        EXPECT_EQ (probe.animationTime(), 0.0f);
        EXPECT_EQ (probe.sceneTarget().framebuffer, 0u) << "no targets are made";
        EXPECT_EQ (renderer->getFps(), 0.0f);
    }
}

TEST_F (FrameLoopTest, FirstFrameOfAContextStepsByASixtiethAndStartsAfresh)
{
    setParameter ("speed", 2.0f);
    setScene (ShaderProgram::tunnel, 0, { 0.5f, 0.25f, 0.125f, 1.0f });
    setView (20, 10);
    renderFrames();

    EXPECT_FLOAT_EQ (probe.animationTime(), 2.0f / 60.0f);
    EXPECT_EQ (probe.sceneAge(), 0.0f) << "the first frame is a scene change";
    EXPECT_FLOAT_EQ (renderer->getFps(), 60.0f);
    EXPECT_EQ (probe.lastImageVersion(), processor.imageVersion.load()) << "the picture is taken over";
    EXPECT_EQ (probe.lastModelVersion(), processor.modelVersion.load()) << "the mesh is taken over";
    EXPECT_GT (probe.meshVertexCount(), 0) << "the knot is uploaded";
    EXPECT_EQ (probe.sceneTarget().width, 20);
    EXPECT_EQ (probe.sceneTarget().height, 16) << "each side at least 16";

    // A few frames later, a new context: the first frame of it steps by 1/60 s again.
    renderFrames (3);
    EXPECT_GT (probe.sceneAge(), 0.0f);
    recreateContext();
    EXPECT_EQ (probe.sceneTarget().framebuffer, 0u);

    // Something bright left in the trail of the old context must not come back.
    const auto timeBefore = probe.animationTime();
    setScene (ShaderProgram::tunnel, 0, { 0.1f, 0.1f, 0.1f, 1.0f });
    setParameter ("trails", 0.98f);
    renderFrames();

    EXPECT_FLOAT_EQ (probe.animationTime() - timeBefore, 2.0f / 60.0f);
    EXPECT_EQ (probe.sceneAge(), 0.0f);
    EXPECT_EQ (probe.lastImageVersion(), processor.imageVersion.load());
    const auto trail = pixelAt (readTrail(), 20, 10, 8);
    EXPECT_NEAR (trail.r, 0.1f, 1.0e-3f);
}

TEST_F (FrameLoopTest, RenderSizeFollowsTheViewWithinItsLimits)
{
    struct Case { int w, h, renderW, renderH; };

    for (const auto& c : { Case { 3840, 2160, 1920, 1080 }, Case { 1000, 600, 1000, 600 }, Case { 20, 10, 20, 16 } })
    {
        renderer->setViewSize (c.w, c.h);
        std::vector<juce::uint8> corner (4 * 4 * 4, 0);

        onGL ([&]
        {
            ByteTarget screen (c.w, c.h);
            glBindFramebuffer (GL_FRAMEBUFFER, screen.framebuffer);
            renderer->renderOpenGL();

            // The post pass covers the whole physical view: its far corner holds the scene.
            glBindFramebuffer (GL_FRAMEBUFFER, screen.framebuffer);
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glReadPixels (c.w - 4, c.h - 4, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, corner.data());
        });

        EXPECT_EQ (probe.sceneTarget().width, c.renderW) << c.w << " x " << c.h;
        EXPECT_EQ (probe.sceneTarget().height, c.renderH) << c.w << " x " << c.h;
        EXPECT_EQ (probe.trailTarget (0).width, c.renderW);
        EXPECT_EQ (probe.trailTarget (1).height, c.renderH);
        EXPECT_EQ (corner[(size_t) (15 * 4 + 3)], 255);
    }
}

TEST_F (FrameLoopTest, SceneOrModeChangesClearTheTrailsAndRestartTheSceneAge)
{
    setView (32, 32);
    setParameter ("trails", 0.98f);
    setScene (ShaderProgram::tunnel, 0, { 0.7f, 0.0f, 0.0f, 1.0f });
    setScene (ShaderProgram::ink, 0, { 0.0f, 0.0f, 0.3f, 1.0f });
    setScene (ShaderProgram::image, 0, { 0.0f, 0.3f, 0.0f, 1.0f });
    renderFrames (3);

    // A mode change of a procedural scene changes nothing: its mode is always 0.
    const auto age = probe.sceneAge();
    setParameter ("imageMode", 4.0f);
    setParameter ("modelMode", 2.0f);
    renderFrames();
    EXPECT_GT (probe.sceneAge(), age);
    EXPECT_EQ (probe.lastMode(), 0);
    EXPECT_GT (pixelAt (readTrail(), 32, 16, 16).r, 0.6f) << "the red trail stays";

    // Another scene: the red trail is gone at once, and the scene age starts at 0.
    setParameter ("scene", 3.0f);
    renderFrames();
    auto trail = pixelAt (readTrail(), 32, 16, 16);
    EXPECT_EQ (trail.r, 0.0f);
    EXPECT_NEAR (trail.b, 0.3f, 1.0e-3f);
    EXPECT_EQ (probe.sceneAge(), 0.0f);
    EXPECT_EQ (probe.lastScene(), 3);

    // In "Image" a mode change is a change.
    setParameter ("scene", 0.0f);
    renderFrames (2);
    EXPECT_GT (probe.sceneAge(), 0.0f);
    EXPECT_EQ (probe.lastMode(), 4);
    setScene (ShaderProgram::image, 0, { 0.0f, 0.0f, 0.0f, 1.0f });
    setParameter ("imageMode", 5.0f);
    renderFrames();
    EXPECT_EQ (probe.sceneAge(), 0.0f);
    EXPECT_EQ (probe.lastMode(), 5);
    trail = pixelAt (readTrail(), 32, 16, 16);
    EXPECT_EQ (trail.g, 0.0f) << "the green trail of the previous mode is cleared";
}

//==============================================================================
TEST_F (FrameLoopTest, TrailsBlendTheSceneWithTheFadingPreviousTrail)
{
    setView (32, 32);
    setScene (ShaderProgram::tunnel, 0, { 0.5f, 0.25f, 0.125f, 1.0f });
    renderFrames();

    // "trails" 0: the trail is the scene; its alpha is 0 outside "Model 3D".
    auto trail = pixelAt (readTrail(), 32, 16, 16);
    EXPECT_EQ (trail.r, 0.5f);
    EXPECT_EQ (trail.g, 0.25f);
    EXPECT_EQ (trail.b, 0.125f);
    EXPECT_EQ (trail.a, 0.0f);

    // "trails" 0.98 over a black scene: 2 % less per frame.
    setParameter ("trails", 0.98f);
    const auto trails = processor.parameters.getRawParameterValue ("trails")->load();
    setScene (ShaderProgram::tunnel, 0, { 0.0f, 0.0f, 0.0f, 1.0f });
    float expected = 0.5f;

    for (int frame = 0; frame < 5; ++frame)
    {
        renderFrames();
        expected *= trails;
        trail = pixelAt (readTrail(), 32, 16, 16);
        EXPECT_NEAR (trail.r, expected, expected * 3.0e-3f) << "frame " << frame;   // half floats
        EXPECT_NEAR (trail.g, expected * 0.5f, expected * 3.0e-3f) << "frame " << frame;
    }

    // The brighter of scene and faded trail wins per channel.
    setScene (ShaderProgram::tunnel, 0, { 0.1f, 0.4f, 0.0f, 1.0f });
    renderFrames();
    trail = pixelAt (readTrail(), 32, 16, 16);
    EXPECT_NEAR (trail.r, expected * trails, expected * 3.0e-3f);
    EXPECT_NEAR (trail.g, 0.4f, 1.0e-3f);
}

TEST_F (FrameLoopTest, NonFiniteValuesNeverStayInTheTrail)
{
    // NaN, +infinity and -infinity in the first three columns of the scene and of the previous
    // trail at the same pixels. Mesa's max drops a NaN against a number, but not two NaNs, and
    // keeps infinities: without the replacement they would be in the trail from now on.
    setView (32, 32);
    setParameter ("trails", 0.5f);
    setScene (ShaderProgram::tunnel, 1, { 0.5f, 0.25f, 0.125f, 1.0f });
    renderFrames();

    onGL ([&]
    {
        const auto program = linkScreenProgram (testShader ("known-scene.frag.glsl"));
        ASSERT_NE (program, 0u);
        const auto& previous = probe.trailTarget (probe.trailIndex());
        glBindFramebuffer (GL_FRAMEBUFFER, previous.framebuffer);
        glViewport (0, 0, previous.width, previous.height);
        glUseProgram (program);
        glUniform2f (glGetUniformLocation (program, "uRes"), 32.0f, 32.0f);
        glUniform1i (glGetUniformLocation (program, "uTestPattern"), 1);
        glUniform4f (glGetUniformLocation (program, "uTestColour"), 0.5f, 0.25f, 0.125f, 1.0f);
        renderer->drawFullscreenTriangle();
        glDeleteProgram (program);

        const auto written = readTextureFloat (previous.texture, 0);
        ASSERT_TRUE (std::isnan (written[0])) << "the previous trail holds the bad values";
        ASSERT_TRUE (std::isinf (written[4]));
    });

    for (int frame = 0; frame < 2; ++frame)
    {
        renderFrames();
        const auto trail = readTrail();

        for (int y = 0; y < 32; ++y)
        {
            for (int x = 0; x < 32; ++x)
            {
                const auto p = pixelAt (trail, 32, x, y);
                ASSERT_TRUE (std::isfinite (p.r) && std::isfinite (p.g) && std::isfinite (p.b) && std::isfinite (p.a))
                    << "frame " << frame << " pixel " << x << ", " << y;

                // In the first frame the bad pixels read only bad values: they become 0. Later
                // the drifting trail carries colour out into them.
                if (frame == 0 && x < 3)
                {
                    ASSERT_EQ (p.r + p.g + p.b + p.a, 0.0f) << "pixel " << x << ", " << y;
                }
            }
        }

        EXPECT_EQ (pixelAt (trail, 32, 16, 16).r, 0.5f) << "finite pixels are untouched";
    }

    // The screen stays finite too.
    for (auto v : readScreen())
        ASSERT_TRUE (std::isfinite (v));
}

//==============================================================================
TEST_F (FrameLoopTest, LookControlsOfThePostPass)
{
    setView (32, 32);
    const Rgba colour { 0.6f, 0.3f, 0.1f, 1.0f };
    setScene (ShaderProgram::tunnel, 0, colour);

    struct Case
    {
        const char* what;
        float hue, saturation, brightness;
        Rgba expected;
    };

    const float grey = 0.299f * 0.6f + 0.587f * 0.3f + 0.114f * 0.1f;
    const float third = (0.6f + 0.3f + 0.1f) * 2.0f / 3.0f;

    const Case cases[] {
        { "as drawn", 0.0f, 1.0f, 1.0f, colour },
        { "saturation 0: grey", 0.0f, 0.0f, 1.0f, { grey, grey, grey, 1.0f } },
        { "brightness 0: black", 0.0f, 1.0f, 0.0f, { 0.0f, 0.0f, 0.0f, 1.0f } },
        { "brightness 1.2", 0.0f, 1.0f, 1.2f, { 0.72f, 0.36f, 0.12f, 1.0f } },
        // Half a turn about the grey axis: c -> 2 (k . c) k - c.
        { "hue 180 degrees", 180.0f, 1.0f, 1.0f, { third - 0.6f, third - 0.3f, third - 0.1f, 1.0f } },
        { "hue -180 degrees", -180.0f, 1.0f, 1.0f, { third - 0.6f, third - 0.3f, third - 0.1f, 1.0f } },
        // Doubled saturation pushes red past the shoulder: 0.8 + 0.2 tanh ((c - 0.8) 3).
        { "saturation 2", 0.0f, 2.0f, 1.0f, { 0.8f + 0.2f * std::tanh ((2.0f * 0.6f - grey - 0.8f) * 3.0f),
                                              2.0f * 0.3f - grey, 0.0f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        setParameter ("hue", c.hue);
        setParameter ("saturation", c.saturation);
        setParameter ("brightness", c.brightness);
        renderFrames();

        const auto p = screenCentre();
        const auto tolerance = dither + 1.0e-3f;
        EXPECT_NEAR (p.r, c.expected.r, tolerance) << c.what;
        EXPECT_NEAR (p.g, c.expected.g, tolerance) << c.what;
        EXPECT_NEAR (p.b, c.expected.b, tolerance) << c.what;
        EXPECT_EQ (p.a, 1.0f) << c.what;
    }
}

TEST_F (FrameLoopTest, HighlightsStayBelowOneWhateverTheInput)
{
    setView (32, 32);
    setParameter ("brightness", 2.0f);
    setParameter ("saturation", 2.0f);
    setParameter ("glow", 1.0f);
    setScene (ShaderProgram::tunnel, 0, { 3.0e4f, 1.0e4f, 0.5f, 1.0f });
    renderFrames (2);

    for (auto v : readScreen())
    {
        ASSERT_TRUE (std::isfinite (v));
        ASSERT_LE (v, 1.0f + dither);
    }

    const auto p = screenCentre();
    EXPECT_NEAR (p.r, 1.0f, dither + 1.0e-6f) << "tanh of a huge argument is 1, not NaN";
}

TEST_F (FrameLoopTest, StrobeDarkensTheSecondHalfOfEachCycle)
{
    setView (32, 32);
    setScene (ShaderProgram::tunnel, 0, { 0.6f, 0.3f, 0.1f, 1.0f });
    setParameter ("fxStrobe", 1.0f);
    setParameter ("fxStrobeRate", 5.0f);   // "1/4": one beat
    setParameter ("fxSync", 1.0f);         // "Free"
    setParameter ("fxBpm", 40.0f);         // at most 0.067 beats per frame

    for (const auto start : { 0.1, 0.6, 3.05, 3.55, -1.45 })
    {
        probe.beatPosition() = start;
        renderFrames();

        const auto position = probe.beatPosition();
        const auto phase = position - std::floor (position);
        ASSERT_GT (position, start);
        ASSERT_NE (phase < 0.5, start - std::floor (start) >= 0.5) << "the frame stayed in its half";

        const auto p = screenCentre();

        if (phase < 0.5)
            EXPECT_NEAR (p.r, 0.6f, dither + 1.0e-3f) << "beat " << position;
        else
            EXPECT_NEAR (p.r + p.g + p.b, 0.0f, 3.0f * dither) << "beat " << position;
    }
}

TEST_F (FrameLoopTest, PixelateBlocksHaveTheSizeOfTheBeatPosition)
{
    setView (64, 64);
    setScene (ShaderProgram::tunnel, 3);
    setParameter ("fxPixel", 1.0f);
    setParameter ("fxPixelRate", 5.0f);
    setParameter ("fxSync", 1.0f);
    setParameter ("fxBpm", 40.0f);
    probe.beatPosition() = 7.0;
    renderFrames();

    // Block size in picture heights at this phase, in pixels of a 64-pixel-high picture.
    const auto position = probe.beatPosition();
    const auto phase = (float) (position - std::floor (position));
    const auto blockPixels = 0.08f * std::exp (-3.5f * phase) * 64.0f;
    ASSERT_GT (blockPixels, 4.0f);

    // Along a row, the screen shows runs of one colour as long as a block, starting at the
    // centre of the picture.
    const auto screen = readScreen();
    std::vector<int> runs;
    float runColour = -1.0f;

    for (int x = 0; x < 64; ++x)
    {
        const auto r = pixelAt (screen, 64, x, 40).r;

        if (std::abs (r - runColour) > 4.0f * dither)
        {
            runs.push_back (0);
            runColour = r;
        }

        ++runs.back();
    }

    ASSERT_GE (runs.size(), 4u);

    for (size_t i = 1; i + 1 < runs.size(); ++i)
        EXPECT_NEAR ((float) runs[i], blockPixels, 1.0f) << "run " << i;

    // Each block shows the colour at its centre: a block edge lies on the picture's centre.
    int edge = 0;
    for (size_t i = 0; i < runs.size() && edge < 32; ++i)
        edge += runs[i];
    EXPECT_EQ (edge, 32);
}

TEST_F (FrameLoopTest, RgbSplitPullsRedAndBlueApartByTheSplitOfTheBeatPosition)
{
    setView (64, 64);
    setScene (ShaderProgram::tunnel, 2, {}, 32.0f);
    setParameter ("brightness", 0.5f);   // below the highlight shoulder: the channels stay linear
    setParameter ("fxSplit", 1.0f);
    setParameter ("fxSplitRate", 5.0f);
    setParameter ("fxSync", 1.0f);
    setParameter ("fxBpm", 40.0f);
    probe.beatPosition() = 2.2;
    renderFrames();

    const auto position = probe.beatPosition();
    const auto phase = (float) (position - std::floor (position));
    const auto offsetPixels = 0.035f * (0.3f + 0.7f * std::exp (-4.0f * phase)) * 64.0f;

    // The centre of each channel's line along one row (the line is at pixel centre 32.5).
    const auto screen = readScreen();
    auto centreOf = [&] (int channel)
    {
        double sum = 0.0, weighted = 0.0;

        for (int x = 0; x < 64; ++x)
        {
            const auto v = screen[(size_t) ((20 * 64 + x) * 4 + channel)];

            if (v > 0.01f)
            {
                sum += v;
                weighted += v * (x + 0.5);
            }
        }

        return (float) (weighted / sum);
    };

    EXPECT_NEAR (centreOf (1), 32.5f, 0.05f);
    EXPECT_NEAR (centreOf (0), 32.5f - offsetPixels, 0.1f) << "red is read from the right";
    EXPECT_NEAR (centreOf (2), 32.5f + offsetPixels, 0.1f) << "blue from the left";
}

//==============================================================================
TEST_F (FrameLoopTest, RecordingViewIsLetterboxedOverTheDarkColourWithoutTheModelBackground)
{
    setParameter ("scene", 1.0f);
    setView (1060, 700);

    // Outside the recording view the backdrop is drawn behind the model.
    renderFrames();
    bool backdrop = false;
    onGL ([&]
    {
        const auto scene = readTextureFloat (probe.sceneTarget().texture, 0);
        const auto corner = pixelAt (scene, probe.sceneTarget().width, 5, 5);
        backdrop = corner.r + corner.g + corner.b > 0.0f;
    });
    EXPECT_TRUE (backdrop);

    // No model: around it and where it would be, the scene is now empty.
    probe.meshVertexCount() = 0;

    const auto folder = juce::File::createTempFile ("frame-loop");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (processor.recorder.start (folder.getChildFile ("take.mov"), { 1080, 1920, 30 }));
    ASSERT_EQ (processor.recorder.getState(), RecorderState::armed);

    renderFrames();
    processor.recorder.stop();
    folder.deleteRecursively();

    EXPECT_EQ (probe.sceneTarget().width, 1080);
    EXPECT_EQ (probe.sceneTarget().height, 1920);

    onGL ([&]
    {
        // Without the backdrop the scene stays transparent.
        const auto scene = readTextureFloat (probe.sceneTarget().texture, 0);

        for (const auto v : scene)
            ASSERT_EQ (v, 0.0f);
    });

    // The picture fills 394 x 700 at (333, 0); the rest is the dark clear colour.
    const auto screen = readScreen();

    for (const auto x : { 0, 200, 332, 727, 1059 })
    {
        const auto p = pixelAt (screen, 1060, x, 350);
        EXPECT_NEAR (p.r, 0.016f, 1.0e-6f) << "x " << x;
        EXPECT_NEAR (p.g, 0.015f, 1.0e-6f) << "x " << x;
        EXPECT_NEAR (p.b, 0.02f, 1.0e-6f) << "x " << x;
    }

    // Inside, transparency shows as the checkerboard of the window's 12-pixel squares.
    for (const auto x : { 333, 340, 350, 726 })
    {
        for (const auto y : { 0, 350, 699 })
        {
            const auto p = pixelAt (screen, 1060, x, y);
            const auto odd = ((x / 12) + (y / 12)) % 2 == 1;
            EXPECT_NEAR (p.g, odd ? 0.085f : 0.050f, dither + 1.0e-6f) << x << ", " << y;
        }
    }

    // Back to idle: the render size follows the view again.
    renderFrames();
    EXPECT_EQ (probe.sceneTarget().width, 1060);
    EXPECT_EQ (probe.sceneTarget().height, 700);
}

TEST_F (FrameLoopTest, VideoFramesComeOutAsStraightAlphaArgbTopRowFirst)
{
    // The post program's third output form, drawn as the capture pass draws it, over a trail
    // whose top row holds: light without alpha, a solid colour, black, and half-transparent grey.
    setView (16, 16);
    renderFrames();   // builds the post program and the targets

    std::vector<juce::uint8> bytes (4 * 2 * 4);

    onGL ([&]
    {
        const float texels[] {
            // bottom row (vUv.y < 0.5)
            0.9f, 0.9f, 0.9f, 1.0f,   0.9f, 0.9f, 0.9f, 1.0f,   0.9f, 0.9f, 0.9f, 1.0f,   0.9f, 0.9f, 0.9f, 1.0f,
            // top row
            0.5f, 0.2f, 0.1f, 0.0f,   0.2f, 0.4f, 0.6f, 1.0f,   0.0f, 0.0f, 0.0f, 0.0f,   0.001f, 0.001f, 0.001f, 0.0f,
        };

        ByteTarget frame (4, 2);

        GLuint input = 0;
        glGenTextures (1, &input);
        glActiveTexture (GL_TEXTURE2);
        glBindTexture (GL_TEXTURE_2D, input);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA16F, 4, 2, 0, GL_RGBA, GL_FLOAT, texels);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        glBindFramebuffer (GL_FRAMEBUFFER, frame.framebuffer);
        glViewport (0, 0, 4, 2);

        const auto program = renderer->getProgram (ShaderProgram::post);
        ASSERT_NE (program, 0u);
        FrameParams params;
        params.width = 4;
        params.height = 2;
        renderer->setCommonUniforms (program, params);
        setUniformInt (program, "uTex", 2);
        setUniformFloat (program, "uGlow", 0.0f);
        setUniformFloat (program, "uHue", 0.0f);
        setUniformFloat (program, "uSat", 1.0f);
        setUniformFloat (program, "uBright", 1.0f);
        setUniformInt (program, "uOutput", 2);
        setUniformFloat (program, "uFxZoom", 1.0f);
        setUniformFloat (program, "uFxGain", 1.0f);
        glUniform4f (glGetUniformLocation (program, "uFxTint"), 1.0f, 1.0f, 1.0f, 0.0f);
        renderer->drawFullscreenTriangle();

        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glDeleteTextures (1, &input);
        glUseProgram (0);
    });

    // The first row read back is the picture's top row: A, R, G, B per pixel.
    auto expectPixel = [&] (int index, std::array<int, 4> argb, const char* what)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR ((int) bytes[(size_t) (index * 4 + i)], argb[(size_t) i], 1) << what << ", byte " << i;
    };

    expectPixel (0, { 128, 255, 102, 51 }, "light: as opaque as its brightest channel, colour divided by it");
    expectPixel (1, { 255, 51, 102, 153 }, "solid: opaque");
    expectPixel (2, { 0, 0, 0, 0 }, "black: four zero bytes");
    expectPixel (3, { 0, 0, 0, 0 }, "alpha below 0.006: four zero bytes");
    expectPixel (4, { 255, 219, 219, 219 }, "the bottom row comes second, 0.9 rounded off by the shoulder");
}

//==============================================================================
TEST_F (FrameLoopTest, EffectsClockFollowsAFakePlayHead)
{
    FakePlayHead head;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;

    auto hostReports = [&] (juce::Optional<double> bpm, juce::Optional<double> ppq, bool playing)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        head.position = info;
        processor.processBlock (buffer, midi);
    };

    setView (16, 16);
    setParameter ("fxBpm", 240.0f);
    setParameter ("fxShake", 1.0f);
    setParameter ("fxGlitch", 1.0f);

    // Playing: the host's position, carried forward by the time since it was published.
    hostReports (120.0, 10.0, true);
    renderFrames();
    EXPECT_GE (probe.beatPosition(), 10.0);
    EXPECT_LE (probe.beatPosition(), 10.5);

    // A count-in before bar 1, with Shake and Glitch hashing negative cycle indices.
    hostReports (120.0, -2.0, true);
    renderFrames();
    EXPECT_GE (probe.beatPosition(), -2.0);
    EXPECT_LE (probe.beatPosition(), -1.5);

    // Stopped: counts on at the host's tempo from where it was, not from the host's position.
    hostReports (120.0, 10.0, false);
    auto before = probe.beatPosition();
    auto age = probe.sceneAge();
    renderFrames();
    EXPECT_NEAR (probe.beatPosition() - before, (probe.sceneAge() - age) * 2.0, 1.0e-6);

    // A non-finite tempo is no tempo: the free tempo of "fxBpm" takes over, and stays finite.
    hostReports (std::numeric_limits<double>::infinity(), 10.0, true);
    before = probe.beatPosition();
    age = probe.sceneAge();
    renderFrames();
    EXPECT_TRUE (std::isfinite (probe.beatPosition()));
    EXPECT_NEAR (probe.beatPosition() - before, (probe.sceneAge() - age) * 4.0, 1.0e-6);

    // A non-finite position while playing: counts on at the host's tempo.
    hostReports (120.0, std::numeric_limits<double>::quiet_NaN(), true);
    before = probe.beatPosition();
    age = probe.sceneAge();
    renderFrames();
    EXPECT_NEAR (probe.beatPosition() - before, (probe.sceneAge() - age) * 2.0, 1.0e-6);

    // "Free" ignores the playing host.
    hostReports (120.0, 10.0, true);
    setParameter ("fxSync", 1.0f);
    before = probe.beatPosition();
    age = probe.sceneAge();
    renderFrames();
    EXPECT_NEAR (probe.beatPosition() - before, (probe.sceneAge() - age) * 4.0, 1.0e-6);
    setParameter ("fxSync", 0.0f);

    // Reports 500 ms old or older are stale: the free tempo again.
    hostReports (120.0, 10.0, true);
    juce::Thread::sleep (600);
    before = probe.beatPosition();
    age = probe.sceneAge();
    renderFrames();
    EXPECT_NEAR (probe.beatPosition() - before, (probe.sceneAge() - age) * 4.0, 1.0e-6);

    processor.setPlayHead (nullptr);
}

TEST_F (FrameLoopTest, DumpModeWithoutJobsStepsBySixtiethsIgnoresTheRecorderAndTheEffects)
{
    // Dump mode with an empty job list: live parameters, but a fixed time step, no effects and
    // a recorder that counts as idle.
    const auto folder = juce::File::createTempFile ("frame-dump");
    ASSERT_TRUE (folder.createDirectory());
    probe.enableDump (folder);
    probe.dumpJobs().clear();

    setView (32, 32);
    setParameter ("speed", 1.5f);
    setScene (ShaderProgram::tunnel, 0, { 0.6f, 0.3f, 0.1f, 1.0f });
    setParameter ("fxStrobe", 1.0f);
    setParameter ("fxStrobeRate", 5.0f);
    setParameter ("fxPixel", 1.0f);
    ASSERT_TRUE (processor.recorder.start (folder.getChildFile ("take.mov"), { 1080, 1920, 30 }));

    for (int frame = 0; frame < 4; ++frame)
    {
        probe.beatPosition() = 0.7;   // the strobe's dark half, were it on
        const auto time = probe.animationTime();
        renderFrames();

        EXPECT_FLOAT_EQ (probe.animationTime() - time, 1.5f / 60.0f) << "frame " << frame;
        EXPECT_EQ (probe.sceneTarget().width, 32) << "the recorder counts as idle";
        EXPECT_NEAR (screenCentre().r, 0.6f, dither + 1.0e-3f) << "no effect is drawn";
    }

    processor.recorder.stop();
    folder.deleteRecursively();
}
