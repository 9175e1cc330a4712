/*
 * Builds the knot tube by sweeping a ring of 22 points along 420 samples of knotPoint. Each ring
 * is oriented by a frame made from the curve's tangent and the direction away from the core
 * circle. Neighbouring rings are then stitched into two triangles per quad, wrapping both round
 * the tube and round the knot, and the corners go to finishMesh.
 */
#include "models/BuiltInKnot.h"

#include <cmath>

namespace
{
constexpr int ringCount = 420;
constexpr int ringSides = 22;
constexpr float tubeRadius = 0.2f;
constexpr float twoPi = 6.2831855f;
} // namespace

Float3 knotPoint (float t) noexcept
{
    // As t runs from 0 to 2π, the point circles the z axis twice while r swings between 0.55 and
    // 1.45 three times, so the curve closes on itself.
    constexpr float majorRadius = 1.0f, minorRadius = 0.45f, q = 3.0f, p = 2.0f;
    const float r = majorRadius + minorRadius * std::cos (q * t);
    return { std::cos (p * t) * r, std::sin (p * t) * r, minorRadius * std::sin (q * t) };
}

std::shared_ptr<MeshData> makeBuiltInKnot()
{
    std::vector<Float3> ringPositions ((size_t) (ringCount * ringSides));
    std::vector<Float3> ringNormals (ringPositions.size());

    for (int a = 0; a < ringCount; ++a)
    {
        const float t = ((float) a * twoPi) / (float) ringCount;
        const Float3 centre = knotPoint (t);
        // A central difference with step 0.001 gives the tangent direction.
        const Float3 tangent = normalizedOr (sub (knotPoint (t + 0.001f), knotPoint (t - 0.001f)), upAxis);
        // The core is the unit-circle point at the same angle; centre minus core is the knot's
        // offset from it. b and n then complete an orthonormal frame with the tangent.
        const Float3 core { std::cos (2.0f * t), std::sin (2.0f * t), 0.0f };
        const Float3 outward = normalizedOr (sub (centre, core), upAxis);
        const Float3 b = normalizedOr (cross (tangent, outward), upAxis);
        const Float3 n = cross (b, tangent);

        for (int j = 0; j < ringSides; ++j)
        {
            const float theta = ((float) j * twoPi) / (float) ringSides;
            // n and b are unit and perpendicular, so dir is already unit length and serves as the
            // normal.
            const Float3 dir = add (scale (n, std::cos (theta)), scale (b, std::sin (theta)));
            const size_t index = (size_t) (a * ringSides + j);
            ringPositions[index] = add (centre, scale (dir, tubeRadius));
            ringNormals[index] = dir;
        }
    }

    RawMesh raw;
    // That is 420 × 22 × 6 = 55,440 corners, exactly what the loop below adds.
    raw.positions.reserve ((size_t) (ringCount * ringSides * 6));
    raw.normals.reserve (raw.positions.capacity());

    auto vertex = [] (int a, int j) { return (size_t) (a * ringSides + j); };

    for (int a = 0; a < ringCount; ++a)
    {
        // Wrapping the last ring to ring 0 closes the tube end to end, because knotPoint(2π)
        // equals knotPoint(0).
        const int a1 = (a + 1) % ringCount;

        for (int j = 0; j < ringSides; ++j)
        {
            const int j1 = (j + 1) % ringSides;
            const size_t v00 = vertex (a, j), v10 = vertex (a1, j), v11 = vertex (a1, j1), v01 = vertex (a, j1);

            raw.addTriangle (ringPositions[v00], ringPositions[v10], ringPositions[v11],
                             ringNormals[v00], ringNormals[v10], ringNormals[v11]);
            raw.addTriangle (ringPositions[v00], ringPositions[v11], ringPositions[v01],
                             ringNormals[v00], ringNormals[v11], ringNormals[v01]);
        }
    }

    return finishMesh (raw, "Built-in knot");
}
