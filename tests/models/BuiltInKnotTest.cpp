#include <gtest/gtest.h>

#include "models/BuiltInKnot.h"

#include <cstring>

namespace
{
struct Vertex
{
    Float3 position, normal;
};

Vertex vertexAt (const MeshData& mesh, size_t index)
{
    const float* v = mesh.vertices.data() + index * MeshData::floatsPerVertex;
    return { { v[0], v[1], v[2] }, { v[3], v[4], v[5] } };
}

float distance (Float3 a, Float3 b) { return length (sub (a, b)); }
} // namespace

TEST (BuiltInKnot, HasTheExpectedShapeAndCounts)
{
    const auto knot = makeBuiltInKnot();

    EXPECT_EQ (knot->name, "Built-in knot");
    EXPECT_TRUE (knot->error.isEmpty());
    EXPECT_EQ (knot->triangleCount, 18480);
    EXPECT_EQ (knot->totalTriangleCount, 18480);
    EXPECT_EQ (knot->vertices.size(), 18480u * 30u);
    EXPECT_EQ (knot->points.size(), 220000u * 7u);
}

TEST (BuiltInKnot, TwoCallsGiveTheSameMesh)
{
    const auto a = makeBuiltInKnot(), b = makeBuiltInKnot();
    ASSERT_EQ (a->vertices.size(), b->vertices.size());
    EXPECT_EQ (std::memcmp (a->vertices.data(), b->vertices.data(), a->vertices.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (a->points.data(), b->points.data(), a->points.size() * sizeof (float)), 0);
}

TEST (BuiltInKnot, ClosedTubeWithOutwardUnitNormals)
{
    const auto knot = makeBuiltInKnot();
    constexpr size_t rings = 420, sides = 22;

    // Corner order per quad: (a, j), (a+1, j), (a+1, j+1), then (a, j), (a+1, j+1), (a, j+1).
    auto gridVertex = [&] (size_t a, size_t j)
    {
        const size_t quad = (a % rings) * sides + (j % sides);
        return vertexAt (*knot, quad * 6);
    };

    // Tube radius in normalised space, from one ring: two vertices of a ring differ by k times
    // the difference of their normals when both lie k away from the ring's centre along them.
    const Vertex first = gridVertex (0, 0), second = gridVertex (0, 1);
    const float k = distance (first.position, second.position) / distance (first.normal, second.normal);
    ASSERT_GT (k, 0.0f);

    for (size_t a = 0; a < rings; ++a)
    {
        const Vertex base = gridVertex (a, 0);
        const Float3 ringCentre = sub (base.position, scale (base.normal, k));

        for (size_t j = 0; j < sides; ++j)
        {
            const Vertex v = gridVertex (a, j);
            ASSERT_NEAR (length (v.normal), 1.0f, 1e-5f);

            // Each normal points from the ring's centre on the curve out through its vertex.
            const Float3 centre = sub (v.position, scale (v.normal, k));
            ASSERT_LT (distance (centre, ringCentre), 1e-4f) << a << " " << j;
        }
    }

    // Every triangle has area, and its corners are grid neighbours: the last ring joins the
    // first and the last side joins the first, so no triangle spans a gap.
    float longestEdge = 0.0f;

    for (size_t t = 0; t < 18480; ++t)
    {
        const Float3 p0 = vertexAt (*knot, t * 3).position, p1 = vertexAt (*knot, t * 3 + 1).position;
        const Float3 p2 = vertexAt (*knot, t * 3 + 2).position;
        ASSERT_GT (length (cross (sub (p1, p0), sub (p2, p0))), 0.0f);
        longestEdge = std::max ({ longestEdge, distance (p0, p1), distance (p1, p2), distance (p0, p2) });
    }

    EXPECT_LT (longestEdge, 0.1f);
    const float* lastQuad = knot->vertices.data() + ((rings - 1) * sides + (sides - 1)) * 6 * 10;
    const Vertex wrap = vertexAt (*knot, 0);
    // Corner (a+1, j+1) of the very last quad is grid vertex (0, 0).
    EXPECT_EQ (lastQuad[20], wrap.position.x);
    EXPECT_EQ (lastQuad[21], wrap.position.y);
    EXPECT_EQ (lastQuad[22], wrap.position.z);
}
