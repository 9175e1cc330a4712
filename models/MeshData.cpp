#include "models/MeshData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{
constexpr float third = 0.33333334f;
constexpr Float3 upAxis { 0.0f, 1.0f, 0.0f };

bool isUsableTriangle (Float3 p0, Float3 p1, Float3 p2) noexcept
{
    if (! (isFinite (p0) && isFinite (p1) && isFinite (p2)))
        return false;

    const float area2 = length (cross (sub (p1, p0), sub (p2, p0)));
    return area2 > 0.0f && std::isfinite (area2);
}

void moveTriangle (RawMesh& raw, size_t from, size_t to) noexcept
{
    for (size_t k = 0; k < 3; ++k)
    {
        raw.positions[to * 3 + k] = raw.positions[from * 3 + k];
        raw.normals[to * 3 + k] = raw.normals[from * 3 + k];
    }
}

void truncateTriangles (RawMesh& raw, size_t count)
{
    raw.positions.resize (count * 3);
    raw.normals.resize (count * 3);
}

// Midpoint of one axis. Halving each end first gives the same result as halving the sum
// (scaling by two does not change rounding) but cannot overflow when both ends are huge.
float midpoint (float lo, float hi) noexcept
{
    const float m = (lo + hi) * 0.5f;
    return std::isfinite (m) ? m : lo * 0.5f + hi * 0.5f;
}

// The weld map: normalised-position key -> running sum of the face normals around that point.
// Open addressing over the keys; the sums live in a dense array in first-seen order, and every
// corner remembers the index of its sum, so the smoothing pass needs no second lookup.
class WeldMap
{
public:
    explicit WeldMap (size_t expectedEntries)
    {
        size_t capacity = 16;

        while ((double) capacity * maxLoad < (double) expectedEntries)
            capacity *= 2;

        resizeTable (capacity);
        sums.reserve (expectedEntries);
    }

    uint32_t add (uint64_t key, Float3 faceNormal)
    {
        size_t slot = findSlot (key);

        if (keys[slot] == emptyKey)
        {
            if ((double) (sums.size() + 1) > (double) keys.size() * maxLoad)
            {
                resizeTable (keys.size() * 2);
                slot = findSlot (key);
            }

            keys[slot] = key;
            ids[slot] = (uint32_t) sums.size();
            sums.push_back ({});
        }

        auto& sum = sums[ids[slot]];
        sum = add3 (sum, faceNormal);
        return ids[slot];
    }

    Float3 sum (uint32_t id) const noexcept { return sums[id]; }

private:
    // Keys use 63 bits, so this value never occurs as a key.
    static constexpr uint64_t emptyKey = ~(uint64_t) 0;
    static constexpr double maxLoad = 0.7;

    static Float3 add3 (Float3 a, Float3 b) noexcept { return ::add (a, b); }

    size_t findSlot (uint64_t key) const noexcept
    {
        const size_t mask = keys.size() - 1;
        size_t slot = (size_t) ((key * 0x9E3779B97F4A7C15ull) >> shift) & mask;

        while (keys[slot] != emptyKey && keys[slot] != key)
            slot = (slot + 1) & mask;

        return slot;
    }

    void resizeTable (size_t capacity)
    {
        std::vector<uint64_t> oldKeys (capacity, emptyKey);
        std::vector<uint32_t> oldIds (capacity);
        oldKeys.swap (keys);
        oldIds.swap (ids);

        int bits = 0;
        while (((size_t) 1 << bits) < capacity)
            ++bits;
        shift = 64 - bits;

        for (size_t i = 0; i < oldKeys.size(); ++i)
        {
            if (oldKeys[i] != emptyKey)
            {
                const size_t slot = findSlot (oldKeys[i]);
                keys[slot] = oldKeys[i];
                ids[slot] = oldIds[i];
            }
        }
    }

    std::vector<uint64_t> keys;
    std::vector<uint32_t> ids;
    std::vector<Float3> sums;
    int shift = 60;
};

class UnitRandom
{
public:
    float next() noexcept { return (float) (generator() >> 8) * (1.0f / 16777216.0f); }

private:
    std::mt19937 generator { 0x1234abcdu };
};
} // namespace

uint64_t makeWeldKey (Float3 p) noexcept
{
    auto axisKey = [] (float v) -> uint64_t
    {
        const float k = (v + 1.0f) * 1000000.0f;

        if (std::isnan (k) || k <= 0.0f)
            return 0;

        // Clamp before converting: a float beyond the integer range must not be cast.
        if (k >= 2097151.0f)
            return 2097151;

        // Half away from zero; exact in double for every k below the clamp.
        return (uint64_t) std::floor ((double) k + 0.5);
    };

    return axisKey (p.x) | (axisKey (p.y) << 21) | (axisKey (p.z) << 42);
}

