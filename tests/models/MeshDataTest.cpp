#include <gtest/gtest.h>

#include "models/MeshData.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The normal of every corner carries the triangle's index as the ratio y / x, so tests can tell
// which source triangles survived cleaning and capping (supplied normals are only normalised).
Float3 indexMarker (size_t index) { return { 1.0f, (float) index / 2097152.0f, 0.0f }; }

size_t markerIndex (const MeshData& mesh, size_t triangle)
{
    const float* v = mesh.vertices.data() + triangle * 3 * MeshData::floatsPerVertex;
    return (size_t) std::lround ((double) v[4] / (double) v[3] * 2097152.0);
}

void addMarkedTriangle (RawMesh& raw, size_t index, Float3 p0, Float3 p1, Float3 p2)
{
    const auto n = indexMarker (index);
    raw.addTriangle (p0, p1, p2, n, n, n);
}

// Triangle i of a row of equal right triangles along x, marked with its index.
RawMesh makeRow (size_t count)
{
    RawMesh raw;
    raw.positions.reserve (count * 3);
    raw.normals.reserve (count * 3);

    for (size_t i = 0; i < count; ++i)
    {
        const auto x = (float) i;
        addMarkedTriangle (raw, i, { x, 0, 0 }, { x, 1, 0 }, { x, 0, 1 });
    }

    return raw;
}

Float3 vertexPosition (const MeshData& mesh, size_t vertex)
{
    const float* v = mesh.vertices.data() + vertex * MeshData::floatsPerVertex;
    return { v[0], v[1], v[2] };
}

Float3 vertexNormal (const MeshData& mesh, size_t vertex)
{
    const float* v = mesh.vertices.data() + vertex * MeshData::floatsPerVertex;
    return { v[3], v[4], v[5] };
}

void expectNear (Float3 actual, Float3 expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR (actual.x, expected.x, tolerance);
    EXPECT_NEAR (actual.y, expected.y, tolerance);
    EXPECT_NEAR (actual.z, expected.z, tolerance);
}
} // namespace

TEST (MeshData, CapKeepsEveryStrideThTriangleInOrder)
{
    struct Case { size_t kept; size_t stride; size_t expectedCount; };
    const Case cases[] = { { 700000, 1, 700000 }, { 700001, 2, 350001 }, { 1400001, 3, 466667 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kept);
        auto raw = makeRow (c.kept);
        const auto mesh = finishMesh (raw, "row");

        ASSERT_TRUE (mesh->error.isEmpty());
        EXPECT_EQ (mesh->totalTriangleCount, (int) c.kept);
        ASSERT_EQ (mesh->triangleCount, (int) c.expectedCount);
        ASSERT_EQ (mesh->vertices.size(), c.expectedCount * 30);

        for (size_t k : { (size_t) 0, (size_t) 1, (size_t) 2, c.expectedCount / 2, c.expectedCount - 1 })
            EXPECT_EQ (markerIndex (*mesh, k), k * c.stride);
    }
}

TEST (MeshData, CleaningDropsUnusableTrianglesAndKeepsOrder)
{
    RawMesh raw;
    const Float3 a { 0, 0, 0 }, b { 1, 0, 0 }, c { 0, 1, 0 };

    addMarkedTriangle (raw, 0, a, b, c);                                  // good
    addMarkedTriangle (raw, 1, a, { nanValue, 0, 0 }, c);                      // NaN
    addMarkedTriangle (raw, 2, { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 });    // good
    addMarkedTriangle (raw, 3, a, b, { 0, inf, 0 });                      // infinite
    addMarkedTriangle (raw, 4, a, a, c);                                  // two equal corners
    addMarkedTriangle (raw, 5, a, b, { 2, 0, 0 });                        // collinear
    addMarkedTriangle (raw, 6, { 0, 0, 2 }, { 1, 0, 2 }, { 0, 1, 2 });    // good
    addMarkedTriangle (raw, 7, a, { 1e20f, 0, 0 }, { 0, 1e20f, 0 });      // cross product overflows

    const auto mesh = finishMesh (raw, "mixed");

    ASSERT_TRUE (mesh->error.isEmpty());
    ASSERT_EQ (mesh->triangleCount, 3);
    EXPECT_EQ (mesh->totalTriangleCount, 3);
    EXPECT_EQ (markerIndex (*mesh, 0), 0u);
    EXPECT_EQ (markerIndex (*mesh, 1), 2u);
    EXPECT_EQ (markerIndex (*mesh, 2), 6u);
}

