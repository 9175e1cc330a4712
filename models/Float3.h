#pragma once

#include <cmath>

// Three single-precision components; every operation below stays in single precision.
struct Float3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The fallback direction wherever a vector has none of its own.
constexpr Float3 upAxis { 0.0f, 1.0f, 0.0f };

inline Float3 add (Float3 a, Float3 b) noexcept { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
inline Float3 sub (Float3 a, Float3 b) noexcept { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
inline Float3 scale (Float3 a, float s) noexcept { return { s * a.x, s * a.y, s * a.z }; }
inline float dot (Float3 a, Float3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Float3 cross (Float3 a, Float3 b) noexcept
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

inline float length (Float3 a) noexcept { return std::sqrt (dot (a, a)); }

inline bool isFinite (Float3 a) noexcept
{
    return std::isfinite (a.x) && std::isfinite (a.y) && std::isfinite (a.z);
}

// The unit vector along a, or the fallback when a is too short or not finite to have one.
inline Float3 normalizedOr (Float3 a, Float3 fallback) noexcept
{
    const float len = length (a);

    if (len > 1e-20f && std::isfinite (len))
        return scale (a, 1.0f / len);

    return fallback;
}
