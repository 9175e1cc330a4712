/*
 * Builds 4 x 4 transform and projection matrices in column-major order and multiplies them. Each
 * builder starts from the identity or from a zeroed matrix and writes only the elements it
 * changes.
 */
#include "visual/Mat4.h"

#include <cmath>

Mat4 Mat4::identity()
{
    Mat4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

Mat4 Mat4::rotationY (float a)
{
    auto r = identity();
    const auto c = std::cos (a), s = std::sin (a);
    r.m[0] = c;
    r.m[2] = -s;
    r.m[8] = s;
    r.m[10] = c;
    return r;
}

Mat4 Mat4::rotationX (float a)
{
    auto r = identity();
    const auto c = std::cos (a), s = std::sin (a);
    r.m[5] = c;
    r.m[6] = s;
    r.m[9] = -s;
    r.m[10] = c;
    return r;
}

Mat4 Mat4::scaling (float s)
{
    // Starts zeroed, so only the three scales and the 1 at index 15 are set and every other
    // element stays 0.
    Mat4 r;
    r.m[0] = r.m[5] = r.m[10] = s;
    r.m[15] = 1.0f;
    return r;
}

Mat4 Mat4::translation (float x, float y, float z)
{
    auto r = identity();
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Mat4 Mat4::perspective (float fovY, float aspect, float zNear, float zFar)
{
    Mat4 r;
    // f is the cotangent of half the vertical field of view; m[11] = -1 copies -z into w for the
    // perspective divide.
    const auto f = 1.0f / std::tan (fovY / 2.0f);
    r.m[0] = f / aspect;
    r.m[5] = f;
    r.m[10] = (zFar + zNear) / (zNear - zFar);
    r.m[11] = -1.0f;
    r.m[14] = 2.0f * zFar * zNear / (zNear - zFar);
    return r;
}

Mat4 Mat4::product (const Mat4& a, const Mat4& b)
{
    Mat4 r;

    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
        {
            float sum = 0.0f;

            for (int k = 0; k < 4; ++k)
                sum += a.m[(size_t) (4 * k + row)] * b.m[(size_t) (4 * column + k)];

            r.m[(size_t) (4 * column + row)] = sum;
        }

    return r;
}
