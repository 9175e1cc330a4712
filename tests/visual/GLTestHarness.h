#pragma once

#include <gtest/gtest.h>
#include <juce_opengl/juce_opengl.h>

#include "core/DriftglowProcessor.h"
#include "visual/ShaderProgram.h"
#include "visual/VisualRenderer.h"
#include "visual/VisualView.h"
#include "visual/shaders/EmbeddedShaderFile.h"

#include <functional>
#include <memory>
#include <vector>

// Real-OpenGL test support. Test programs that use it link `driftglow_gl_harness` and are
// added with `driftglow_add_test (... WINDOW)`, so that they run as a JUCE application (needed
// for windows on a bare X server); CI runs them under xvfb-run on Mesa's software renderer.

// A small window whose OpenGL 3.2 core context runs test code on its GL thread. One context
// serves the whole test program: it is made by the first test that asks for it and closed
// after the last test.
class GLTestContext
{
public:
    static GLTestContext& get();

    // Runs `fn` on the GL thread with the context current and waits for it, keeping the
    // message loop running meanwhile. A GL error left behind by `fn` fails the calling test.
    // A context that does not answer within `timeoutMs` ends the program (the work still
    // queued may refer to the caller's stack).
    void run (std::function<void()> fn, int timeoutMs = 60000);

    // Closes the window and its context (after the last test).
    static void shutdown();

    ~GLTestContext();

private:
    GLTestContext();

    struct Window;
    std::unique_ptr<Window> window;
    juce::OpenGLContext context;
};

// Shorthand: run on the shared test context's GL thread.
inline void onGL (std::function<void()> fn) { GLTestContext::get().run (std::move (fn)); }

// Runs `fn` on the GL thread of any attached context and waits for it, as GLTestContext::run
// does. A context that does not answer within `timeoutMs` ends the program.
void runOnGLThread (juce::OpenGLContext& context, std::function<void()> fn, int timeoutMs = 60000);

// Keeps the message loop running until `condition` holds or `timeoutMs` passes; returns
// whether it holds.
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

// An RGBA 32-bit float framebuffer for reading shader results back exactly. GL thread only.
struct FloatTarget
{
    FloatTarget (int width, int height);
    ~FloatTarget();

    // Binds the framebuffer and sets the viewport to the whole target.
    void bind() const;
    // Every pixel, four floats each, bottom row first (OpenGL's order).
    std::vector<float> read() const;

    int width, height;
    GLuint framebuffer = 0, texture = 0;

    JUCE_DECLARE_NON_COPYABLE (FloatTarget)
};

// An RGBA8 framebuffer, as a window's: the host framebuffer of whole frames, and views too
// large to read back as floats. GL thread only.
struct ByteTarget
{
    ByteTarget (int width, int height);
    ~ByteTarget();

    int width, height;
    GLuint framebuffer = 0, texture = 0;

    JUCE_DECLARE_NON_COPYABLE (ByteTarget)
};

// One pixel of a float read-back.
struct Rgba
{
    float r, g, b, a;
};

// The pixel in column x of row y of a float read-back `width` pixels wide (rows in the order
// they were read).
Rgba pixelAt (const std::vector<float>& pixels, int width, int x, int y);

// Whether every float of a read-back is finite.
bool allFinite (const std::vector<float>& pixels);

// The four floats of each pixel of a texture level, bottom row first. GL thread only.
std::vector<float> readTextureFloat (GLuint texture, int level);
// The bytes of each pixel of a texture level as R, G, B, A, bottom row first. GL thread only.
std::vector<juce::uint8> readTextureRGBA8 (GLuint texture, int level);
// Size of one level of a texture; 0 x 0 for a level that does not exist. GL thread only.
juce::Point<int> textureLevelSize (GLuint texture, int level);
// One integer parameter of a texture (its filters, wraps) and of one of its levels (its
// internal format). GL thread only.
GLint textureParameter (GLuint texture, GLenum name);
GLint textureLevelParameter (GLuint texture, int level, GLenum name);

// Links the full-screen vertex shader with the prelude and `body` (a fragment body that starts
// with a line feed, as the program's own bodies do). Fails the test and returns 0 when the
// program does not build. GL thread only.
GLuint linkScreenProgram (const juce::String& body);

// GLSL files of tests/visual/shaders (test-only bodies), compiled into the test program.
extern const EmbeddedShaderFile testShaderFiles[];
juce::String testShader (const char* fileName);

// A renderer as the editor runs it: its view in a window on the screen, its own context
// attached and drawing continuously. Tests reach its GL thread with runOnGLThread on
// probe.context().
struct LiveRenderer
{
    explicit LiveRenderer (int width = 96, int height = 64);
    ~LiveRenderer();

    DriftglowProcessor processor;
    VisualView view;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<VisualRenderer> renderer;
};

// Reaches the renderer's private state for tests.
struct VisualRendererProbe
{
    explicit VisualRendererProbe (VisualRenderer& r) : renderer (r) {}

