/*
 * Draws one picture per repaint in a fixed order: it measures the frame time, reads the parameters
 * (or a dump job's look), analyses audio and effects, and advances the clocks. It then renders
 * three passes: the scene into the scene target, an accumulate pass that blends it into the trail
 * target not indexed by trailIndex, and a post pass onto the host framebuffer. Recording capture,
 * dump stills and the screenshot read the result afterwards. trailIndex names the previous trail
 * all frame long and is flipped only at the very end, so every pass agrees on which trail is old
 * and which is new.
 */
#include "visual/VisualRenderer.h"

#include "core/DriftglowProcessor.h"
#include "core/Parameters.h"
#include "visual/Angles.h"
#include "visual/VisualView.h"

using namespace juce::gl;

namespace
{
// The scene parameter is clamped to 0..numScenes-1 before it indexes sceneProgramTable. Scene 0
// takes its mode from the image mode and modelScene from the model mode; the other scenes keep
// FrameParams' own mode.
constexpr int numScenes = 8;
constexpr int modelScene = 1;

// passInputUnit is reused pass by pass: the picture in the scene pass, the scene texture in
// accumulate, and the new trail in post (and in capture, which reads unit 2 too).
enum TextureUnit { audioUnit = 0, previousTrailUnit = 1, passInputUnit = 2 };

// The screen's output forms of the post program.
enum PostOutput { outputScreen = 0, outputRecordingView = 1, outputVideoFrame = 2 };

// Leaves `unit` as the active unit; drawPostPass's glGenerateMipmap relies on that to act on the
// trail it just bound.
void bindTexture (int unit, GLuint texture)
{
    glActiveTexture (GL_TEXTURE0 + (GLenum) unit);
    glBindTexture (GL_TEXTURE_2D, texture);
}

// Leaves `framebuffer` bound and the clear colour changed for later clears.
void clearFramebuffer (GLuint framebuffer, float r, float g, float b, float a)
{
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glClearColor (r, g, b, a);
    glClear (GL_COLOR_BUFFER_BIT);
}

// Each frame starts from the same fixed state, whatever earlier drawing in the context left
// enabled.
void resetFixedFunctionState()
{
    glDisable (GL_BLEND);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_CULL_FACE);
    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_STENCIL_TEST);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}
} // namespace