std::shared_ptr<MeshData> finishMesh (RawMesh& raw, const juce::String& name)
{
    auto result = std::make_shared<MeshData>();
    result->name = name;

    // A reader that broke the invariant must not make us read past the normals.
    raw.positions.resize (raw.positions.size() / 3 * 3);
    raw.normals.resize (raw.positions.size());

    // Cleaning: drop non-finite and zero-area triangles, keeping the survivors in order.
    const size_t n = raw.positions.size() / 3;
    size_t kept = 0;

    for (size_t t = 0; t < n; ++t)
    {
        if (isUsableTriangle (raw.positions[t * 3], raw.positions[t * 3 + 1], raw.positions[t * 3 + 2]))
        {
            if (kept != t)
                moveTriangle (raw, t, kept);

            ++kept;
        }
    }

    if (kept == 0)
    {
        truncateTriangles (raw, 0);
        result->error = "Model contains no usable triangles";
        return result;
    }

    result->totalTriangleCount = (int) std::min<size_t> (kept, (size_t) std::numeric_limits<int>::max());

    // Cap: an evenly spaced subset keeps the whole shape recognisable.
    size_t count = kept;
    const size_t cap = (size_t) MeshData::maxTriangles;

    if (kept > cap)
    {
        const size_t stride = (kept + cap - 1) / cap;
        count = (kept + stride - 1) / stride;

        for (size_t i = 1; i < count; ++i)
            moveTriangle (raw, i * stride, i);
    }

    truncateTriangles (raw, count);

    // Centre on the bounding box and scale the farthest corner to distance 1.
    auto& positions = raw.positions;
    auto& normals = raw.normals;
    const size_t corners = count * 3;

    Float3 lo = positions[0], hi = positions[0];

    for (const auto& p : positions)
    {
        lo = { std::min (lo.x, p.x), std::min (lo.y, p.y), std::min (lo.z, p.z) };
        hi = { std::max (hi.x, p.x), std::max (hi.y, p.y), std::max (hi.z, p.z) };
    }

    const double cx = midpoint (lo.x, hi.x), cy = midpoint (lo.y, hi.y), cz = midpoint (lo.z, hi.z);
    double maxSquared = 0.0;

    for (const auto& p : positions)
    {
        const double dx = (double) p.x - cx, dy = (double) p.y - cy, dz = (double) p.z - cz;
        maxSquared = std::max (maxSquared, dx * dx + dy * dy + dz * dz);
    }

    const double radius = std::sqrt (maxSquared);

    if (! (radius > 0.0) || ! std::isfinite (radius))
    {
        result->error = "Model has no size";
        return result;
    }

    for (auto& p : positions)
        p = { (float) (((double) p.x - cx) / radius),
              (float) (((double) p.y - cy) / radius),
              (float) (((double) p.z - cz) / radius) };

    // Face normals (unnormalised: twice the area), running areas, and the supplied normals checked.
    std::vector<Float3> faceNormals (count);
    std::vector<double> areas (count);
    double runningArea = 0.0;
    bool anyMissing = false;

    for (size_t t = 0; t < count; ++t)
    {
        const Float3* p = positions.data() + t * 3;
        faceNormals[t] = cross (sub (p[1], p[0]), sub (p[2], p[0]));
        runningArea += (double) length (faceNormals[t]) * 0.5 + 1e-12;
        areas[t] = runningArea;

        for (size_t k = 0; k < 3; ++k)
        {
            auto& normal = normals[t * 3 + k];

            if (! isFinite (normal) || dot (normal, normal) < 1e-12f)
            {
                normal = {};
                anyMissing = true;
            }
            else
            {
                normal = normalizedOr (normal, upAxis);
            }
        }
    }

    // Missing normals: the area-weighted average of the faces around the welded position,
    // unless it bends more than 60 degrees away from the corner's own face.
    if (anyMissing)
    {
        WeldMap map (2 * count);
        std::vector<uint32_t> cornerIds (corners);

        for (size_t t = 0; t < count; ++t)
            for (size_t k = 0; k < 3; ++k)
                cornerIds[t * 3 + k] = map.add (makeWeldKey (positions[t * 3 + k]), faceNormals[t]);

        for (size_t t = 0; t < count; ++t)
        {
            const Float3 faceUnit = normalizedOr (faceNormals[t], upAxis);

            for (size_t k = 0; k < 3; ++k)
            {
                auto& normal = normals[t * 3 + k];

                if (dot (normal, normal) > 0.5f)
                    continue;

                const Float3 smooth = normalizedOr (map.sum (cornerIds[t * 3 + k]), faceUnit);
                normal = dot (smooth, faceUnit) > 0.5f ? smooth : faceUnit;
            }
        }
    }

    UnitRandom random;

    result->triangleCount = (int) count;
    result->vertices.resize (count * 3 * MeshData::floatsPerVertex);
    float* v = result->vertices.data();

    for (size_t t = 0; t < count; ++t)
    {
        const Float3* p = positions.data() + t * 3;
        const Float3 centre = scale (add (add (p[0], p[1]), p[2]), third);
        const float r = random.next();

        for (size_t k = 0; k < 3; ++k)
        {
            const Float3 nk = normals[t * 3 + k];
            *v++ = p[k].x;  *v++ = p[k].y;  *v++ = p[k].z;
            *v++ = nk.x;    *v++ = nk.y;    *v++ = nk.z;
            *v++ = centre.x; *v++ = centre.y; *v++ = centre.z;
            *v++ = r;
        }
    }

    // Surface points, uniform by area: pick a triangle by running area, then a point in it.
    result->points.resize ((size_t) MeshData::pointCount * MeshData::floatsPerPoint);
    float* out = result->points.data();
    const double totalArea = areas.back();

    for (int i = 0; i < MeshData::pointCount; ++i)
    {
        const double target = (double) random.next() * totalArea;
        size_t t = (size_t) (std::lower_bound (areas.begin(), areas.end(), target) - areas.begin());
        t = std::min (t, count - 1);

        const float s = std::sqrt (random.next());
        const float u3 = random.next();
        const float w0 = 1.0f - s, w1 = s * (1.0f - u3), w2 = s * u3;

        const Float3* p = positions.data() + t * 3;
        const Float3* nn = normals.data() + t * 3;
        const Float3 position = add (add (scale (p[0], w0), scale (p[1], w1)), scale (p[2], w2));
        const Float3 normal = normalizedOr (add (add (scale (nn[0], w0), scale (nn[1], w1)), scale (nn[2], w2)), upAxis);

        *out++ = position.x; *out++ = position.y; *out++ = position.z;
        *out++ = normal.x;   *out++ = normal.y;   *out++ = normal.z;
        *out++ = random.next();
    }

    return result;
}