TEST (MeshData, CleaningKeepsExactlyTheTrianglesOfItsDefinition)
{
    // Corners from ordinary and extreme values, infinities and NaN in every position: a triangle
    // stays exactly when its nine coordinates are finite and the length of its cross product is
    // above 0 and finite, computed here straight from that definition.
    const float values[] = { 0, 1, -1, 0.5f, 2, 1e-30f, 1e30f, -1e30f, 3e38f, -3e38f, inf, -inf, nanValue };
    std::mt19937 rng (7);
    std::uniform_int_distribution<int> pick (0, (int) std::size (values) - 1), ordinary (0, 4);

    RawMesh raw;
    std::vector<size_t> expected;

    for (size_t t = 0; t < 20000; ++t)
    {
        Float3 p[3];

        for (auto& corner : p)
        {
            auto coordinate = [&] { return values[rng() % 4 == 0 ? pick (rng) : ordinary (rng)]; };
            corner = { coordinate(), coordinate(), coordinate() };
        }

        const float area2 = length (cross (sub (p[1], p[0]), sub (p[2], p[0])));

        if (isFinite (p[0]) && isFinite (p[1]) && isFinite (p[2]) && area2 > 0.0f && std::isfinite (area2))
            expected.push_back (t);

        addMarkedTriangle (raw, t, p[0], p[1], p[2]);
    }

    EXPECT_GT (expected.size(), 2000u);
    EXPECT_LT (expected.size(), 18000u);
    const auto mesh = finishMesh (raw, "special");

    ASSERT_TRUE (mesh->error.isEmpty()) << mesh->error;
    ASSERT_EQ (mesh->triangleCount, (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ (markerIndex (*mesh, i), expected[i]) << i;
}

TEST (MeshData, MeshesWithoutUsableTrianglesFail)
{
    RawMesh empty;
    auto mesh = finishMesh (empty, "empty.obj");
    EXPECT_EQ (mesh->error, "Model contains no usable triangles");
    EXPECT_EQ (mesh->name, "empty.obj");
    EXPECT_EQ (mesh->triangleCount, 0);
    EXPECT_EQ (mesh->totalTriangleCount, 0);
    EXPECT_TRUE (mesh->vertices.empty() && mesh->points.empty());

    RawMesh flat;
    flat.addTriangle ({ 0, 0, 0 }, { 0, 0, 0 }, { 1, 1, 1 });
    flat.addTriangle ({ nanValue, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 });
    EXPECT_EQ (finishMesh (flat, "flat")->error, "Model contains no usable triangles");
}

TEST (MeshData, OneTriangleGivesThreeVerticesAndAllPointsOnIt)
{
    RawMesh raw;
    raw.addTriangle ({ 2, 0, 0 }, { 4, 0, 0 }, { 2, 3, 0 });
    const auto mesh = finishMesh (raw, "one");

    ASSERT_TRUE (mesh->error.isEmpty());
    EXPECT_EQ (mesh->name, "one");
    ASSERT_EQ (mesh->triangleCount, 1);
    ASSERT_EQ (mesh->vertices.size(), 30u);
    ASSERT_EQ (mesh->points.size(), 220000u * 7u);

    // Normalised: centred on the box centre, farthest corner at distance 1.
    const Float3 p0 = vertexPosition (*mesh, 0), p1 = vertexPosition (*mesh, 1), p2 = vertexPosition (*mesh, 2);
    EXPECT_NEAR (std::max ({ length (p0), length (p1), length (p2) }), 1.0f, 1e-6f);

    const float* v = mesh->vertices.data();
    const Float3 centre = scale (add (add (p0, p1), p2), 0.33333334f);

    for (int k = 0; k < 3; ++k)
    {
        expectNear (vertexNormal (*mesh, (size_t) k), { 0, 0, 1 });
        expectNear ({ v[k * 10 + 6], v[k * 10 + 7], v[k * 10 + 8] }, centre, 0.0f);
        EXPECT_EQ (v[k * 10 + 9], v[9]);
    }

    // Every point lies inside the triangle (barycentric coordinates in [0, 1]).
    const Float3 e1 = sub (p1, p0), e2 = sub (p2, p0);
    const float d11 = dot (e1, e1), d12 = dot (e1, e2), d22 = dot (e2, e2), det = d11 * d22 - d12 * d12;

    for (size_t i = 0; i < 220000; ++i)
    {
        const float* q = mesh->points.data() + i * 7;
        const Float3 d = sub ({ q[0], q[1], q[2] }, p0);
        const float b1 = (d22 * dot (d, e1) - d12 * dot (d, e2)) / det;
        const float b2 = (d11 * dot (d, e2) - d12 * dot (d, e1)) / det;

        ASSERT_NEAR (q[2], 0.0f, 1e-6f);
        ASSERT_GE (b1, -1e-5f);
        ASSERT_GE (b2, -1e-5f);
        ASSERT_LE (b1 + b2, 1.0f + 1e-5f);
        ASSERT_NEAR (q[5], 1.0f, 1e-6f);
        ASSERT_GE (q[6], 0.0f);
        ASSERT_LT (q[6], 1.0f);
    }
}

TEST (MeshData, SuppliedNormalsAreValidatedAndNormalised)
{
    struct Case { Float3 supplied; Float3 expected; };
    const Case cases[] = {
        { { 0, 0, 5 }, { 0, 0, 1 } },
        { { 5, 0, 0 }, { 1, 0, 0 } },         // kept even though it disagrees with the face
        { { 0, 2e-6f, 0 }, { 0, 1, 0 } },     // squared length 4e-12: still supplied
        { { 1e-7f, 0, 0 }, { 0, 0, 1 } },     // squared length 1e-14: missing, repaired
        { { 0, 0, 1e-7f }, { 0, 0, 1 } },
        { { nanValue, 0, 1 }, { 0, 0, 1 } },       // not finite: missing
        { { 0, inf, 0 }, { 0, 0, 1 } },
    };

    for (const auto& c : cases)
    {
        RawMesh raw;
        raw.addTriangle ({ 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, c.supplied, c.supplied, c.supplied);
        const auto mesh = finishMesh (raw, "n");

        for (size_t k = 0; k < 3; ++k)
            expectNear (vertexNormal (*mesh, k), c.expected);
    }
}

namespace
{
// Two triangles of equal area sharing the edge (0,0,0)-(1,0,0), without normals; the second
// is folded so that the face normals lie the given angle apart. The second triangle's copy of
// the shared corners can be moved by offset to test welding.
RawMesh makeFold (float degrees, float offset = 0.0f)
{
    const float psi = (180.0f - degrees) * 3.14159265f / 180.0f;
    RawMesh raw;
    raw.addTriangle ({ 0, 0, 0 }, { 1, 0, 0 }, { 0.5f, 1, 0 });
    raw.addTriangle ({ offset, 0, 0 }, { 0.5f, std::cos (psi), std::sin (psi) }, { 1 + offset, 0, 0 });
    return raw;
}
} // namespace

TEST (MeshData, SmoothNormalsOnlyWithinSixtyDegrees)
{
    const Float3 faceA { 0, 0, 1 };

    {
        auto raw = makeFold (90.0f);
        const auto mesh = finishMesh (raw, "fold");
        const Float3 faceB { 0, 1, 0 };
        const Float3 average { 0, 0.70710677f, 0.70710677f };

        expectNear (vertexNormal (*mesh, 0), average);   // shared corners
        expectNear (vertexNormal (*mesh, 1), average);
        expectNear (vertexNormal (*mesh, 2), faceA);     // own corners
        expectNear (vertexNormal (*mesh, 3), average);
        expectNear (vertexNormal (*mesh, 4), faceB);
        expectNear (vertexNormal (*mesh, 5), average);
    }

    {
        auto raw = makeFold (130.0f);
        const auto mesh = finishMesh (raw, "sharp fold");
        const Float3 faceB = vertexNormal (*mesh, 4);

        EXPECT_NEAR (dot (faceA, faceB), std::cos (130.0f * 3.14159265f / 180.0f), 1e-5f);

        for (size_t k = 0; k < 3; ++k)
        {
            expectNear (vertexNormal (*mesh, k), faceA);
            expectNear (vertexNormal (*mesh, 3 + k), faceB);
        }
    }
}

TEST (MeshData, CoincidentCornersAreWeldedToAMillionth)
{
    const Float3 average { 0, 0.70710677f, 0.70710677f };

    // 1e-8 of a model about 1.5 units across stays within a millionth of the normalised range.
    auto close = makeFold (90.0f, 1e-8f);
    expectNear (vertexNormal (*finishMesh (close, "close"), 0), average);

    auto apart = makeFold (90.0f, 1e-4f);
    expectNear (vertexNormal (*finishMesh (apart, "apart"), 0), { 0, 0, 1 });
}

TEST (MeshData, WeldKeyPacksTwentyOneBitsPerAxis)
{
    const uint64_t mid = 1000000;
    EXPECT_EQ (makeWeldKey ({ -1, -1, -1 }), 0u);
    EXPECT_EQ (makeWeldKey ({ 0, 0, 0 }), mid | (mid << 21) | (mid << 42));
    EXPECT_EQ (makeWeldKey ({ 1, -1, -1 }), 2000000u);
    EXPECT_EQ (makeWeldKey ({ 5, -5, nanValue }), 2097151u);                     // clamped, NaN gives 0
    EXPECT_EQ (makeWeldKey ({ -1, -1, inf }), (uint64_t) 2097151 << 42);
    EXPECT_EQ (makeWeldKey ({ 0.25f, 0, 0 }), makeWeldKey ({ 0.2500001f, 0, 0 }));
    EXPECT_NE (makeWeldKey ({ 0.25f, 0, 0 }), makeWeldKey ({ 0.250002f, 0, 0 }));
}

TEST (MeshData, ManySeparateCornersKeepTheirOwnFaceNormals)
{
    // Every corner is a distinct position: three times more weld entries than triangles.
    RawMesh raw;
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> coord (-10.0f, 10.0f);
    std::vector<Float3> faces;

    for (int i = 0; i < 3000; ++i)
    {
        const Float3 p0 { coord (rng), coord (rng), coord (rng) };
        const Float3 p1 = add (p0, { 0.01f, 0, 0 }), p2 = add (p0, { 0, 0.01f, (float) (i % 5) * 0.002f });
        raw.addTriangle (p0, p1, p2);
        faces.push_back (normalizedOr (cross (sub (p1, p0), sub (p2, p0)), { 0, 1, 0 }));
    }

    const auto mesh = finishMesh (raw, "scatter");
    ASSERT_EQ (mesh->triangleCount, 3000);

    for (size_t t = 0; t < 3000; ++t)
        for (size_t k = 0; k < 3; ++k)
            expectNear (vertexNormal (*mesh, t * 3 + k), faces[t], 1e-3f);
}

TEST (MeshData, SameInputGivesSameBytes)
{
    auto makeInput = []
    {
        RawMesh raw;
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> coord (-3.0f, 3.0f);

        for (int i = 0; i < 5000; ++i)
        {
            const Float3 p0 { coord (rng), coord (rng), coord (rng) }, p1 { coord (rng), coord (rng), coord (rng) };
            const Float3 p2 { coord (rng), coord (rng), coord (rng) };

            if (i % 3 == 0)
                raw.addTriangle (p0, p1, p2, p0, p1, p2);
            else
                raw.addTriangle (p0, p1, p2);
        }

        return raw;
    };

    auto first = makeInput(), second = makeInput();
    const auto a = finishMesh (first, "a"), b = finishMesh (second, "b");

    ASSERT_EQ (a->vertices.size(), b->vertices.size());
    ASSERT_EQ (a->points.size(), b->points.size());
    EXPECT_EQ (std::memcmp (a->vertices.data(), b->vertices.data(), a->vertices.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (a->points.data(), b->points.data(), a->points.size() * sizeof (float)), 0);
}

TEST (MeshData, ModelFarOutAtTheEdgeOfTheFloatRangeStillHasASize)
{
    // Min plus max of these coordinates overflows a float; the centre must not.
    RawMesh raw;
    const float far = 3.0e38f;
    raw.addTriangle ({ far, 0, 0 }, { far, 1e9f, 0 }, { far, 0, 1e9f });
    const auto mesh = finishMesh (raw, "far");

    ASSERT_TRUE (mesh->error.isEmpty()) << mesh->error;
    EXPECT_NEAR (length (vertexPosition (*mesh, 1)), 1.0f, 1e-5f);
}

TEST (MeshData, CornersCraftedToCollideInTheWeldMapFinishPromptly)
{
    // Weld keys in a progression whose step, times the golden-ratio multiplier a plain
    // multiplicative hash would use, is tiny: under such a hash all of them crowd into a few
    // slots and welding the mesh takes the better part of an hour. The test program's time limit
    // catches that.
    const uint64_t keyStep = 2971215073ull;
    const uint64_t firstKey = (uint64_t) 1000000 << 42;
    const auto coordinate = [] (uint64_t k) { return (float) ((double) k / 1000000.0 - 1.0); };

    // Six corners on the unit axes fix the box to [-1, 1] and the radius to 1, so the corners
    // below keep their coordinates, and their keys, through normalisation.
    RawMesh raw;
    raw.addTriangle ({ 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 });
    raw.addTriangle ({ -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, -1 });

    const size_t triangles = (size_t) MeshData::maxTriangles - 2;
    std::vector<Float3> corners;
    corners.reserve (triangles * 3);
    raw.positions.reserve (triangles * 3 + 6);
    raw.normals.reserve (triangles * 3 + 6);

    for (uint64_t i = 0; corners.size() < triangles * 3; ++i)
    {
        const uint64_t key = firstKey + i * keyStep;
        const Float3 p { coordinate (key & 0x1fffff), coordinate ((key >> 21) & 0x1fffff), coordinate (key >> 42) };

        if (dot (p, p) < 0.98f && makeWeldKey (p) == key)
            corners.push_back (p);
    }

    for (size_t i = 0; i < corners.size(); i += 3)
        raw.addTriangle (corners[i], corners[i + 1], corners[i + 2]);

    const auto mesh = finishMesh (raw, "crowded");

    ASSERT_TRUE (mesh->error.isEmpty());
    EXPECT_GT (mesh->triangleCount, 600000);
}
