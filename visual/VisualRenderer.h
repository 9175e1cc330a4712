#pragma once

#include <juce_opengl/juce_opengl.h>

#include "core/AudioRing.h"
#include "recorder/RecorderState.h"
#include "visual/AudioAnalyser.h"
#include "visual/DumpJobs.h"
#include "visual/EffectsClock.h"
#include "visual/FrameParams.h"
#include "visual/RenderSize.h"
#include "visual/RenderTarget.h"
#include "visual/ShaderProgram.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class DriftglowProcessor;
class VisualView;
struct MeshData;

// The visual engine's centre: owns the OpenGL context that draws into the editor's view and
// renders one picture per repaint of it. Constructed and destroyed on the message thread; the
// context callbacks and everything marked "GL thread" run on the context's thread with the
// context current. GPU objects belong to one context: its creation forgets them and its
// closing deletes them, and the next frame makes them again.
class VisualRenderer : public juce::OpenGLRenderer
{
public:
    VisualRenderer (DriftglowProcessor& processor, VisualView& view);
    ~VisualRenderer() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // Message thread: the view's size in logical pixels, published by the editor's layout.
    void setViewSize (int width, int height);
    // Any thread: the smoothed frame rate; 0 before the first drawn frame.
    float getFps() const;
    // Any thread: the text of the most recent shader build failure, empty if none.
    juce::String getErrorText() const;

    // GL thread. Builds the program on first use (only once per context, even when the build
    // fails), makes it current (0 included) and returns it; 0 means the pass is skipped.
    GLuint& getProgram (ShaderProgram id);
    // GL thread. Builds the program from its sources without touching its slot; a failure is
    // reported like any other build failure.
    bool buildProgram (ShaderProgram id, GLuint& program);
    // GL thread. Sets the prelude's uniforms on the current program; nothing for program 0.
    void setCommonUniforms (GLuint program, const FrameParams& frame);
    // GL thread. Draws the full-screen triangle with the attribute-less vertex array.
    void drawFullscreenTriangle();

    // GL thread. Makes the scene and trail targets at this size unless they already have it.
    void ensureRenderTargets (int width, int height);
    // GL thread. Clears both trail targets, where they exist, to transparent black.
    void clearTrails();
    // GL thread. Uploads the picture (software ARGB) as a mipmapped texture, top row first,
    // and records its aspect ratio. Any other image leaves the texture as it was.
    void uploadImage (const juce::Image& image);

    // GL thread, once per frame: takes over the picture and the mesh of `sources` (the
    // processor), each only when its version counter differs from the one taken over last.
    // `sources` offers `imageVersion` and `modelVersion` (atomic ints that only grow, bumped
    // after a change is published under the sources' lock), `getImage()` and `getMesh()`
    // (copies taken under that lock, the mesh as a pointer that may be null). The counters are
    // read without the lock and the uploads run after it is released. A new picture restarts
    // the scene age, also when it cannot be uploaded; `uploadMesh` receives a non-null mesh.
    template <typename Sources, typename UploadMesh>
    void syncSourcesFrom (Sources& sources, UploadMesh&& uploadMesh)
    {
        const int imageVersion = sources.imageVersion.load();

        if (imageVersion != lastImageVersion)
        {
            lastImageVersion = imageVersion;
            uploadImage (sources.getImage());  // the copy goes right after the upload
            sceneAge = 0.0f;
        }

        const int modelVersion = sources.modelVersion.load();

        if (modelVersion != lastModelVersion)
        {
            lastModelVersion = modelVersion;

            if (auto mesh = sources.getMesh())
                uploadMesh (*mesh);
        }
    }

    // GL thread, once per frame: takes over the processor's picture and mesh (see above).
    void syncSources();
    // GL thread. Uploads a model's triangles and its surface points for "Dust".
    void uploadMesh (const MeshData& mesh);
    // GL thread. The model pass into the bound scene target; nothing without a model.
    void drawModel (const FrameParams& frame);

    // GL thread, once per frame before the passes: advances the effects clock and fills the
    // effect values of `frame`.
    void computeFx (FrameParams& frame, float dt);
    // Where effect `index` stands in its cycle at the current beat position: the phase in
    // 0..1 and the cycle index.
    FxPhase fxPhase (int index) const;

    // GL thread. The recorder's capture target and pixel-pack buffer at this size.
    void ensureCaptureTargets (int width, int height);
    // GL thread. Deletes the capture target and buffer and drops a waiting read-back.
    void deleteCaptureTargets();
    // GL thread. Hands the read-back started one frame earlier to the recorder.
    void finishFrameReadback();
    // GL thread, after the post pass while recording: hands over the previous read-back and,
    // when a video frame is due, draws it into the capture target and starts its read-back.
    void captureRecorderFrame (const FrameParams& frame, GLuint hostFramebuffer);

    // GL thread, end of every frame in dump mode: saves the current job's still when due.
    void stepDump (int width, int height, GLuint framebuffer);
    // GL thread. Appends dt's worth of the built-in test signal to the test ring.
    void writeTestSignal (float dt);
    // GL thread. Reads the framebuffer and writes it as an RGB PNG at most 720 pixels wide;
    // false when the file could not be opened or written whole.
    bool saveFramebufferPng (const juce::File& file, int width, int height, GLuint framebuffer);
    // GL thread, end of every frame: the one screenshot, once a recording is past 2 seconds.
    void stepScreenshot (int width, int height, GLuint framebuffer, RecorderState state);

private:
    friend struct VisualRendererProbe;

