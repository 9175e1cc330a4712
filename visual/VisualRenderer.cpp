/*
 * Drives the plugin's OpenGL view. The constructor caches pointers to the raw parameter values and
 * every program's source text, then attaches a continuously repainting GL 3.2 context that calls
 * back into this renderer. The context callbacks create and delete the GL objects tied to a
 * context. getProgram builds each program on its first use; a failed build is kept as error text
 * and, in dump mode, is also appended to a file. The view size and frame rate are held in atomics,
 * and the error text is guarded by a lock.
 */
#include "visual/VisualRenderer.h"

#include "core/DriftglowProcessor.h"
#include "core/Parameters.h"
#include "visual/VisualView.h"

#include <cstring>
#include <vector>

using namespace juce::gl;

namespace
{
// Parameters the frame reads every frame, in the order of VisualRenderer::parameterValues.
const char* const lookParameterIds[] {
    "scene", "imageMode", "modelMode", "imageFit", "sensitivity", "smoothing", "amount", "speed",
    "zoom", "trails", "glow", "hue", "saturation", "brightness", "turn", "tilt", "spin",
    "fxSync", "fxBpm", "fxColorMode"
};

constexpr int audioTextureWidth = 512;
constexpr int audioTextureHeight = 2;
} // namespace

VisualRenderer::VisualRenderer (DriftglowProcessor& p, VisualView& v)
    : processor (p), view (v)
{
    // Each id fills the slot with the same index; the assert ties the number of ids to
    // numLookParameters.
    static_assert (std::size (lookParameterIds) == numLookParameters);

    for (int i = 0; i < numLookParameters; ++i)
        parameterValues[(size_t) i] = processor.parameters.getRawParameterValue (lookParameterIds[i]);

    jassert (fxParamIds.size() == numEffects);

    for (int i = 0; i < numEffects; ++i)
    {
        fxAmountValues[(size_t) i] = processor.parameters.getRawParameterValue (fxParamIds[i]);
        // Each effect's rate parameter id is its amount id with "Rate" appended.
        fxRateValues[(size_t) i] = processor.parameters.getRawParameterValue (fxParamIds[i] + "Rate");
    }

    for (int i = 0; i < numShaderPrograms; ++i)
        programSources[(size_t) i] = getProgramSources (static_cast<ShaderProgram> (i));

    readDumpSettings();

    // Attached last, after every member the callbacks read has been set up; swap interval 1 waits
    // for vertical sync.
    context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    context.setRenderer (this);
    context.setComponentPaintingEnabled (false);
    context.setContinuousRepainting (true);
    context.setSwapInterval (1);
    context.attachTo (view);
}

VisualRenderer::~VisualRenderer()
{
    // Stops the GL thread (which runs openGLContextClosing) before any member goes away.
    context.detach();
}

