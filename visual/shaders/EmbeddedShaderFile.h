#pragma once

#include <juce_core/juce_core.h>

// One GLSL file compiled into the program by the build (cmake/EmbedShaders.cmake): its file
// name and its bytes, UTF-8 with a terminating zero. A table of these ends with an entry whose
// pointers are null.
struct EmbeddedShaderFile
{
    const char* fileName;
    const unsigned char* text;
};

// The GLSL files of visual/shaders/.
extern const EmbeddedShaderFile embeddedShaderFiles[];

// The text of the file of that name in the table, or an empty string when the table has none.
juce::String findEmbeddedShader (const EmbeddedShaderFile* table, const char* fileName);
