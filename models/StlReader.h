#pragma once

#include <juce_core/juce_core.h>

#include "models/RawMesh.h"

// Reads an STL file (binary or ASCII) held whole in memory. Returns true with at least one
// triangle in mesh, or false with the error text set. Triangles carry no normals.
bool readStl (const juce::MemoryBlock& bytes, RawMesh& mesh, juce::String& error);

// Appends the first count binary records; the caller makes sure they lie inside bytes.
void readStlBinary (const juce::MemoryBlock& bytes, uint32_t count, RawMesh& mesh);
