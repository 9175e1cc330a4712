#include "GLTestHarness.h"

using namespace juce::gl;

// The renderer with its own context, attached to a view on the screen as in the editor.
TEST (VisualRendererLiveTest, OwnContextIsCoreProfileAndOwnsItsObjectsWhileAttached)
{
    LiveRenderer live;
    VisualRendererProbe probe (*live.renderer);

    GLint profile = 0, major = 0, minor = 0;

    runOnGLThread (probe.context(), [&]
    {
        glGetIntegerv (GL_CONTEXT_PROFILE_MASK, &profile);
        glGetIntegerv (GL_MAJOR_VERSION, &major);
        glGetIntegerv (GL_MINOR_VERSION, &minor);

        EXPECT_NE (probe.fullscreenVao(), 0u);
        EXPECT_NE (probe.imageTexture(), 0u);

        const auto audio = probe.audioTexture();
        EXPECT_EQ (textureLevelParameter (audio, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_R32F);
        EXPECT_EQ (textureLevelSize (audio, 0), juce::Point<int> (512, 2));
        EXPECT_EQ (textureParameter (audio, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ (textureParameter (audio, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ (textureParameter (audio, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ (textureParameter (audio, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

        for (int i = 0; i < numShaderPrograms; ++i)
            EXPECT_FALSE (probe.slot (static_cast<ShaderProgram> (i)).tried) << "programs are built on first use";

        // A program built in this context, to see it deleted when the context closes.
        probe.sources (ShaderProgram::tunnel).fragment = getShaderPrelude() + testShader ("coverage.frag.glsl");
        EXPECT_NE (live.renderer->getProgram (ShaderProgram::tunnel), 0u);
        live.renderer->ensureRenderTargets (32, 16);
    });

    EXPECT_NE ((GLuint) profile & GL_CONTEXT_CORE_PROFILE_BIT, 0u);
    EXPECT_GE (major * 10 + minor, 32);

    // Detaching stops the GL thread, which closes the context: every object is released.
    probe.context().detach();

    EXPECT_EQ (probe.fullscreenVao(), 0u);
    EXPECT_EQ (probe.audioTexture(), 0u);
    EXPECT_EQ (probe.imageTexture(), 0u);
    EXPECT_EQ (probe.sceneTarget().framebuffer, 0u);
    EXPECT_EQ (probe.trailTarget (0).framebuffer, 0u);
    EXPECT_EQ (probe.trailTarget (1).framebuffer, 0u);
    EXPECT_EQ (probe.slot (ShaderProgram::tunnel).program, 0u);
    EXPECT_FALSE (probe.slot (ShaderProgram::tunnel).tried) << "a new context tries every program again";
}
