#pragma once

#include <juce_opengl/juce_opengl.h>

#include <array>

// The renderer's twelve GLSL programs, by id. The order is fixed: it is the order of the
// renderer's program slots and of the table of sources.
enum class ShaderProgram
{
    image = 0,
    tunnel,
    ink,
    kaleido,
    metal,
    fractal,
    spectrum,
    modelBackground,
    mesh,
    dust,
    accumulate,
    post
};

constexpr int numShaderPrograms = 12;

// The program that draws each scene, indexed by the scene (0 to 7). Scene 1 ("Model 3D") is
// drawn by the model pass, which never looks its entry up.
constexpr std::array<ShaderProgram, 8> sceneProgramTable {
    ShaderProgram::image, ShaderProgram::mesh, ShaderProgram::tunnel, ShaderProgram::ink,
    ShaderProgram::kaleido, ShaderProgram::metal, ShaderProgram::fractal, ShaderProgram::spectrum
};

// One program of the renderer. `tried` is set before the first build attempt, so a program
// that failed is not attempted again while the slot lives.
struct ProgramSlot
{
    GLuint program = 0;
    bool tried = false;
};

// The two complete source texts of a program, as handed to the compiler.
struct ProgramSources
{
    juce::String vertex;
    juce::String fragment;
};

// The program's name as the error text quotes it ("image", "tunnel", ... "post").
const char* programName (ShaderProgram id);

// The sources of a program, assembled from the GLSL files compiled into the program: the
// full-screen vertex shader with the prelude and the program's body for the screen-space
// programs, the mesh vertex shader with the prelude and the mesh body for "mesh", and the two
// self-contained dust shaders for "dust". A body file that is not part of the build yet leaves
// the fragment text without a main function, so the program fails to link and reports it.
ProgramSources getProgramSources (ShaderProgram id);

// The shared head of the fragment shaders, and the full-screen triangle's vertex shader.
juce::String getShaderPrelude();
juce::String getFullscreenVertexShader();

// Compiles one shader (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER). Returns the shader object, or
// 0 with `log` set to the compiler's info log. GL thread only.
GLuint compileShader (GLenum type, const juce::String& source, juce::String& log);

// Compiles both stages and links them. On success returns true and the program; on failure
// returns false with `log` set to the info log of the stage that failed: the vertex shader's
// (the fragment shader is then not compiled), the fragment shader's, or the linker's. Every
// shader object is deleted again either way. GL thread only.
bool linkProgram (const ProgramSources& sources, GLuint& program, juce::String& log);

// Uniform setters for the current program. Each looks the location up by name at every call
// and does nothing when the program lacks the uniform (undeclared, or dropped by the compiler
// because nothing reads it).
void setUniformMat4 (GLuint program, const char* name, const float* columnMajor16);
void setUniformVec2 (GLuint program, const char* name, float x, float y);
void setUniformInt (GLuint program, const char* name, int value);
void setUniformFloat (GLuint program, const char* name, float value);
void setCameraUniform (GLuint program, float x, float y, float z);
