#pragma once

#include <juce_core/juce_core.h>

#include "models/RawMesh.h"

#include <cstdint>
#include <memory>
#include <vector>

// One finished model, ready for the renderer: a non-indexed triangle list and a fixed cloud of
// surface points, both in normalised model space (centred on the bounding box, farthest corner
// at distance 1). Nothing changes it once it has been handed out, so threads share it freely.
struct MeshData
{
    // 10 floats per vertex, 3 vertices per triangle: position, unit normal, centre of the
    // vertex's triangle, the triangle's random value in [0, 1).
    std::vector<float> vertices;

    // 7 floats per point: position, unit normal, random value in [0, 1).
    std::vector<float> points;

    int triangleCount = 0;        // triangles held in vertices
    int totalTriangleCount = 0;   // usable triangles before the cap, saturated
    juce::String name;            // file name with extension, or "Built-in knot"
    juce::String error;           // empty on success

    static constexpr int floatsPerVertex = 10;
    static constexpr int floatsPerPoint = 7;
    static constexpr int maxTriangles = 700000;
    static constexpr int pointCount = 220000;
};

// Turns a reader's triangles into a MeshData: drops unusable triangles (compacting the RawMesh
// in place), caps the count, normalises the positions, repairs missing normals with welded smooth
// normals and samples the surface points. The same input always gives the same bytes.
// Bad meshes give an error result; only memory exhaustion can throw.
std::shared_ptr<MeshData> finishMesh (RawMesh& raw, const juce::String& name);

// Key of a normalised position: corners that agree to a millionth of the (-1, 1) range share it.
uint64_t makeWeldKey (Float3 p) noexcept;