    ProgramSlot& slot (ShaderProgram id) { return renderer.programs[(size_t) static_cast<int> (id)]; }
    ProgramSources& sources (ShaderProgram id) { return renderer.programSources[(size_t) static_cast<int> (id)]; }
    RenderTarget& sceneTarget() { return renderer.sceneTarget; }
    RenderTarget& trailTarget (int index) { return renderer.trailTargets[(size_t) index]; }
    int& trailIndex() { return renderer.trailIndex; }
    GLuint fullscreenVao() const { return renderer.fullscreenVao; }
    GLuint audioTexture() const { return renderer.audioTexture; }
    GLuint imageTexture() const { return renderer.imageTexture; }
    float imageAspect() const { return renderer.imageAspect; }
    int& lastImageVersion() { return renderer.lastImageVersion; }
    int& lastModelVersion() { return renderer.lastModelVersion; }
    float& animationTime() { return renderer.animationTime; }
    float& sceneAge() { return renderer.sceneAge; }
    float& spinAngle() { return renderer.spinAngle; }
    int& meshVertexCount() { return renderer.meshVertexCount; }
    int& pendingFrameIndex() { return renderer.pendingFrameIndex; }
    int& pointCount() { return renderer.pointCount; }
    juce::OpenGLContext& context() { return renderer.context; }

    // The frame loop's clocks and the effects clock.
    double& beatPosition() { return renderer.beatPosition; }
    double& lastFrameSeconds() { return renderer.lastFrameSeconds; }
    int lastScene() const { return renderer.lastScene; }
    int lastMode() const { return renderer.lastMode; }

    // Turns dump mode on with this folder, as the dump settings would.
    void enableDump (const juce::File& folder)
    {
        renderer.dumpFolder = folder;
        renderer.dumpMode = true;
    }

    void reportBuildFailure (ShaderProgram id, const juce::String& log) { renderer.reportBuildFailure (id, log); }

    std::vector<DumpJob>& dumpJobs() { return renderer.dumpJobs; }
    int& dumpJobIndex() { return renderer.dumpJobIndex; }
    bool dumpMode() const { return renderer.dumpMode; }

    // The dump settings from the environment, as the constructor reads them.
    void readDumpSettings() { renderer.readDumpSettings(); }
    // The hold on frames while the dump's model loads, and its cap for the whole dump.
    bool dumpHolding() const { return renderer.dumpHolding; }
    double& dumpModelWaitCapMs() { return renderer.dumpModelWaitCapMs; }
    // What the finished dump hands its exit status to, on the message thread.
    std::function<void (int)>& dumpQuit() { return renderer.dumpQuit; }

    VisualRenderer& renderer;
};

// A processor and a renderer whose GPU side lives on the shared test context: the fixture
// runs the renderer's context callbacks there (created before each test, closed after it), so
// tests drive the GL-thread operations step by step. The renderer's own view is never shown,
// so its own context never starts.
class RendererTest : public ::testing::Test
{
protected:
    RendererTest();
    void SetUp() override;
    void TearDown() override;

    // Closes and re-creates the renderer's GPU side, as a new OpenGL context would.
    void recreateContext();

    DriftglowProcessor processor;
    VisualView view;
    std::unique_ptr<VisualRenderer> renderer;
    VisualRendererProbe probe;
};

// What a screen-space program sees at one moment: the frame's values, the two clocks and the
// two rows of the audio texture.
struct ProgramMoment
{
    FrameParams frame;
    float time = 7.3f;
    float sceneAge = 2.0f;
    std::vector<float> spectrum = std::vector<float> (512, 0.0f);
    std::vector<float> waveform = std::vector<float> (512, 0.0f);
};

// Draws program `id` as the frame's scene pass does (the audio rows on unit 0, `previousTrail`
// on unit 1, the picture on unit 2, the prelude's uniforms and the picture's) into a float
// target of `width` x `height` and reads it back, bottom row first. Message thread: runs on
// the shared context's GL thread.
std::vector<float> drawScreenProgram (VisualRenderer& renderer, ShaderProgram id, const ProgramMoment& moment,
                                      GLuint previousTrail, int width, int height);

// The whole frame (renderOpenGL) drawing into a host framebuffer of the test's. The picture
// and two scene slots ("Image", "Neon Tunnel", "Ink Flow") draw the test scene of known
// content (tests/visual/shaders/known-scene.frag.glsl); the look starts plain: scene "Neon
// Tunnel" and no glow, whose bloom would mix neighbouring pixels in.
class FrameTest : public RendererTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    void setParameter (const char* id, float value);

    // The test scene's content for the program of `id` (built here if need be): one of its
    // patterns, or `colour` on the pixels of `square` (pattern 4; counted from the bottom left
    // of the render target, so its y is its lowest row).
    void setScene (ShaderProgram id, int pattern, Rgba colour = { 0, 0, 0, 0 }, float column = 0.0f);
    void setSceneSquare (ShaderProgram id, Rgba colour, juce::Rectangle<int> square);

    // The view's size; the screen the frames draw on has it too.
    void setView (int width, int height);

    void renderFrames (int count = 1);

    // The screen, bottom row first.
    std::vector<float> readScreen();
    // The trail written by the last frame (the previous trail of the next one), bottom row first.
    std::vector<float> readTrail();
    Rgba screenCentre();

    // The last frame drawn once more by its post program as a video frame for the recorder
    // (uOutput 2: top row first, alpha then straight red, green and blue, no dither), at the
    // render size, as the capture step draws it, with every other uniform as the frame left it.
    std::vector<float> readVideoFrame();

    std::unique_ptr<FloatTarget> host;
};
