#include "visual/VisualRenderer.h"

#include "core/DriftglowProcessor.h"
#include "visual/ShaderProgram.h"

using namespace juce::gl;

// Frame capture for the recorder. While a take records, each video frame that falls due is
// drawn once more by the post program in its video mode (rows upside down, bytes as alpha, red,
// green, blue) into an offscreen target at the recording size, read back into a pixel-pack
// buffer without waiting, and handed to the recorder at the next frame, when the copy is done.

namespace
{
constexpr int captureInputUnit = 2;   // the post pass reads the new trail from this unit
constexpr int videoFrameOutput = 2;   // the post program's output mode for the recorder
} // namespace

void VisualRenderer::ensureCaptureTargets (int width, int height)
{
    if (captureFramebuffer != 0 && width == captureWidth && height == captureHeight)
        return;

    deleteCaptureTargets();
    captureWidth = width;
    captureHeight = height;

    glGenTextures (1, &captureTexture);
    glBindTexture (GL_TEXTURE_2D, captureTexture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    glGenFramebuffers (1, &captureFramebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, captureFramebuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, captureTexture, 0);

    glGenBuffers (1, &captureBuffer);
    glBindBuffer (GL_PIXEL_PACK_BUFFER, captureBuffer);
    glBufferData (GL_PIXEL_PACK_BUFFER, (GLsizeiptr) width * height * 4, nullptr, GL_STREAM_READ);
    glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
}

void VisualRenderer::deleteCaptureTargets()
{
    if (captureFramebuffer != 0)
        glDeleteFramebuffers (1, &captureFramebuffer);

    if (captureTexture != 0)
        glDeleteTextures (1, &captureTexture);

    if (captureBuffer != 0)
        glDeleteBuffers (1, &captureBuffer);

    captureFramebuffer = captureTexture = captureBuffer = 0;
    captureWidth = captureHeight = 0;
    pendingFrameIndex = -1;
}

void VisualRenderer::finishFrameReadback()
{
    if (pendingFrameIndex < 0 || captureBuffer == 0)
        return;

    auto& recorder = processor.recorder;
    const auto format = recorder.getFormat();

    // Pixels read back at another size than the take's cannot be handed over.
    if (captureWidth == format.width && captureHeight == format.height)
    {
        glBindBuffer (GL_PIXEL_PACK_BUFFER, captureBuffer);

        // Waits, if need be, for the copy started one frame ago; a failed map drops the frame.
        if (auto* pixels = glMapBufferRange (GL_PIXEL_PACK_BUFFER, 0, (GLsizeiptr) captureWidth * captureHeight * 4,
                                             GL_MAP_READ_BIT))
        {
            recorder.pushFrame (pendingFrameIndex, static_cast<const std::uint8_t*> (pixels));
            glUnmapBuffer (GL_PIXEL_PACK_BUFFER);
        }

        glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
    }

    pendingFrameIndex = -1;
}

void VisualRenderer::captureRecorderFrame (const FrameParams& frame, GLuint hostFramebuffer)
{
    // Without the post program there is nothing to capture, and a waiting read-back is dropped.
    const auto post = programs[(size_t) static_cast<int> (ShaderProgram::post)].program;

    if (post == 0)
    {
        pendingFrameIndex = -1;
        return;
    }

    finishFrameReadback();

    auto& recorder = processor.recorder;

    if (recorder.getState() != RecorderState::recording)
        return;

    const auto index = recorder.claimFrameIndex();

    if (index < 0)
        return;   // no new video frame is due since the last claim

    ensureCaptureTargets (frame.width, frame.height);

    // The whole target, no letterbox and no clear; every other uniform keeps what the screen's
    // post pass set a moment ago.
    glBindFramebuffer (GL_FRAMEBUFFER, captureFramebuffer);
    glViewport (0, 0, captureWidth, captureHeight);
    glActiveTexture (GL_TEXTURE0 + captureInputUnit);
    glBindTexture (GL_TEXTURE_2D, trailTargets[(size_t) (1 - trailIndex)].texture);
    glUseProgram (post);
    setUniformInt (post, "uOutput", videoFrameOutput);
    drawFullscreenTriangle();

    // Starts the copy into the buffer and returns at once.
    glBindBuffer (GL_PIXEL_PACK_BUFFER, captureBuffer);
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, captureWidth, captureHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);

    pendingFrameIndex = index;
    glBindFramebuffer (GL_FRAMEBUFFER, hostFramebuffer);
}
