/*
 * Checks Mat4's element layout and transforms against hand-worked values. The local apply
 * multiplies a matrix by a column vector, and expectNear compares every component within 1e-6. The
 * tests cover storage order, which way each rotation turns, the perspective terms, and the order
 * in which product applies its two matrices.
 */
#include "visual/Mat4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Radians per degree.
constexpr float degrees = 0.017453292f;

struct Vec4 { float x, y, z, w; };

// Reads element (row, k) at index 4 * k + row, so the matrix is taken column by column;
// translation's 2, 3, 4 at indices 12 to 14 are added to x, y, z when w is 1.
Vec4 apply (const Mat4& a, Vec4 v)
{
    const float in[4] { v.x, v.y, v.z, v.w };
    float out[4] {};

    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k)
            out[row] += a[4 * k + row] * in[k];

    return { out[0], out[1], out[2], out[3] };
}

void expectNear (Vec4 actual, Vec4 expected, const char* what)
{
    EXPECT_NEAR (actual.x, expected.x, 1.0e-6f) << what;
    EXPECT_NEAR (actual.y, expected.y, 1.0e-6f) << what;
    EXPECT_NEAR (actual.z, expected.z, 1.0e-6f) << what;
    EXPECT_NEAR (actual.w, expected.w, 1.0e-6f) << what;
}
} // namespace

TEST (Mat4Test, ElementsAreStoredColumnByColumn)
{
    const auto t = Mat4::translation (2.0f, 3.0f, 4.0f);
    const float expected[16] { 1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  2, 3, 4, 1 };

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (t[i], expected[i]) << i;

    const auto s = Mat4::scaling (0.5f);
    const float scaled[16] { 0.5f, 0, 0, 0,  0, 0.5f, 0, 0,  0, 0, 0.5f, 0,  0, 0, 0, 1 };

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (s[i], scaled[i]) << i;

    EXPECT_EQ (Mat4::identity().m, Mat4::scaling (1.0f).m);
}

// The model's orientation as the view sees it (camera on +z looking down -z, +y up): a turn of
// +90 degrees brings the model's -x side to the front, a tilt of +90 degrees its top.
TEST (Mat4Test, TurnAndTiltBringTheExpectedSideToTheCamera)
{
    expectNear (apply (Mat4::rotationY (90.0f * degrees), { -1, 0, 0, 1 }), { 0, 0, 1, 1 }, "turn: -x to the front");
    expectNear (apply (Mat4::rotationY (90.0f * degrees), { 0, 0, 1, 1 }), { 1, 0, 0, 1 }, "turn: front to +x");
    expectNear (apply (Mat4::rotationX (90.0f * degrees), { 0, 1, 0, 1 }), { 0, 0, 1, 1 }, "tilt: top to the front");
    expectNear (apply (Mat4::rotationX (90.0f * degrees), { 0, 0, 1, 1 }), { 0, -1, 0, 1 }, "tilt: front down");

    // Column-major: index 2 is row 2 of column 0 (-sin) and index 8 is row 0 of column 2 (sin).
    const auto y = Mat4::rotationY (0.3f);
    EXPECT_FLOAT_EQ (y[0], std::cos (0.3f));
    EXPECT_FLOAT_EQ (y[2], -std::sin (0.3f));
    EXPECT_FLOAT_EQ (y[8], std::sin (0.3f));
    EXPECT_FLOAT_EQ (y[10], std::cos (0.3f));
    EXPECT_EQ (y[5], 1.0f);
    EXPECT_EQ (y[15], 1.0f);
}

TEST (Mat4Test, PerspectiveOfTheModelCamera)
{
    // 35 degrees of vertical view, near 0.1, far 50: p[10] = -(50 + 0.1) / 49.9 = -1.004008 and
    // p[14] = -2 * 50 * 0.1 / 49.9 = -0.2004008.
    const auto p = Mat4::perspective (0.610865236f, 808.0f / 680.0f, 0.1f, 50.0f);
    // Half of the field of view.
    const auto f = 1.0f / std::tan (0.305432618f);

    EXPECT_FLOAT_EQ (p[0], f / (808.0f / 680.0f));
    EXPECT_FLOAT_EQ (p[5], f);
    EXPECT_NEAR (p[10], -1.0040080f, 1.0e-6f);
    EXPECT_EQ (p[11], -1.0f);
    EXPECT_NEAR (p[14], -0.2004008f, 1.0e-6f);

    for (int i : { 1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15 })
        EXPECT_EQ (p[i], 0.0f) << i;

    // The near and far planes land on -1 and +1 after the divide by w.
    const auto nearPoint = apply (p, { 0, 0, -0.1f, 1 });
    // Near: clip z = 0.1004008 - 0.2004008 = -0.1 and w = 0.1, giving -1.
    const auto farPoint = apply (p, { 0, 0, -50.0f, 1 });
    EXPECT_NEAR (nearPoint.z / nearPoint.w, -1.0f, 1.0e-5f);
    EXPECT_NEAR (farPoint.z / farPoint.w, 1.0f, 1.0e-5f);
}

// product (a, b) applies b first: scaling, then turning, then moving.
TEST (Mat4Test, ProductAppliesTheRightHandMatrixFirst)
{
    // (0, 0, 1) scaled becomes (0, 0, 2), turned becomes (2, 0, 0), then moved becomes (2, 0,
    // -3.4).
    const auto m = Mat4::product (Mat4::translation (0.0f, 0.0f, -3.4f),
                                  Mat4::product (Mat4::rotationY (90.0f * degrees), Mat4::scaling (2.0f)));
    expectNear (apply (m, { 0, 0, 1, 1 }), { 2, 0, -3.4f, 1 }, "scaled, turned, moved");

    // Moving first gives (0, 0, -2.4); doubling that gives -4.8.
    const auto other = Mat4::product (Mat4::scaling (2.0f), Mat4::translation (0.0f, 0.0f, -3.4f));
    expectNear (apply (other, { 0, 0, 1, 1 }), { 0, 0, -4.8f, 1 }, "moved, then scaled");

    const auto a = Mat4::rotationX (0.7f);
    EXPECT_EQ (Mat4::product (a, Mat4::identity()).m, a.m);
    EXPECT_EQ (Mat4::product (Mat4::identity(), a).m, a.m);
}
