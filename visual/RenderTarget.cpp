/*
 * Creates and destroys offscreen render targets: one colour texture attached to a framebuffer,
 * plus an optional depth renderbuffer. Creation first deletes whatever the target already held, so
 * it can be called again whenever the size changes.
 */
#include "visual/RenderTarget.h"

using namespace juce::gl;

void createRenderTarget (RenderTarget& target, int width, int height, bool withDepth)
{
    deleteRenderTarget (target);
    target.width = width;
    target.height = height;

    glGenTextures (1, &target.texture);
    glBindTexture (GL_TEXTURE_2D, target.texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    // The depth-carrying scene target is sampled from level 0 only; the trail targets use
    // trilinear filtering through their mip chain.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, withDepth ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // The trails are read through their mipmaps (the post pass's glow), so every level must
    // exist before the first frame rebuilds them.
    if (! withDepth)
        glGenerateMipmap (GL_TEXTURE_2D);

    glGenFramebuffers (1, &target.framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);

    if (withDepth)
    {
        glGenRenderbuffers (1, &target.depthRenderbuffer);
        glBindRenderbuffer (GL_RENDERBUFFER, target.depthRenderbuffer);
        glRenderbufferStorage (GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depthRenderbuffer);
    }

    // The new colour texture is cleared so that its first read returns transparent black rather
    // than undefined contents.
    glViewport (0, 0, width, height);
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glClear (GL_COLOR_BUFFER_BIT);
}

void deleteRenderTarget (RenderTarget& target)
{
    if (target.framebuffer != 0)
        glDeleteFramebuffers (1, &target.framebuffer);

    if (target.texture != 0)
        glDeleteTextures (1, &target.texture);

    if (target.depthRenderbuffer != 0)
        glDeleteRenderbuffers (1, &target.depthRenderbuffer);

    // Resetting to a default target zeroes the ids and the size, so a second call deletes nothing.
    target = RenderTarget {};
}
