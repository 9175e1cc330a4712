#include "visual/VisualRenderer.h"

using namespace juce::gl;

void VisualRenderer::renderOpenGL()
{
    GLint hostFramebuffer = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &hostFramebuffer);

    glDisable (GL_BLEND);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_CULL_FACE);
    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_STENCIL_TEST);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    // No scene pass is drawn yet: the view shows opaque black.
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint) hostFramebuffer);
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
}
