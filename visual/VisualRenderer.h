#pragma once

#include <juce_opengl/juce_opengl.h>

#include "visual/FrameParams.h"
#include "visual/RenderTarget.h"
#include "visual/ShaderProgram.h"

#include <array>
#include <atomic>

class DriftglowProcessor;
class VisualView;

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

private:
    friend struct VisualRendererProbe;

    // Records a failed build as the error text (and, in dump mode, in "shader_errors.txt").
    void reportBuildFailure (ShaderProgram id, const juce::String& log);

    static constexpr int numLookParameters = 20;
    static constexpr int numEffects = 10;

    DriftglowProcessor& processor;
    VisualView& view;
    juce::OpenGLContext context;

    std::array<std::atomic<float>*, numLookParameters> parameterValues {};
    std::array<std::atomic<float>*, numEffects> fxAmountValues {};
    std::array<std::atomic<float>*, numEffects> fxRateValues {};

    std::atomic<int> viewWidth { 0 }, viewHeight { 0 };
    std::atomic<float> publishedFps { 0.0f };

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

    int lastImageVersion = -1, lastModelVersion = -1;
    int lastScene = -1, lastMode = -1;
    double lastFrameSeconds = 0.0;
    float animationTime = 0.0f;
    float sceneAge = 0.0f;

    juce::CriticalSection errorLock;
    juce::String errorText;

    juce::File dumpFolder;
    bool dumpMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisualRenderer)
};
