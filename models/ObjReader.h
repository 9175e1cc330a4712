#pragma once

#include <juce_core/juce_core.h>

#include "models/RawMesh.h"

// Reads the vertices, vertex normals and faces of a Wavefront OBJ file held whole in memory.
// Returns true with at least one triangle in mesh, or false with the error text set.
bool readObj (const juce::MemoryBlock& bytes, RawMesh& mesh, juce::String& error);
