#pragma once

#include <juce_core/juce_core.h>

#include "models/RawMesh.h"

// glTF and FBX import are separate readers that are not part of this build yet. Until they are,
// their files fail honestly instead of loading as something else.

inline bool readGltf (const juce::File&, const juce::MemoryBlock&, RawMesh&, juce::String& error)
{
    error = "glTF import is not available in this build";
    return false;
}

inline bool readFbx (const juce::File&, RawMesh&, juce::String& error)
{
    error = "FBX import is not available in this build";
    return false;
}
