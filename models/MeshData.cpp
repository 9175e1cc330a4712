#include "models/MeshData.h"

#include "models/LargeBuffer.h"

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
// Open addressing over small slots that hold an entry number; keys and sums live in dense arrays
// in first-seen order. Every corner remembers its entry, so the smoothing pass needs no second
// lookup. Keeping the probed table small keeps it in cache.
class WeldMap
{
public:
    explicit WeldMap (size_t expectedEntries)
    {
        size_t capacity = 16;

        while ((double) capacity * maxLoad < (double) expectedEntries)
            capacity *= 2;

        resizeTable (capacity);
        keys.reserve (expectedEntries);
        sums.reserve (expectedEntries);
    }

    uint32_t add (uint64_t key, Float3 faceNormal)
    {
        // Neighbouring triangles share corners, so most keys were seen moments ago: a small
        // direct-mapped cache of recent keys answers those without probing the big table.
        const uint64_t hash = hashOf (key);
        auto& recentEntry = recent[(size_t) (hash >> (64 - recentBits))];
        uint32_t entry;

        if (recentEntry.key == key)
        {
            entry = recentEntry.entry;
        }
        else
        {
            entry = findOrInsert (key, hash);
            recentEntry = { key, entry };
        }

        sums[entry] = ::add (sums[entry], faceNormal);
        return entry;
    }

    Float3 sum (uint32_t entry) const noexcept { return sums[entry]; }

private:
    static constexpr uint32_t empty = ~(uint32_t) 0;
    static constexpr double maxLoad = 0.7;
    static constexpr int recentBits = 14;

    struct Recent
    {
        uint64_t key = ~(uint64_t) 0;   // keys use 63 bits: never a key
        uint32_t entry = 0;
    };

    uint32_t findOrInsert (uint64_t key, uint64_t hash)
    {
        size_t slot = findSlot (key, hash);

        if (slots[slot] == empty)
        {
            if ((double) (keys.size() + 1) > (double) slots.size() * maxLoad)
            {
                resizeTable (slots.size() * 2);
                slot = findSlot (key, hash);
            }

            slots[slot] = (uint32_t) keys.size();
            keys.push_back (key);
            sums.push_back ({});
        }

        return slots[slot];
    }

    static uint64_t hashOf (uint64_t key) noexcept { return key * 0x9E3779B97F4A7C15ull; }

    size_t findSlot (uint64_t key, uint64_t hash) const noexcept
    {
        const size_t mask = slots.size() - 1;
        size_t slot = (size_t) (hash >> shift) & mask;

        while (slots[slot] != empty && keys[slots[slot]] != key)
            slot = (slot + 1) & mask;

        return slot;
    }

    void resizeTable (size_t capacity)
    {
        std::vector<uint32_t> fresh;
        reserveLarge (fresh, capacity);
        fresh.resize (capacity, empty);
        slots.swap (fresh);

        int bits = 0;
        while (((size_t) 1 << bits) < capacity)
            ++bits;
        shift = 64 - bits;

        for (uint32_t entry = 0; entry < (uint32_t) keys.size(); ++entry)
            slots[findSlot (keys[entry], hashOf (keys[entry]))] = entry;
    }

    std::vector<Recent> recent = std::vector<Recent> ((size_t) 1 << recentBits);
    std::vector<uint32_t> slots;
    std::vector<uint64_t> keys;
    std::vector<Float3> sums;
    int shift = 60;
};

// The first running area at or above a target: a bisection narrowed first by a coarse table of
// where evenly spaced targets land, which gives the same index as a plain search of all areas.
class AreaSearch
{
public:
    explicit AreaSearch (const std::vector<double>& runningAreas)
        : areas (runningAreas), total (runningAreas.back())
    {
        const size_t buckets = std::min<size_t> (65536, areas.size());
        step = total / (double) buckets;
        starts.resize (buckets + 1);

        for (size_t b = 0; b <= buckets; ++b)
            starts[b] = lowerBound (0, areas.size(), boundary (b));
    }

    size_t find (double target) const noexcept
    {
        const size_t buckets = starts.size() - 1;
        size_t b = step > 0.0 ? (size_t) std::min ((double) buckets - 1, std::max (0.0, std::floor (target / step))) : 0;

        // The division may land one bucket off; the boundaries themselves decide.
        while (b > 0 && target < boundary (b))
            --b;

        while (b + 1 < buckets && target >= boundary (b + 1))
            ++b;

        const size_t end = target < boundary (b + 1) ? starts[b + 1] + 1 : areas.size();
        return lowerBound (starts[b], std::min (end, areas.size()), target);
    }

private:
    double boundary (size_t b) const noexcept { return (double) b * step; }

    size_t lowerBound (size_t first, size_t last, double target) const noexcept
    {
        return (size_t) (std::lower_bound (areas.begin() + (std::ptrdiff_t) first,
                                           areas.begin() + (std::ptrdiff_t) last, target) - areas.begin());
    }

    const std::vector<double>& areas;
    double total, step = 0.0;
    std::vector<size_t> starts;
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
    std::vector<Float3> faceNormals;
    std::vector<double> areas;
    reserveLarge (faceNormals, count);
    reserveLarge (areas, count);
    faceNormals.resize (count);
    areas.resize (count);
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
        std::vector<uint32_t> cornerIds;
        reserveLarge (cornerIds, corners);
        cornerIds.resize (corners);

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
    reserveLarge (result->vertices, count * 3 * MeshData::floatsPerVertex);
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
    reserveLarge (result->points, (size_t) MeshData::pointCount * MeshData::floatsPerPoint);
    result->points.resize ((size_t) MeshData::pointCount * MeshData::floatsPerPoint);
    float* out = result->points.data();
    const double totalArea = areas.back();
    const AreaSearch search (areas);

    for (int i = 0; i < MeshData::pointCount; ++i)
    {
        const double target = (double) random.next() * totalArea;
        const size_t t = std::min (search.find (target), count - 1);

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
