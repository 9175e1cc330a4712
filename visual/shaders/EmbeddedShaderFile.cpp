/*
 * Looks up an embedded shader's text by exact file name, scanning the table until its null-named
 * end entry.
 */
#include "visual/shaders/EmbeddedShaderFile.h"

#include <cstring>

juce::String findEmbeddedShader (const EmbeddedShaderFile* table, const char* fileName)
{
    // Names are compared case-sensitively with strcmp, and the first matching entry wins when
    // names repeat.
    for (auto* entry = table; entry->fileName != nullptr; ++entry)
        if (std::strcmp (entry->fileName, fileName) == 0)
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (entry->text));

    return {};
}
