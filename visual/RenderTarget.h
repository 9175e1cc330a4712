#pragma once

#include <juce_opengl/juce_opengl.h>

// An offscreen target: a framebuffer with a half-float RGBA colour texture and, optionally, a
// depth renderbuffer. A framebuffer of 0 means the target does not exist.
struct RenderTarget
{
    GLuint framebuffer = 0;
    GLuint texture = 0;
    GLuint depthRenderbuffer = 0;
    int width = 0;
    int height = 0;
};

// (Re)creates the target at this size, transparent black. Without depth the colour texture is
// filtered through mipmaps and its whole chain is allocated here; with depth it has a single
// level and a 24-bit depth renderbuffer. Leaves the target's framebuffer bound. GL thread only.
void createRenderTarget (RenderTarget& target, int width, int height, bool withDepth);

// Deletes whatever GL objects the target holds and zeroes all its fields. GL thread only.
void deleteRenderTarget (RenderTarget& target);
