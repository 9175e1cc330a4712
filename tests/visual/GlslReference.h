#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

// The prelude's shared GLSL functions worked out on the CPU in single precision, step by step
// as the GLSL text writes them, for tests that compare a program's pixels with their formulas.
namespace glslReference
{
constexpr float tau = 6.28318531f;

struct V2 { float x, y; };
struct V3 { float x, y, z; };

inline float fract (float x) { return x - std::floor (x); }
inline float mixf (float a, float b, float t) { return a * (1.0f - t) + b * t; }

inline float smoothstepf (float e0, float e1, float x)
{
    const auto t = juce::jlimit (0.0f, 1.0f, (x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// rot (a) * v: v turned clockwise by a.
inline V2 rot (float a, V2 v)
{
    const auto c = std::cos (a), s = std::sin (a);
    return { v.x * c + v.y * s, -v.x * s + v.y * c };
}

inline float hash11 (float p)
{
    auto q = fract (p * 0.1031f);
    q *= q + 33.33f;
    q *= q + q;
    return fract (q);
}

inline float hash21 (V2 p)
{
    V3 q { fract (p.x * 0.1031f), fract (p.y * 0.1031f), fract (p.x * 0.1031f) };
    const auto d = q.x * (q.y + 33.33f) + q.y * (q.z + 33.33f) + q.z * (q.x + 33.33f);
    q = { q.x + d, q.y + d, q.z + d };
    return fract ((q.x + q.y) * q.z);
}

inline V2 hash22 (V2 p)
{
    V3 q { fract (p.x * 0.1031f), fract (p.y * 0.1030f), fract (p.x * 0.0973f) };
    const auto d = q.x * (q.y + 33.33f) + q.y * (q.z + 33.33f) + q.z * (q.x + 33.33f);
    q = { q.x + d, q.y + d, q.z + d };
    return { fract ((q.x + q.y) * q.z), fract ((q.x + q.z) * q.y) };
}

inline float vnoise (V2 p)
{
    const V2 i { std::floor (p.x), std::floor (p.y) };
    V2 f { fract (p.x), fract (p.y) };
    f = { f.x * f.x * (3.0f - 2.0f * f.x), f.y * f.y * (3.0f - 2.0f * f.y) };
    return mixf (mixf (hash21 (i), hash21 ({ i.x + 1.0f, i.y }), f.x),
                 mixf (hash21 ({ i.x, i.y + 1.0f }), hash21 ({ i.x + 1.0f, i.y + 1.0f }), f.x),
                 f.y);
}

inline float fbm (V2 p)
{
    float s = 0.0f, a = 0.5f;

    for (int octave = 0; octave < 5; ++octave)
    {
        s += a * vnoise (p);
        const auto r = rot (0.5f, p);
        p = { r.x * 2.02f + 17.0f, r.y * 2.02f + 17.0f };
        a *= 0.5f;
    }

    return s;
}

inline V3 pal (float t, V3 a, V3 b, V3 c, V3 d)
{
    return { a.x + b.x * std::cos (tau * (c.x * t + d.x)),
             a.y + b.y * std::cos (tau * (c.y * t + d.y)),
             a.z + b.z * std::cos (tau * (c.z * t + d.z)) };
}

inline V3 rainbow (float t) { return pal (t, { 0.5f, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.5f }, { 1.0f, 1.0f, 1.0f }, { 0.0f, 0.33f, 0.67f }); }
inline float luma (V3 c) { return c.x * 0.299f + c.y * 0.587f + c.z * 0.114f; }

// The audio texture's rows sampled like the GPU: linear between texel centres, clamped at the
// edges.
inline float sampleRow (const std::vector<float>& row, float x)
{
    const auto u = juce::jlimit (0.002f, 0.998f, x);
    const auto texel = u * (float) row.size() - 0.5f;
    const auto i0 = (int) std::floor (texel);
    const auto f = texel - (float) i0;
    const auto at = [&row] (int i) { return row[(size_t) juce::jlimit (0, (int) row.size() - 1, i)]; };
    return mixf (at (i0), at (i0 + 1), f);
}
} // namespace glslReference
