#pragma once

#include "models/RawMesh.h"

#include <juce_core/juce_core.h>

// Reads a glTF 2.0 model, JSON (".gltf") or binary container (".glb"), into triangle corners.
// The container is recognised from the bytes, not from the file name. `file` locates external
// buffers (resolved next to it); `bytes` is the whole file. Every node that carries a mesh is
// flattened with its world transform; only triangle-list primitives are read.
// Returns false with a message in `error` when nothing can be read. Throws std::bad_alloc when
// memory runs out, and before reading anything when the document asks for far more triangles,
// or far more unpacking, than its data holds (a mesh placed by a great many nodes): such a load
// would exhaust memory or run for hours.
bool readGltf (const juce::File& file, const juce::MemoryBlock& bytes, RawMesh& mesh, juce::String& error);
