/*
 * Runs OpenGL work for gtest tests on the GL thread of a JUCE context while the test thread pumps
 * the message loop. A hidden window holds one shared context: GLTestContext::get creates it on
 * first use, and a global test environment destroys it after the last test. runOnGLThread queues a
 * job, waits for it or aborts on timeout, and then checks the GL error the job left. FloatTarget
 * and ByteTarget wrap texture-backed framebuffers, and free helpers read textures back as float or
 * byte arrays. RendererTest and FrameTest take a VisualRenderer through context creation, frames
 * and teardown, with a known test shader in place of the scene shaders so pixels can be checked.
 */
#include "GLTestHarness.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <link.h>

using namespace juce::gl;

//==============================================================================
struct GLTestContext::Window : public juce::DocumentWindow
{
    // The title bar is non-native and zero high, so the 64x64 surface fills the whole window;
    // resizing to the content makes the window match that size.
    Window() : juce::DocumentWindow ("GL tests", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        surface.setSize (64, 64);
        setContentNonOwned (&surface, true);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }

    // The surface is a member and is set as non-owned content, so the DocumentWindow never deletes
    // it; the context attaches here.
    juce::Component surface;
};

namespace
{
// The one shared context lives in this function-local static; get fills it and shutdown resets it.
std::unique_ptr<GLTestContext>& sharedContext()
{
    static std::unique_ptr<GLTestContext> instance;
    return instance;
}

// Closes the shared context after the last test, while the application is still running.
struct SharedContextEnvironment : public ::testing::Environment
{
    // Runs after every test has finished, so the context is not destroyed from static destructors
    // after the application has stopped.
    void TearDown() override { GLTestContext::shutdown(); }
};

// gtest takes ownership of the environment, and registering it at static initialisation needs no
// call from main.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new SharedContextEnvironment());
} // namespace

GLTestContext::GLTestContext()
    : window (std::make_unique<Window>())
{
    // Painting and continuous repainting are off: the context is used to run queued jobs, not to
    // draw the window.
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (false);
    context.attachTo (window->surface);
}

GLTestContext::~GLTestContext()
{
    // Detaches first because the context is attached to window->surface, which the window reset
    // destroys.
    context.detach();
    window.reset();
}

namespace
{
// Keeps every shared library loaded so far (the OpenGL driver among them) mapped until the
// process ends. The driver is loaded with the first context and unloaded when the last one
// goes; memory its globals still point to would then look leaked to LeakSanitizer, which
// checks after the unload.
void pinLoadedLibraries()
{
    // Names are collected in one pass and only reopened after dl_iterate_phdr returns.
    std::vector<std::string> paths;

    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
    {
        // The main executable reports an empty name and is skipped; returning 0 keeps the
        // iteration going.
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0)
            static_cast<std::vector<std::string>*> (data)->push_back (info->dlpi_name);

        return 0;
    }, &paths);

    // RTLD_NOLOAD only takes a handle to an already loaded library, and RTLD_NODELETE keeps it
    // mapped after its last dlclose.
    for (auto& path : paths)
        dlopen (path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
} // namespace

GLTestContext& GLTestContext::get()
{
    auto& instance = sharedContext();

    // On first use an empty job is run and waited for, so the GL thread is up and the driver is
    // loaded before the libraries are pinned.
    if (instance == nullptr)
    {
        instance.reset (new GLTestContext());
        instance->run ([] {});
        pinLoadedLibraries();
    }

    return *instance;
}

void GLTestContext::shutdown()
{
    sharedContext().reset();
}

void GLTestContext::run (std::function<void()> fn, int timeoutMs)
{
    runOnGLThread (context, std::move (fn), timeoutMs);
}