    // Records a failed build as the error text (and, in dump mode, in "shader_errors.txt").
    void reportBuildFailure (ShaderProgram id, const juce::String& log);

    // Message thread, from the constructor: the dump and screenshot settings of the
    // environment, the dump job list and, in dump mode, the dump's model and picture.
    void readDumpSettings();
    // Whether a dump job is being drawn (dump mode on and jobs left).
    bool hasCurrentDumpJob() const;
    // In a frame of a dump job: the job's scene and mode and the fixed look replace the
    // parameters, and the speed, sensitivity and smoothing the frame uses.
    void applyCurrentDumpLook (FrameParams& frame, float& speed, float& sensitivity, float& smoothing) const;
    // The current dump job's effect, or -1 when it shows none (or there is no current job).
    int getDumpEffect() const;

    // The recorder's state and recording size, as the frame reads them once at its start.
    RecorderState readRecorderState() const;
    PixelSize readRecordingSize() const;

    // The steps of a frame, in the order renderOpenGL takes them.
    float stepFrameTime();
    FrameParams snapshotParameters (PixelSize renderSize, float& speed, float& sensitivity, float& smoothing) const;
    void analyseAudio (FrameParams& frame, float dt, float sensitivity, float smoothing);
    void advanceClocks (float dt, float speed);
    void restartOnSceneChange (const FrameParams& frame);
    void uploadAudioTexture();
    void bindPassInputs();
    void drawScenePass (const FrameParams& frame, bool recordingView);
    void drawAccumulatePass (const FrameParams& frame);
    GLuint drawPostPass (const FrameParams& frame, PixelSize physical, GLuint hostFramebuffer, bool recordingView);
    void setPostUniforms (GLuint program, const FrameParams& frame, int output);
    void flipTrails();

    static constexpr int numLookParameters = 20;
    static constexpr int numEffects = 10;

    // Positions in parameterValues.
    enum LookParameter
    {
        lookScene = 0, lookImageMode, lookModelMode, lookImageFit, lookSensitivity, lookSmoothing,
        lookAmount, lookSpeed, lookZoom, lookTrails, lookGlow, lookHue, lookSaturation,
        lookBrightness, lookTurn, lookTilt, lookSpin, lookFxSync, lookFxBpm, lookFxColorMode
    };

    // The raw value of a look parameter.
    float look (LookParameter p) const { return parameterValues[(size_t) p]->load(); }

    DriftglowProcessor& processor;
    VisualView& view;
    juce::OpenGLContext context;

    std::array<std::atomic<float>*, numLookParameters> parameterValues {};
    std::array<std::atomic<float>*, numEffects> fxAmountValues {};
    std::array<std::atomic<float>*, numEffects> fxRateValues {};

    double beatPosition = 0.0;

    std::atomic<int> viewWidth { 0 }, viewHeight { 0 };
    std::atomic<float> publishedFps { 0.0f };

    AudioAnalyser analyser;

    std::array<ProgramSlot, numShaderPrograms> programs {};
    // The texts each program is built from, taken from the embedded GLSL at construction.
    std::array<ProgramSources, numShaderPrograms> programSources;

    RenderTarget sceneTarget;
    std::array<RenderTarget, 2> trailTargets;
    int trailIndex = 0;

    GLuint fullscreenVao = 0;
    GLuint audioTexture = 0;
    GLuint imageTexture = 0;
    GLuint meshVao = 0, meshVbo = 0;
    GLuint pointVao = 0, pointVbo = 0;
    int meshVertexCount = 0;
    int pointCount = 0;
    float imageAspect = 1.0f;

    GLuint captureFramebuffer = 0, captureTexture = 0, captureBuffer = 0;
    int captureWidth = 0, captureHeight = 0;
    int pendingFrameIndex = -1;

    int lastImageVersion = -1, lastModelVersion = -1;
    int lastScene = -1, lastMode = -1;
    double lastFrameSeconds = 0.0;
    float animationTime = 0.0f;
    float sceneAge = 0.0f;
    float spinAngle = 0.0f;
    float fps = 60.0f;

    juce::CriticalSection errorLock;
    juce::String errorText;

    juce::File dumpFolder, shotFile;
    std::vector<DumpJob> dumpJobs;
    int dumpJobIndex = 0, dumpFrameCount = 0;
    bool dumpMode = false;
    AudioRing testRing;
    double testTime = 0.0;
    std::uint64_t testNoiseState = 1234;

    // Dump mode's own bookkeeping: what keeps a dump from finishing cleanly (named in
    // "done.txt"), and the hold on frames while the dump's model is still loading.
    void saveDumpStill (int width, int height, GLuint framebuffer);
    void holdDumpWhileModelLoads();
    void endHeldDumpFrame();
    void finishDump();

    struct HeldClocks
    {
        float animationTime = 0.0f, sceneAge = 0.0f, spinAngle = 0.0f;
        double beatPosition = 0.0;
        int lastScene = -1, lastMode = -1;
    };

    juce::StringArray dumpProblems;
    juce::File dumpModelFile;
    bool dumpHolding = false;
    // One cap for the whole dump: it runs from the first held frame, and once it is over no
    // job waits again.
    double dumpModelWaitCapMs = dumpModelWaitMs;
    double dumpWaitStartMs = -1.0;
    bool dumpWaitOver = false;
    HeldClocks heldClocks;

    // Message thread, once the dump has ended: ends the application with this exit status (1
    // when the dump did not finish cleanly). It is handed over by copy, so it touches nothing of
    // the renderer.
    static void quitApplication (int exitStatus);
    std::function<void (int)> dumpQuit = quitApplication;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisualRenderer)
};