void VisualRenderer::newOpenGLContextCreated()
{
    // Objects of an earlier context are gone with it: forget them without deleting.
    programs.fill (ProgramSlot {});
    sceneTarget = RenderTarget {};
    trailTargets.fill (RenderTarget {});

    // The first frame of the new context takes over the current sources, clears the trails and
    // restarts the scene age.
    lastImageVersion = -1;
    lastModelVersion = -1;
    lastScene = -1;
    lastMode = -1;
    meshVertexCount = 0;
    pointCount = 0;
    // 0 is the value frameTimeStep treats as having no previous frame.
    lastFrameSeconds = 0.0;

    // An empty vertex array: drawFullscreenTriangle binds it and draws three vertices with no
    // attribute buffers.
    glGenVertexArrays (1, &fullscreenVao);

    glGenTextures (1, &audioTexture);
    glBindTexture (GL_TEXTURE_2D, audioTexture);
    // A 512 x 2 single-channel float texture, allocated here with no contents.
    glTexImage2D (GL_TEXTURE_2D, 0, GL_R32F, audioTextureWidth, audioTextureHeight, 0, GL_RED, GL_FLOAT, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Only the name is created here; uploadImage gives it storage.
    glGenTextures (1, &imageTexture);

    glGenVertexArrays (1, &meshVao);
    glGenBuffers (1, &meshVbo);
    glGenVertexArrays (1, &pointVao);
    glGenBuffers (1, &pointVbo);
}

void VisualRenderer::openGLContextClosing()
{
    // Each slot is reset after deletion, so a new context starts with empty slots that have not
    // been tried.
    for (auto& slot : programs)
    {
        if (slot.program != 0)
            glDeleteProgram (slot.program);

        slot = ProgramSlot {};
    }

    deleteRenderTarget (sceneTarget);

    for (auto& trail : trailTargets)
        deleteRenderTarget (trail);

    deleteCaptureTargets();

    // Each helper deletes a nonzero name and then zeroes it, so a second call does nothing.
    auto deleteTexture = [] (GLuint& texture)
    {
        if (texture != 0)
            glDeleteTextures (1, &texture);

        texture = 0;
    };

    auto deleteVertexArray = [] (GLuint& vao)
    {
        if (vao != 0)
            glDeleteVertexArrays (1, &vao);

        vao = 0;
    };

    auto deleteBuffer = [] (GLuint& buffer)
    {
        if (buffer != 0)
            glDeleteBuffers (1, &buffer);

        buffer = 0;
    };

    deleteTexture (audioTexture);
    deleteTexture (imageTexture);
    deleteVertexArray (fullscreenVao);
    deleteVertexArray (meshVao);
    deleteVertexArray (pointVao);
    deleteBuffer (meshVbo);
    deleteBuffer (pointVbo);
}

void VisualRenderer::setViewSize (int width, int height)
{
    viewWidth.store (width);
    viewHeight.store (height);
}

float VisualRenderer::getFps() const
{
    return publishedFps.load();
}

juce::String VisualRenderer::getErrorText() const
{
    const juce::ScopedLock lock (errorLock);
    return errorText;
}

bool VisualRenderer::hasCurrentDumpJob() const
{
    // Past the last job there is no current job, even while dump mode stays on.
    return dumpMode && dumpJobIndex < (int) dumpJobs.size();
}

int VisualRenderer::getDumpEffect() const
{
    return hasCurrentDumpJob() ? dumpJobs[(size_t) dumpJobIndex].fx : -1;
}

RecorderState VisualRenderer::readRecorderState() const
{
    return processor.recorder.getState();
}

PixelSize VisualRenderer::readRecordingSize() const
{
    const auto format = processor.recorder.getFormat();
    return { format.width, format.height };
}

//==============================================================================
GLuint& VisualRenderer::getProgram (ShaderProgram id)
{
    auto& slot = programs[(size_t) static_cast<int> (id)];

    if (! slot.tried)
    {
        // Set first, so that a failed build is never attempted again in this context.
        slot.tried = true;

        GLuint program = 0;

        if (buildProgram (id, program))
            slot.program = program;
    }

    // The slot's program is made current even when it is 0, which leaves no program in use;
    // callers receive the id and can check it.
    glUseProgram (slot.program);
    return slot.program;
}

bool VisualRenderer::buildProgram (ShaderProgram id, GLuint& program)
{
    juce::String log;

    if (linkProgram (programSources[(size_t) static_cast<int> (id)], program, log))
        return true;

    reportBuildFailure (id, log);
    return false;
}

void VisualRenderer::reportBuildFailure (ShaderProgram id, const juce::String& log)
{
    const juce::ScopedLock lock (errorLock);

    // Only the latest failure is kept in errorText; trim removes whitespace around the log.
    errorText = "Shader '" + juce::String (programName (id)) + "' failed: " + log.trim();

    if (dumpMode)
    {
        // Appends (or creates); one entry per failure accumulates across runs. A file that
        // cannot be written, or anything but a regular file at its name, is skipped: the error
        // text above is what the user sees.
        juce::MemoryOutputStream entry;
        // Line breaks inside the entry are written as CR LF, in UTF-8 without a byte-order mark.
        entry.writeText (errorText + "\n", false, false, "\r\n");
        writeDumpFile (dumpFolder.getChildFile ("shader_errors.txt"), entry.getData(), entry.getDataSize(),
                       DumpWrite::append);
    }
}

void VisualRenderer::setCommonUniforms (GLuint program, const FrameParams& frame)
{
    // Program 0 means the build failed, so no uniform is touched.
    if (program == 0)
        return;

    setUniformVec2 (program, "uRes", (float) frame.width, (float) frame.height);
    setUniformFloat (program, "uTime", animationTime);
    setUniformFloat (program, "uSceneAge", sceneAge);
    setUniformFloat (program, "uBass", frame.bass);
    setUniformFloat (program, "uMid", frame.mid);
    setUniformFloat (program, "uHigh", frame.high);
    setUniformFloat (program, "uLevel", frame.level);
    setUniformFloat (program, "uBeat", frame.beat);
    setUniformFloat (program, "uBeatSlow", frame.beatSlow);
    setUniformFloat (program, "uBassAcc", frame.bassAcc);
    setUniformFloat (program, "uMidAcc", frame.midAcc);
    setUniformFloat (program, "uHighAcc", frame.highAcc);
    setUniformFloat (program, "uBeatCount", frame.beatCount);
    setUniformFloat (program, "uAmount", frame.amount);
    setUniformFloat (program, "uZoom", frame.zoom);
    setUniformInt (program, "uMode", frame.mode);
    // Sampler uAudio reads texture unit 0 and uPrev reads unit 1, so the matching textures must be
    // bound to those units before drawing.
    setUniformInt (program, "uAudio", 0);
    setUniformInt (program, "uPrev", 1);
}

void VisualRenderer::drawFullscreenTriangle()
{
    glBindVertexArray (fullscreenVao);
    // No attribute buffers are used, so the vertex shader alone produces the three positions.
    glDrawArrays (GL_TRIANGLES, 0, 3);
}

//==============================================================================
void VisualRenderer::ensureRenderTargets (int width, int height)
{
    // A missing scene target or a change of size rebuilds all three targets together, and
    // recreation clears the trails.
    if (sceneTarget.framebuffer != 0 && sceneTarget.width == width && sceneTarget.height == height)
        return;

    createRenderTarget (sceneTarget, width, height, true);
    createRenderTarget (trailTargets[0], width, height, false);
    createRenderTarget (trailTargets[1], width, height, false);
}

void VisualRenderer::clearTrails()
{
    for (auto& trail : trailTargets)
    {
        // Targets that have not been created yet are skipped.
        if (trail.framebuffer == 0)
            continue;

        glBindFramebuffer (GL_FRAMEBUFFER, trail.framebuffer);
        glViewport (0, 0, trail.width, trail.height);
        glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
        glClear (GL_COLOR_BUFFER_BIT);
    }
}

void VisualRenderer::uploadImage (const juce::Image& image)
{
    // An invalid image, or any format other than ARGB, leaves the texture as it was.
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB)
        return;

    const auto w = image.getWidth();
    const auto h = image.getHeight();
    const auto rowBytes = (size_t) w * 4;

    // Tightly packed rows, top row first: texture row 0 is the picture's top row. The bytes
    // stay as the image keeps them (B, G, R, A, colour premultiplied by alpha).
    std::vector<juce::uint8> pixels (rowBytes * (size_t) h, 0);

    {
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < h; ++y)
            std::memcpy (pixels.data() + (size_t) y * rowBytes, bitmap.getLinePointer (y), rowBytes);
    }

    glBindTexture (GL_TEXTURE_2D, imageTexture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    // GL_BGRA reads the bytes in the image's B, G, R, A order into an RGBA texture.
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    glGenerateMipmap (GL_TEXTURE_2D);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);

    // Width over height, for example about 1.78 for 1920 x 1080; jmax keeps a height of 0 from
    // dividing by zero.
    imageAspect = (float) w / (float) juce::jmax (h, 1);
}