void VisualRenderer::renderOpenGL()
{
    // The host's target need not be framebuffer 0, so it is read here and bound again for the post
    // pass and the read-backs.
    GLint boundFramebuffer = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
    const auto hostFramebuffer = (GLuint) boundFramebuffer;

    const auto physical = physicalSize (viewWidth.load(), viewHeight.load(), context.getRenderingScale());
    resetFixedFunctionState();

    // An undrawable size only clears to opaque black; lastFrameSeconds is not updated, so the next
    // drawn frame's dt spans the gap.
    if (! isDrawableSize (physical))
    {
        clearFramebuffer (hostFramebuffer, 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }

    const auto dt = stepFrameTime();

    // Dump mode treats the recorder as idle: no letterbox, no capture and no screenshot.
    const auto recorderState = dumpMode ? RecorderState::idle : readRecorderState();
    const bool recordingView = recorderState == RecorderState::armed || recorderState == RecorderState::recording;
    // While armed or recording, the targets take the recording size and the post pass letterboxes
    // that into the view.
    const auto renderSize = recordingView ? readRecordingSize() : renderSizeFor (physical);

    float speed = 1.0f, sensitivity = 1.0f, smoothing = 0.0f;
    auto frame = snapshotParameters (renderSize, speed, sensitivity, smoothing);

    // The dump job overrides the snapshot, including speed, sensitivity and smoothing.
    if (hasCurrentDumpJob())
        applyCurrentDumpLook (frame, speed, sensitivity, smoothing);

    analyseAudio (frame, dt, sensitivity, smoothing);
    computeFx (frame, dt);
    advanceClocks (dt, speed);

    // restartOnSceneChange may clear the trails, so the targets must already exist at this frame's
    // size.
    ensureRenderTargets (frame.width, frame.height);
    syncSources();
    restartOnSceneChange (frame);

    uploadAudioTexture();
    bindPassInputs();
    drawScenePass (frame, recordingView);
    drawAccumulatePass (frame);
    const auto post = drawPostPass (frame, physical, hostFramebuffer, recordingView);

    // Without capture a waiting read-back is dropped rather than handed to the recorder at a later
    // frame.
    if (recorderState == RecorderState::recording && post != 0)
        captureRecorderFrame (frame, hostFramebuffer);
    else
        pendingFrameIndex = -1;

    // Must follow capture, which reads the new trail as trailTargets[1 - trailIndex].
    flipTrails();

    // Stills and the screenshot read the host framebuffer after the post pass, at the physical
    // size.
    if (dumpMode)
        stepDump (physical.width, physical.height, hostFramebuffer);

    stepScreenshot (physical.width, physical.height, hostFramebuffer, recorderState);
}

//==============================================================================
float VisualRenderer::stepFrameTime()
{
    const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const auto dt = frameTimeStep (now, lastFrameSeconds);
    lastFrameSeconds = now;

    fps = smoothFrameRate (fps, dt);
    // Published for getFps on other threads.
    publishedFps.exchange (fps);

    // The dump's stills do not depend on how fast this machine draws; the frame rate above
    // stays a measurement of real time.
    return dumpMode ? 1.0f / 60.0f : dt;
}

FrameParams VisualRenderer::snapshotParameters (PixelSize renderSize, float& speed, float& sensitivity, float& smoothing) const
{
    FrameParams frame;
    frame.width = renderSize.width;
    frame.height = renderSize.height;

    frame.scene = juce::jlimit (0, numScenes - 1, juce::roundToInt (look (lookScene)));

    if (frame.scene == 0)
        frame.mode = juce::roundToInt (look (lookImageMode));
    else if (frame.scene == modelScene)
        frame.mode = juce::roundToInt (look (lookModelMode));

    frame.imageFit = juce::roundToInt (look (lookImageFit));
    frame.amount = look (lookAmount);
    frame.zoom = look (lookZoom);
    frame.trails = look (lookTrails);
    frame.glow = look (lookGlow);
    // The hue parameter is in degrees; the shaders receive radians.
    frame.hue = look (lookHue) * degreesToRadians;
    frame.saturation = look (lookSaturation);
    frame.brightness = look (lookBrightness);
    frame.turn = look (lookTurn);
    frame.tilt = look (lookTilt);

    // Returned through references so applyCurrentDumpLook can replace them.
    sensitivity = look (lookSensitivity);
    smoothing = look (lookSmoothing);
    speed = look (lookSpeed);
    return frame;
}

void VisualRenderer::analyseAudio (FrameParams& frame, float dt, float sensitivity, float smoothing)
{
    // Dump jobs analyse the built-in test signal at a fixed 48000 Hz. A held frame skips both
    // writing and analysis, so the frame receives unchanged features.
    if (hasCurrentDumpJob())
    {
        // A frame held while the dump's model loads leaves the analysis exactly as it was.
        if (! dumpHolding)
        {
            writeTestSignal (dt);
            analyser.process (testRing, 48000.0, dt, sensitivity, smoothing);
        }
    }
    else
    {
        analyser.process (processor.audioRing, processor.sampleRate.load(), dt, sensitivity, smoothing);
    }

    const auto& f = analyser.features;
    frame.level = f.level;
    frame.bass = f.bass;
    frame.mid = f.mid;
    frame.high = f.high;
    frame.beat = f.beat;
    frame.beatSlow = f.beatSlow;
    frame.bassAcc = f.bassAcc;
    frame.midAcc = f.midAcc;
    frame.highAcc = f.highAcc;
    frame.beatCount = f.beatCount;
}

void VisualRenderer::advanceClocks (float dt, float speed)
{
    // During a dump hold, endHeldDumpFrame puts these clocks back after the frame.
    animationTime = advanceAnimationTime (animationTime, speed, dt);
    sceneAge += dt;
    spinAngle = advanceSpinAngle (spinAngle, look (lookSpin), dt);
}

void VisualRenderer::restartOnSceneChange (const FrameParams& frame)
{
    // The first frame always passes (lastScene starts at -1), so the trails start cleared and
    // sceneAge at 0.
    if (frame.scene == lastScene && frame.mode == lastMode)
        return;

    lastScene = frame.scene;
    lastMode = frame.mode;
    sceneAge = 0.0f;
    clearTrails();
}

void VisualRenderer::uploadAudioTexture()
{
    // Row 0 holds the spectrum and row 1 the waveform; 512 floats make 2048-byte rows, which meet
    // the 4-byte alignment.
    static_assert (AudioAnalyser::numSpectrumBands == 512 && AudioAnalyser::numWaveformPoints == 512);

    // The two rows are separate arrays: one row each, so no copy is needed.
    bindTexture (audioUnit, audioTexture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, 512, 1, GL_RED, GL_FLOAT, analyser.spectrum.data());
    glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 1, 512, 1, GL_RED, GL_FLOAT, analyser.waveform.data());
}

void VisualRenderer::bindPassInputs()
{
    // The previous trail stays bound on unit 1 for all passes of the frame.
    bindTexture (previousTrailUnit, trailTargets[(size_t) trailIndex].texture);
    bindTexture (passInputUnit, imageTexture);
}

