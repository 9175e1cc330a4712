#pragma once

#include <array>

// A 4 x 4 float matrix in column-major order: the element of row r and column c is at index
// 4c + r, the order OpenGL takes untransposed. The builders take angles in radians.
struct Mat4
{
    std::array<float, 16> m {};

    const float* data() const noexcept { return m.data(); }
    float operator[] (int index) const noexcept { return m[(size_t) index]; }

    static Mat4 identity();
    // Turn about the y axis: rows (cos a, 0, sin a), (0, 1, 0), (-sin a, 0, cos a).
    static Mat4 rotationY (float a);
    // Turn about the x axis: rows (1, 0, 0), (0, cos a, -sin a), (0, sin a, cos a).
    static Mat4 rotationX (float a);
    static Mat4 scaling (float s);
    static Mat4 translation (float x, float y, float z);
    // OpenGL's perspective projection: depth from -zNear to -zFar maps to -1 .. 1.
    static Mat4 perspective (float fovY, float aspect, float zNear, float zFar);
    // a times b: b is applied to a vector first.
    static Mat4 product (const Mat4& a, const Mat4& b);
};
