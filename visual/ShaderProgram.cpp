/*
 * Assembles each program's GLSL sources from embedded shader files, compiles and links them, and
 * sets uniforms by name. A program id indexes the source table, and getProgramSources puts the
 * prelude in front of the fragment bodies that take it. linkProgram compiles the vertex stage,
 * then the fragment stage, then links, and returns the info log of the stage that failed. The
 * uniform setters look the location up at each call and skip a program of 0 or a missing uniform.
 */
#include "visual/ShaderProgram.h"

#include "visual/shaders/EmbeddedShaderFile.h"

#include <vector>

using namespace juce::gl;

namespace
{
// Where each program's sources come from, in id order. A fragment body with `withPrelude`
// is joined to the prelude; the dust shaders carry their own version line and declarations.
struct ProgramFiles
{
    const char* name;
    const char* vertexFile;
    const char* fragmentFile;
    bool withPrelude;
};

// Indexed by the ShaderProgram value, so the rows must stay in the enum's order and there must be
// one row per id.
constexpr ProgramFiles programFiles[numShaderPrograms] {
    { "image",            "fullscreen.vert.glsl", "image.frag.glsl",            true },
    { "tunnel",           "fullscreen.vert.glsl", "tunnel.frag.glsl",           true },
    { "ink",              "fullscreen.vert.glsl", "ink.frag.glsl",              true },
    { "kaleido",          "fullscreen.vert.glsl", "kaleido.frag.glsl",          true },
    { "metal",            "fullscreen.vert.glsl", "metal.frag.glsl",            true },
    { "fractal",          "fullscreen.vert.glsl", "fractal.frag.glsl",          true },
    { "spectrum",         "fullscreen.vert.glsl", "spectrum.frag.glsl",         true },
    { "model-background", "fullscreen.vert.glsl", "model-background.frag.glsl", true },
    { "mesh",             "mesh.vert.glsl",       "mesh.frag.glsl",             true },
    { "dust",             "dust.vert.glsl",       "dust.frag.glsl",             false },
    { "accumulate",       "fullscreen.vert.glsl", "accumulate.frag.glsl",       true },
    { "post",             "fullscreen.vert.glsl", "post.frag.glsl",             true }
};

const ProgramFiles& filesOf (ShaderProgram id)
{
    // The id must be one of the enum's values; it is used as an index without a range check.
    return programFiles[static_cast<int> (id)];
}

// Info logs are read into a zeroed buffer of this size; the driver writes at most 4095
// characters and a terminating zero.
constexpr GLsizei infoLogBufferSize = 4096;

template <typename GetLog>
juce::String readInfoLog (GLuint object, GetLog getLog)
{
    // The buffer starts zeroed and the reported length is clamped to 0..4095, so the string is
    // always read from inside the buffer whatever length the driver reports.
    std::vector<GLchar> buffer ((size_t) infoLogBufferSize, 0);
    GLsizei length = 0;
    getLog (object, infoLogBufferSize, &length, buffer.data());
    length = juce::jlimit<GLsizei> (0, infoLogBufferSize - 1, length);
    return juce::String::fromUTF8 (buffer.data(), (int) length);
}
} // namespace

const char* programName (ShaderProgram id)
{
    return filesOf (id).name;
}

juce::String getShaderPrelude()
{
    return findEmbeddedShader (embeddedShaderFiles, "prelude.glsl");
}

juce::String getFullscreenVertexShader()
{
    return findEmbeddedShader (embeddedShaderFiles, "fullscreen.vert.glsl");
}

ProgramSources getProgramSources (ShaderProgram id)
{
    const auto& files = filesOf (id);
    ProgramSources sources;
    sources.vertex = findEmbeddedShader (embeddedShaderFiles, files.vertexFile);
    sources.fragment = findEmbeddedShader (embeddedShaderFiles, files.fragmentFile);

    if (files.withPrelude)
        sources.fragment = getShaderPrelude() + sources.fragment;

    return sources;
}

GLuint compileShader (GLenum type, const juce::String& source, juce::String& log)
{
    const auto shader = glCreateShader (type);
    const GLchar* text = source.toRawUTF8();
    glShaderSource (shader, 1, &text, nullptr);
    glCompileShader (shader);

    GLint status = GL_FALSE;
    glGetShaderiv (shader, GL_COMPILE_STATUS, &status);

    // Any status other than GL_FALSE counts as compiled; on failure the shader object is deleted
    // and 0 is returned, so the log is the only trace left.
    if (status != GL_FALSE)
        return shader;

    log = readInfoLog (shader, glGetShaderInfoLog);
    glDeleteShader (shader);
    return 0;
}

bool linkProgram (const ProgramSources& sources, GLuint& program, juce::String& log)
{
    // Cleared first, so program is 0 on every failure path.
    program = 0;

    const auto vertexShader = compileShader (GL_VERTEX_SHADER, sources.vertex, log);

    if (vertexShader == 0)
        return false;

    const auto fragmentShader = compileShader (GL_FRAGMENT_SHADER, sources.fragment, log);

    // The vertex shader is deleted here because the shared cleanup below is reached only after
    // both stages have compiled.
    if (fragmentShader == 0)
    {
        glDeleteShader (vertexShader);
        return false;
    }

    auto linked = glCreateProgram();
    glAttachShader (linked, vertexShader);
    glAttachShader (linked, fragmentShader);
    glLinkProgram (linked);

    GLint status = GL_FALSE;
    glGetProgramiv (linked, GL_LINK_STATUS, &status);

    // A failed link still falls through to delete both shaders before 0 is returned.
    if (status == GL_FALSE)
    {
        log = readInfoLog (linked, glGetProgramInfoLog);
        glDeleteProgram (linked);
        linked = 0;
    }

    // A linked program keeps working after its shader objects are gone.
    glDeleteShader (vertexShader);
    glDeleteShader (fragmentShader);

    program = linked;
    return linked != 0;
}

namespace
{
GLint locationOf (GLuint program, const char* name)
{
    // Program 0 is skipped without a GL call; glGetUniformLocation returns -1 for a name the
    // program lacks, which each setter treats as nothing to set.
    return program != 0 ? glGetUniformLocation (program, name) : -1;
}
} // namespace

void setUniformMat4 (GLuint program, const char* name, const float* columnMajor16)
{
    const auto location = locationOf (program, name);

    if (location >= 0)
        glUniformMatrix4fv (location, 1, GL_FALSE, columnMajor16);
}

void setUniformVec2 (GLuint program, const char* name, float x, float y)
{
    const auto location = locationOf (program, name);

    if (location >= 0)
        glUniform2f (location, x, y);
}

void setUniformInt (GLuint program, const char* name, int value)
{
    const auto location = locationOf (program, name);

    if (location >= 0)
        glUniform1i (location, value);
}

void setUniformFloat (GLuint program, const char* name, float value)
{
    const auto location = locationOf (program, name);

    if (location >= 0)
        glUniform1f (location, value);
}

void setCameraUniform (GLuint program, float x, float y, float z)
{
    // The uniform name is fixed: this setter sets only "uCam".
    const auto location = locationOf (program, "uCam");

    if (location >= 0)
        glUniform3f (location, x, y, z);
}