void VisualRenderer::drawScenePass (const FrameParams& frame, bool recordingView)
{
    glBindFramebuffer (GL_FRAMEBUFFER, sceneTarget.framebuffer);
    glViewport (0, 0, frame.width, frame.height);
    // glClear honours the depth write mask, so it must be on for the depth buffer to be cleared.
    glDepthMask (GL_TRUE);
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The model scene has no table program: the background (unless in recording view) and then the
    // model.
    if (frame.scene == modelScene)
    {
        // While a recording is armed or running the background is left out, so the recording
        // is see-through around the model.
        if (! recordingView)
        {
            if (auto program = getProgram (ShaderProgram::modelBackground))
            {
                setCommonUniforms (program, frame);
                drawFullscreenTriangle();
            }
        }

        drawModel (frame);
        return;
    }

    if (auto program = getProgram (sceneProgramTable[(size_t) frame.scene]))
    {
        setCommonUniforms (program, frame);
        setUniformInt (program, "uImage", passInputUnit);
        setUniformFloat (program, "uImageAspect", imageAspect);
        setUniformInt (program, "uFit", frame.imageFit);
        drawFullscreenTriangle();
    }
}

void VisualRenderer::drawAccumulatePass (const FrameParams& frame)
{
    // Accumulate writes the trail the next frame will read as previous; uSolid marks the model
    // scene.
    const auto& newTrail = trailTargets[(size_t) (1 - trailIndex)];
    glBindFramebuffer (GL_FRAMEBUFFER, newTrail.framebuffer);
    glViewport (0, 0, frame.width, frame.height);

    if (auto program = getProgram (ShaderProgram::accumulate))
    {
        setCommonUniforms (program, frame);
        bindTexture (passInputUnit, sceneTarget.texture);
        setUniformInt (program, "uScene", passInputUnit);
        setUniformFloat (program, "uTrails", frame.trails);
        setUniformFloat (program, "uSolid", frame.scene == modelScene ? 1.0f : 0.0f);
        drawFullscreenTriangle();
    }
}

GLuint VisualRenderer::drawPostPass (const FrameParams& frame, PixelSize physical, GLuint hostFramebuffer, bool recordingView)
{
    // The glow reads coarse levels of the trail just written.
    bindTexture (passInputUnit, trailTargets[(size_t) (1 - trailIndex)].texture);
    // Acts on the texture just bound on passInputUnit, which bindTexture left active.
    glGenerateMipmap (GL_TEXTURE_2D);

    glBindFramebuffer (GL_FRAMEBUFFER, hostFramebuffer);
    glViewport (0, 0, physical.width, physical.height);

    if (recordingView)
    {
        // Dark bars around the letterboxed picture.
        clearFramebuffer (hostFramebuffer, 0.016f, 0.015f, 0.02f, 1.0f);
        const auto box = letterboxViewport (physical, { frame.width, frame.height });
        glViewport (box.x, box.y, box.width, box.height);
    }

    const auto program = getProgram (ShaderProgram::post);

    // Overwrites the bars too, and returning 0 keeps renderOpenGL from capturing.
    if (program == 0)
    {
        clearFramebuffer (hostFramebuffer, 0.0f, 0.0f, 0.0f, 1.0f);
        return 0;
    }

    setCommonUniforms (program, frame);
    setPostUniforms (program, frame, recordingView ? outputRecordingView : outputScreen);
    drawFullscreenTriangle();
    return program;
}

void VisualRenderer::setPostUniforms (GLuint program, const FrameParams& frame, int output)
{
    setUniformInt (program, "uTex", passInputUnit);
    setUniformFloat (program, "uGlow", frame.glow);
    setUniformFloat (program, "uHue", frame.hue);
    setUniformFloat (program, "uSat", frame.saturation);
    setUniformFloat (program, "uBright", frame.brightness);
    setUniformInt (program, "uOutput", output);

    setUniformFloat (program, "uFxZoom", frame.fxZoom);
    setUniformFloat (program, "uFxAngle", frame.fxAngle);
    setUniformVec2 (program, "uFxShift", frame.fxShiftX, frame.fxShiftY);
    setUniformFloat (program, "uFxSplit", frame.fxSplit);
    setUniformVec2 (program, "uFxGlitch", frame.fxGlitchX, frame.fxGlitchY);
    setUniformFloat (program, "uFxPixel", frame.fxPixel);
    setUniformFloat (program, "uFxGlow", frame.fxGlow);
    setUniformFloat (program, "uFxGain", frame.fxGain);
    setUniformFloat (program, "uFxHue", frame.fxHue);

    // uFxTint is set directly; a program without it gives location -1 and is skipped.
    if (program != 0)
    {
        const auto location = glGetUniformLocation (program, "uFxTint");

        if (location >= 0)
            glUniform4f (location, frame.fxTintR, frame.fxTintG, frame.fxTintB, frame.fxTintA);
    }
}

void VisualRenderer::flipTrails()
{
    // The new trail becomes next frame's previous one. The unbinds leave no vertex array, program
    // or non-zero active unit behind for the host.
    trailIndex = 1 - trailIndex;
    glBindVertexArray (0);
    glUseProgram (0);
    glActiveTexture (GL_TEXTURE0);
}