void runOnGLThread (juce::OpenGLContext& context, std::function<void()> fn, int timeoutMs)
{
    // The job is shared with the queued lambda so it stays alive for whichever side finishes last;
    // done is atomic because the GL thread writes it and the test thread reads it.
    struct Job
    {
        std::function<void()> fn;
        GLenum error = GL_NO_ERROR;
        std::atomic<bool> done { false };
    };

    auto job = std::make_shared<Job>();
    job->fn = std::move (fn);

    // The job is queued without blocking; the wait happens in pumpMessagesUntil, which keeps the
    // message loop running in the meantime.
    context.executeOnGLThread ([job] (juce::OpenGLContext&)
    {
        // glGetError returns one flag per call, so it is drained until clear and job->error
        // reflects only fn.
        while (glGetError() != GL_NO_ERROR) {}  // not ours
        job->fn();
        job->error = glGetError();
        job->done.store (true);
    }, false);

    // A timeout ends the whole process instead of failing one test.
    if (! pumpMessagesUntil ([&job] { return job->done.load(); }, timeoutMs))
    {
        std::fprintf (stderr, "The OpenGL context did not run the work within %d ms.\n", timeoutMs);
        std::abort();
    }

    EXPECT_EQ (job->error, (GLenum) GL_NO_ERROR) << "GL error left behind by the test's GL work";
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // With a counter of 1000.0 and a timeout of 500, the deadline is 1500; the condition is tested
    // before the deadline, so one already true returns true even with a timeout of 0.
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        // Each pass dispatches messages for up to 2 ms and then rechecks the condition.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

//==============================================================================
FloatTarget::FloatTarget (int w, int h) : width (w), height (h)
{
    // RGBA32F keeps values outside 0..1 and non-finite ones, which allFinite can then detect.
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    // Nearest filters replace the mipmapped default minification filter, so the texture can be
    // sampled without mipmaps.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenFramebuffers (1, &framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Leaves the texture and the framebuffer bound, which callers must allow for.
    EXPECT_EQ (glCheckFramebufferStatus (GL_FRAMEBUFFER), (GLenum) GL_FRAMEBUFFER_COMPLETE);
}

FloatTarget::~FloatTarget()
{
    glDeleteFramebuffers (1, &framebuffer);
    glDeleteTextures (1, &texture);
}

void FloatTarget::bind() const
{
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glViewport (0, 0, width, height);
}

std::vector<float> FloatTarget::read() const
{
    // Four floats per pixel; each row of width*16 bytes is a multiple of 4, so pack alignment 4
    // adds no padding.
    std::vector<float> pixels ((size_t) (width * height * 4), 0.0f);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glReadPixels (0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    // Only the read binding is reset; the draw framebuffer binding is left unchanged.
    glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

ByteTarget::ByteTarget (int w, int h) : width (w), height (h)
{
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    // Same as FloatTarget but with 8-bit storage and no completeness check; it also leaves its
    // framebuffer bound.
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers (1, &framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

ByteTarget::~ByteTarget()
{
    glDeleteFramebuffers (1, &framebuffer);
    glDeleteTextures (1, &texture);
}

juce::Point<int> textureLevelSize (GLuint texture, int level)
{
    // A 256x128 texture gives 64x32 at level 2.
    return { textureLevelParameter (texture, level, GL_TEXTURE_WIDTH),
             textureLevelParameter (texture, level, GL_TEXTURE_HEIGHT) };
}

GLint textureParameter (GLuint texture, GLenum name)
{
    GLint value = 0;
    // Rebinds GL_TEXTURE_2D on the active unit as a side effect; textureLevelParameter does the
    // same.
    glBindTexture (GL_TEXTURE_2D, texture);
    glGetTexParameteriv (GL_TEXTURE_2D, name, &value);
    return value;
}

GLint textureLevelParameter (GLuint texture, int level, GLenum name)
{
    GLint value = 0;
    glBindTexture (GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv (GL_TEXTURE_2D, level, name, &value);
    return value;
}

std::vector<float> readTextureFloat (GLuint texture, int level)
{
    const auto size = textureLevelSize (texture, level);
    // The buffer is sized from the level, so level 1 of 64x64 gives 32*32*4 floats.
    std::vector<float> pixels ((size_t) (size.x * size.y * 4), 0.0f);
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_PACK_ALIGNMENT, 4);
    glGetTexImage (GL_TEXTURE_2D, level, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
}

std::vector<juce::uint8> readTextureRGBA8 (GLuint texture, int level)
{
    const auto size = textureLevelSize (texture, level);
    std::vector<juce::uint8> pixels ((size_t) (size.x * size.y * 4), 0);
    glBindTexture (GL_TEXTURE_2D, texture);
    // Alignment 1 reads byte rows with no padding.
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glGetTexImage (GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

GLuint linkScreenProgram (const juce::String& body)
{
    GLuint program = 0;
    juce::String log;

    // The prelude goes in front of the fragment body; a build failure is reported as a non-fatal
    // test failure.
    if (! linkProgram ({ getFullscreenVertexShader(), getShaderPrelude() + body }, program, log))
        ADD_FAILURE() << "test program did not build: " << log;

    return program;
}

juce::String testShader (const char* fileName)
{
    const auto text = findEmbeddedShader (testShaderFiles, fileName);
    // An empty text counts as a missing shader.
    EXPECT_TRUE (text.isNotEmpty()) << "no test shader " << fileName;
    return text;
}

//==============================================================================
LiveRenderer::LiveRenderer (int width, int height)
{
    GLTestContext::get();  // loads and pins the driver first (see pinLoadedLibraries)

    view.setSize (width, height);
    window = std::make_unique<juce::DocumentWindow> ("Renderer", juce::Colours::black, 0, true);
    window->setUsingNativeTitleBar (false);
    window->setTitleBarHeight (0);
    window->setContentNonOwned (&view, true);
    // x = 80 places it just right of the 64-pixel harness window at the origin.
    window->setTopLeftPosition (80, 0);
    window->setVisible (true);
    renderer = std::make_unique<VisualRenderer> (processor, view);
    renderer->setViewSize (width, height);
}

LiveRenderer::~LiveRenderer()
{
    // The renderer is destroyed before the window because it was built around view, which the
    // window shows.
    renderer.reset();
    window.reset();
}

//==============================================================================
RendererTest::RendererTest()
    : renderer (std::make_unique<VisualRenderer> (processor, view)),
      probe (*renderer)
{
}

void RendererTest::SetUp()
{
    // Each test runs between the renderer's context-created and context-closing callbacks, both
    // called on the GL thread.
    onGL ([this] { renderer->newOpenGLContextCreated(); });
}

void RendererTest::TearDown()
{
    onGL ([this] { renderer->openGLContextClosing(); });
}

void RendererTest::recreateContext()
{
    // Closing and recreating happen in one job, as a context loss and restore would.
    onGL ([this]
    {
        renderer->openGLContextClosing();
        renderer->newOpenGLContextCreated();
    });
}

//==============================================================================
Rgba pixelAt (const std::vector<float>& pixels, int width, int x, int y)
{
    // With width 4, pixel (1, 2) starts at float (2*4+1)*4 = 36.
    const auto i = ((size_t) y * (size_t) width + (size_t) x) * 4;
    return { pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3] };
}

bool allFinite (const std::vector<float>& pixels)
{
    return std::all_of (pixels.begin(), pixels.end(), [] (float v) { return std::isfinite (v); });
}

std::vector<float> drawScreenProgram (VisualRenderer& renderer, ShaderProgram id, const ProgramMoment& moment,
                                      GLuint previousTrail, int width, int height)
{
    VisualRendererProbe probe (renderer);
    std::vector<float> pixels;

    onGL ([&]
    {
        FloatTarget target (width, height);  // made first: making it binds its texture

        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, probe.audioTexture());
        glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
        // Row 0 of the audio texture gets the spectrum and row 1 the waveform, 512 floats each.
        glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, 512, 1, GL_RED, GL_FLOAT, moment.spectrum.data());
        glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 1, 512, 1, GL_RED, GL_FLOAT, moment.waveform.data());
        // Units: 0 audio, 1 previous trail, 2 image; unit 0 is left active.
        glActiveTexture (GL_TEXTURE1);
        glBindTexture (GL_TEXTURE_2D, previousTrail);
        glActiveTexture (GL_TEXTURE2);
        glBindTexture (GL_TEXTURE_2D, probe.imageTexture());
        glActiveTexture (GL_TEXTURE0);

        probe.animationTime() = moment.time;
        probe.sceneAge() = moment.sceneAge;

        // The frame is copied and given the target's size so the uniforms match what is drawn.
        auto frame = moment.frame;
        frame.width = width;
        frame.height = height;

        target.bind();
        const auto program = renderer.getProgram (id);
        // A failed ASSERT returns only from this lambda, so pixels stays empty.
        ASSERT_NE (program, 0u) << programName (id) << ": " << renderer.getErrorText();
        renderer.setCommonUniforms (program, frame);
        setUniformInt (program, "uImage", 2);
        setUniformFloat (program, "uImageAspect", probe.imageAspect());
        setUniformInt (program, "uFit", frame.imageFit);
        renderer.drawFullscreenTriangle();
        pixels = target.read();

        // Bindings are reset so later GL work starts from no program, VAO or framebuffer.
        glUseProgram (0);
        glBindVertexArray (0);
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });

    return pixels;
}

//==============================================================================
void FrameTest::SetUp()
{
    // The sources are replaced before RendererTest::SetUp calls the context-created callback, so
    // they are in place when it runs.
    for (auto id : { ShaderProgram::image, ShaderProgram::tunnel, ShaderProgram::ink })
        probe.sources (id).fragment = getShaderPrelude() + testShader ("known-scene.frag.glsl");

    RendererTest::SetUp();

    setParameter ("glow", 0.0f);
    setParameter ("scene", 2.0f);
}

void FrameTest::TearDown()
{
    // host owns GL objects, so it is freed on the GL thread before the context-closing callback.
    onGL ([this] { host.reset(); });
    RendererTest::TearDown();
}

void FrameTest::setParameter (const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    // Values are given in plain units and converted to the 0..1 range the host call expects.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void FrameTest::setScene (ShaderProgram id, int pattern, Rgba colour, float column)
{
    onGL ([&]
    {
        const auto program = renderer->getProgram (id);
        ASSERT_NE (program, 0u);
        // Pattern, colour and column go to the uniforms uTestPattern, uTestColour and uTestColumn;
        // the program is unbound afterwards.
        glUniform1i (glGetUniformLocation (program, "uTestPattern"), pattern);
        glUniform4f (glGetUniformLocation (program, "uTestColour"), colour.r, colour.g, colour.b, colour.a);
        glUniform1f (glGetUniformLocation (program, "uTestColumn"), column);
        glUseProgram (0);
    });
}

void FrameTest::setSceneSquare (ShaderProgram id, Rgba colour, juce::Rectangle<int> square)
{
    // Pattern 4 reads uTestRect as left, top, right, bottom: a 5x5 square at (10, 20) gives (10,
    // 20, 15, 25).
    setScene (id, 4, colour);

    onGL ([&]
    {
        const auto program = renderer->getProgram (id);
        glUniform4f (glGetUniformLocation (program, "uTestRect"), (float) square.getX(), (float) square.getY(),
                     (float) square.getRight(), (float) square.getBottom());
        glUseProgram (0);
    });
}

void FrameTest::setView (int width, int height)
{
    renderer->setViewSize (width, height);
    // jmax keeps the target at least 1x1, so setView (0, 300) makes a 1x300 host.
    onGL ([&] { host = std::make_unique<FloatTarget> (juce::jmax (width, 1), juce::jmax (height, 1)); });
}

void FrameTest::renderFrames (int count)
{
    onGL ([&]
    {
        for (int i = 0; i < count; ++i)
        {
            // The host framebuffer is bound before each frame, so every renderOpenGL call starts
            // with it bound instead of the window's framebuffer.
            glBindFramebuffer (GL_FRAMEBUFFER, host->framebuffer);
            renderer->renderOpenGL();
        }
    });
}

std::vector<float> FrameTest::readScreen()
{
    std::vector<float> pixels;
    onGL ([&] { pixels = host->read(); });
    return pixels;
}

std::vector<float> FrameTest::readTrail()
{
    std::vector<float> pixels;
    // Reads level 0 of the trail at the probe's current trail index.
    onGL ([&] { pixels = readTextureFloat (probe.trailTarget (probe.trailIndex()).texture, 0); });
    return pixels;
}

Rgba FrameTest::screenCentre()
{
    // A 101x51 host is sampled at (50, 25).
    return pixelAt (readScreen(), host->width, host->width / 2, host->height / 2);
}

std::vector<float> FrameTest::readVideoFrame()
{
    std::vector<float> pixels;

    onGL ([&]
    {
        const auto program = probe.slot (ShaderProgram::post).program;
        ASSERT_NE (program, 0u);

        FloatTarget frame (probe.sceneTarget().width, probe.sceneTarget().height);  // made first: it binds its texture
        frame.bind();

        // The trail the last frame wrote: its flip made it the previous trail.
        glActiveTexture (GL_TEXTURE2);
        glBindTexture (GL_TEXTURE_2D, probe.trailTarget (probe.trailIndex()).texture);
        glUseProgram (program);
        // uOutput samples unit 2, where the trail was just bound.
        setUniformInt (program, "uOutput", 2);
        renderer->drawFullscreenTriangle();
        pixels = frame.read();

        glUseProgram (0);
        glBindVertexArray (0);
        // Unit 0 is made active again, as the other helpers leave it.
        glActiveTexture (GL_TEXTURE0);
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });

    return pixels;
}
