#pragma once

#include "models/RawMesh.h"

#include <juce_core/juce_core.h>

// Reads an FBX model from its path into triangle corners: every node with meshes, in order,
// with its geometry-to-world transform, converted to right = +X, up = +Y, front = +Z and
// metres. Faces are triangulated; normals missing from the file are generated.
// Returns false with a message in `error` when nothing can be read.
bool readFbx (const juce::File& file, RawMesh& mesh, juce::String& error);
