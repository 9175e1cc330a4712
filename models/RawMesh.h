#pragma once

#include "models/Float3.h"

#include <vector>

// What every reader produces: triangle corners (three per triangle, in source order, already
// in the model's own space) and one normal per corner, (0, 0, 0) where the source gave none.
// Both sequences always have the same length, a multiple of 3.
struct RawMesh
{
    std::vector<Float3> positions;
    std::vector<Float3> normals;

    // Inline: readers call these once per triangle, millions of times for a large file.
    void addTriangle (Float3 p0, Float3 p1, Float3 p2, Float3 n0, Float3 n1, Float3 n2)
    {
        positions.push_back (p0);
        positions.push_back (p1);
        positions.push_back (p2);
        normals.push_back (n0);
        normals.push_back (n1);
        normals.push_back (n2);
    }

    // Without normals: the corners get zero normals, to be repaired by mesh finishing.
    void addTriangle (Float3 p0, Float3 p1, Float3 p2)
    {
        positions.push_back (p0);
        positions.push_back (p1);
        positions.push_back (p2);

        // Usually exactly three short; resize covers a mesh whose normals fell behind.
        if (normals.size() + 3 == positions.size())
        {
            normals.push_back ({});
            normals.push_back ({});
            normals.push_back ({});
        }
        else
        {
            normals.resize (positions.size(), Float3 {});
        }
    }

    size_t triangleCount() const noexcept { return positions.size() / 3; }
};
