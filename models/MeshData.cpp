#include "models/MeshData.h"

#include "models/LargeBuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
constexpr float third = 0.33333334f;

// Random reads into arrays of many megabytes wait for memory one at a time unless the line is
// asked for early; the loops below ask a few items ahead and work on items asked for before.
inline void prefetch (const void* address) noexcept
{
#if defined (__GNUC__)
    __builtin_prefetch (address);
#else
    (void) address;
#endif
}

// A triangle is usable when its nine coordinates are finite and the length of its cross product
// is above 0 and finite. The squared length alone decides that: it is positive and finite exactly
// when the length is, and a coordinate that is not finite always makes it infinite or NaN (each
// axis's edge components are multiplied by the other axes' in two components of the cross
// product, and a product with an infinity is never finite).
bool isUsableTriangle (Float3 p0, Float3 p1, Float3 p2) noexcept
{
    const Float3 c = cross (sub (p1, p0), sub (p2, p0));
    const float squared = dot (c, c);
    return squared > 0.0f && squared <= std::numeric_limits<float>::max();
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

// The axis-aligned box of the corners given to it, one after another. The order matters for
// the sign of a zero at an end, so corners go in in the order of the mesh.
struct Bounds
{
    Float3 lo, hi;

    void include (Float3 p) noexcept
    {
        lo = { std::min (lo.x, p.x), std::min (lo.y, p.y), std::min (lo.z, p.z) };
        hi = { std::max (hi.x, p.x), std::max (hi.y, p.y), std::max (hi.z, p.z) };
    }

    void include (const Float3* triangle) noexcept
    {
        include (triangle[0]);
        include (triangle[1]);
        include (triangle[2]);
    }
};

// Midpoint of one axis. Halving each end first gives the same result as halving the sum
// (scaling by two does not change rounding) but cannot overflow when both ends are huge.
float midpoint (float lo, float hi) noexcept
{
    const float m = (lo + hi) * 0.5f;
    return std::isfinite (m) ? m : lo * 0.5f + hi * 0.5f;
}

// Moves corners into the unit sphere: each coordinate becomes ((double) p - centre) / radius,
// stored as a float. The divisions are most of the work of a pass over the corners; two of them
// go in one instruction where the processor has them (with the same correctly rounded results).
struct Normaliser
{
    double cx, cy, cz, radius;

    void apply (Float3* corners, size_t n) const noexcept
    {
        size_t i = 0;

#if defined (__SSE2__)
        const __m128d xy = _mm_set_pd (cy, cx), zx = _mm_set_pd (cx, cz), yz = _mm_set_pd (cz, cy);
        const __m128d r = _mm_set1_pd (radius);

        for (; i + 1 < n; i += 2)
        {
            Float3& a = corners[i];
            Float3& b = corners[i + 1];
            alignas (16) double out[6];
            _mm_store_pd (out, _mm_div_pd (_mm_sub_pd (_mm_set_pd ((double) a.y, (double) a.x), xy), r));
            _mm_store_pd (out + 2, _mm_div_pd (_mm_sub_pd (_mm_set_pd ((double) b.x, (double) a.z), zx), r));
            _mm_store_pd (out + 4, _mm_div_pd (_mm_sub_pd (_mm_set_pd ((double) b.z, (double) b.y), yz), r));
            a = { (float) out[0], (float) out[1], (float) out[2] };
            b = { (float) out[3], (float) out[4], (float) out[5] };
        }
#endif

        for (; i < n; ++i)
        {
            Float3& p = corners[i];
            p = { (float) (((double) p.x - cx) / radius),
                  (float) (((double) p.y - cy) / radius),
                  (float) (((double) p.z - cz) / radius) };
        }
    }
};

// The weld map: normalised-position key -> running sum of the face normals around that point.
// The entries (key and sum) live in a dense array in first-seen order, where neighbouring
// triangles find them close together. The probed table is open addressing over small slots that
// hold an entry number and more bits of the key's hash, so that a probe rarely needs the entry
// itself and many slots share one memory line. Every corner remembers its entry, so the smoothing
// pass needs no second lookup.
class WeldMap
{
public:
    explicit WeldMap (size_t expectedEntries)
    {
        size_t capacity = 16;

        while ((double) capacity * maxLoad < (double) expectedEntries)
            capacity *= 2;

        makeTable (capacity);
        reserveLarge (entries, expectedEntries);
    }

    // Keys come straight from a file's coordinates, and with a fixed hash a file can be made
    // whose keys all crowd into a few slots, so that every insertion walks one long run (minutes
    // for one model). Each map therefore mixes its keys with a seed of its own. Where an entry
    // lands only decides how fast it is found, never the sums, so the result stays the same.
    uint64_t hashOf (uint64_t key) const noexcept
    {
        uint64_t h = key ^ seed;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return h;
    }

    // Asks for the table line of a hash that add will see a little later.
    void prefetch (uint64_t hash) const noexcept { ::prefetch (table.data() + slotOf (hash)); }

    uint32_t add (uint64_t key, uint64_t hash, Float3 faceNormal)
    {
        const uint32_t entry = findOrInsert (key, hash);
        entries[entry].sum = ::add (entries[entry].sum, faceNormal);
        return entry;
    }

    Float3 sum (uint32_t entry) const noexcept { return entries[entry].sum; }

private:
    static constexpr double maxLoad = 0.7;

    struct Slot
    {
        uint32_t entryPlusOne;   // 0: empty
        uint32_t check;          // the low half of the key's hash
    };

    struct Entry
    {
        uint64_t key;
        Float3 sum;
    };

    size_t slotOf (uint64_t hash) const noexcept { return (size_t) (hash >> shift); }

    uint32_t findOrInsert (uint64_t key, uint64_t hash)
    {
        const auto check = (uint32_t) hash;
        size_t slot = slotOf (hash);

        for (;; slot = (slot + 1) & mask)
        {
            const Slot s = table[slot];

            if (s.entryPlusOne == 0)
                break;

            if (s.check == check && entries[s.entryPlusOne - 1].key == key)
                return s.entryPlusOne - 1;
        }

        if ((double) (entries.size() + 1) > (double) table.getSize() * maxLoad)
        {
            grow();
            slot = emptySlotFor (hash);
        }

        entries.push_back ({ key, {} });
        table[slot] = { (uint32_t) entries.size(), check };
        return (uint32_t) entries.size() - 1;
    }

    size_t emptySlotFor (uint64_t hash) const noexcept
    {
        size_t slot = slotOf (hash);

        while (table[slot].entryPlusOne != 0)
            slot = (slot + 1) & mask;

        return slot;
    }

    void makeTable (size_t capacity)
    {
        table = LargeArray<Slot> (capacity, true);
        mask = capacity - 1;

        int bits = 0;
        while (((size_t) 1 << bits) < capacity)
            ++bits;

        shift = 64 - bits;
    }

    void grow()
    {
        makeTable (table.getSize() * 2);

        for (size_t i = 0; i < entries.size(); ++i)
        {
            const uint64_t hash = hashOf (entries[i].key);
            table[emptySlotFor (hash)] = { (uint32_t) i + 1, (uint32_t) hash };
        }
    }

    static uint64_t makeSeed() noexcept
    {
        try
        {
            std::random_device device;
            return ((uint64_t) device() << 32) ^ (uint64_t) device();
        }
        catch (...)
        {
            return (uint64_t) std::chrono::steady_clock::now().time_since_epoch().count() * 0x9E3779B97F4A7C15ull;
        }
    }

    const uint64_t seed = makeSeed();
    LargeArray<Slot> table;
    std::vector<Entry> entries;
    size_t mask = 0;
    int shift = 60;
};

// The first running area at or above a target: a bisection narrowed first by a coarse table of
// where evenly spaced targets land, which gives the same index as a plain search of all areas.
// A search goes in steps (guess a bucket, narrow the range, search it), so that a caller can ask
// for the memory of the next step in between.
class AreaSearch
{
public:
    struct Range
    {
        size_t first, last;
    };

    AreaSearch (const double* runningAreas, size_t count)
        : areas (runningAreas), size (count), total (runningAreas[count - 1])
    {
        buckets = std::min<size_t> (65536, size);
        step = total / (double) buckets;
        inverseStep = step > 0.0 ? 1.0 / step : 0.0;
        starts.resize (buckets + 1);

        for (size_t b = 0; b <= buckets; ++b)
            starts[b] = (uint32_t) lowerBound ({ 0, size }, boundary (b));
    }

    // The bucket the target most likely falls in; narrow checks it against the boundaries.
    size_t guess (double target) const noexcept
    {
        return step > 0.0 ? (size_t) std::min ((double) buckets - 1, std::max (0.0, target * inverseStep)) : 0;
    }

    const uint32_t* startOf (size_t bucket) const noexcept { return starts.data() + bucket; }

    // Where the index for the target lies: the index is in [first, last], or size if no area
    // reaches the target.
    Range narrow (double target, size_t b) const noexcept
    {
        // The guess may land a bucket off; the boundaries themselves decide.
        while (b > 0 && target < boundary (b))
            --b;

        while (b + 1 < buckets && target >= boundary (b + 1))
            ++b;

        const size_t end = target < boundary (b + 1) ? (size_t) starts[b + 1] + 1 : size;
        return { starts[b], std::min (end, size) };
    }

    // std::lower_bound over the range, without branches that depend on the data.
    size_t lowerBound (Range range, double target) const noexcept
    {
        size_t length = range.last - range.first;

        if (length == 0)
            return range.first;

        const double* base = areas + range.first;

        while (length > 1)
        {
            const size_t half = length / 2;
            base = base[half] < target ? base + half : base;
            length -= half;
        }

        return (size_t) (base - areas) + (*base < target ? 1 : 0);
    }

    const double* areaAt (size_t i) const noexcept { return areas + std::min (i, size - 1); }

private:
    double boundary (size_t b) const noexcept { return (double) b * step; }

    const double* areas;
    size_t size, buckets = 0;
    double total, step = 0.0, inverseStep = 0.0;
    std::vector<uint32_t> starts;
};

// Repairs the missing normals of one triangle's corners (those with a squared length not above
// 0.5): each takes the unit sum of the face normals around its welded position, unless that is
// more than 60 degrees from its own face, or has no direction; then it takes the face's unit
// normal. The face's and the corners' unit vectors are made four at a time where the processor
// can, with the same correctly rounded square roots and divisions as one at a time.
template <typename Map>
void repairNormals (Float3 (&normals)[3], Float3 faceNormal, const Map& map, const uint32_t* cornerIds) noexcept
{
    bool missing[3];
    Float3 v[4] = { faceNormal, faceNormal, faceNormal, faceNormal };

    for (size_t k = 0; k < 3; ++k)
    {
        missing[k] = ! (dot (normals[k], normals[k]) > 0.5f);

        if (missing[k])
            v[k + 1] = map.sum (cornerIds[k]);
    }

    if (! (missing[0] || missing[1] || missing[2]))
        return;

    Float3 unit[4];
    bool valid[4];

#if defined (__SSE2__)
    const __m128 x = _mm_setr_ps (v[0].x, v[1].x, v[2].x, v[3].x);
    const __m128 y = _mm_setr_ps (v[0].y, v[1].y, v[2].y, v[3].y);
    const __m128 z = _mm_setr_ps (v[0].z, v[1].z, v[2].z, v[3].z);
    const __m128 length = _mm_sqrt_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (x, x), _mm_mul_ps (y, y)), _mm_mul_ps (z, z)));
    const __m128 inverse = _mm_div_ps (_mm_set1_ps (1.0f), length);
    const int validBits = _mm_movemask_ps (_mm_and_ps (_mm_cmpgt_ps (length, _mm_set1_ps (1e-20f)),
                                                       _mm_cmple_ps (length, _mm_set1_ps (std::numeric_limits<float>::max()))));
    alignas (16) float ux[4], uy[4], uz[4];
    _mm_store_ps (ux, _mm_mul_ps (inverse, x));
    _mm_store_ps (uy, _mm_mul_ps (inverse, y));
    _mm_store_ps (uz, _mm_mul_ps (inverse, z));

    for (int i = 0; i < 4; ++i)
    {
        unit[i] = { ux[i], uy[i], uz[i] };
        valid[i] = ((validBits >> i) & 1) != 0;
    }
#else
    for (int i = 0; i < 4; ++i)
    {
        const float length = ::length (v[i]);
        valid[i] = length > 1e-20f && std::isfinite (length);
        unit[i] = scale (v[i], 1.0f / length);
    }
#endif

    // As normalizedOr: the unit vector where the length allows one, else the fallback.
    const Float3 faceUnit = valid[0] ? unit[0] : upAxis;

    for (size_t k = 0; k < 3; ++k)
    {
        if (! missing[k])
            continue;

        const Float3 smooth = valid[k + 1] ? unit[k + 1] : faceUnit;
        normals[k] = dot (smooth, faceUnit) > 0.5f ? smooth : faceUnit;
    }
}

class UnitRandom
{
public:
    float next() noexcept { return (float) (generator() >> 8) * (1.0f / 16777216.0f); }

private:
    std::mt19937 generator { 0x1234abcdu };
};

// Appends to a float array through a small buffer that stays in the cache: the array grows
// without being cleared first, and each append costs no capacity check.
template <size_t capacity>
class StagedAppender
{
public:
    explicit StagedAppender (std::vector<float>& destination) : out (destination) {}
    float* reserve (size_t count) noexcept
    {
        jassert (count <= capacity);

        if (used + count > capacity)
            flush();

        float* p = staging + used;
        used += count;
        return p;
    }

    void flush()
    {
        out.insert (out.end(), staging, staging + used);
        used = 0;
    }

private:
    std::vector<float>& out;
    float staging[capacity];
    size_t used = 0;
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

        // Half away from zero; exact in double for every k below the clamp, and k is positive
        // here, so dropping the fraction is the floor.
        return (uint64_t) ((double) k + 0.5);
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

    // Cleaning: drop non-finite and zero-area triangles, keeping the survivors in order. The box
    // of the survivors comes with it, for the common case that the cap keeps all of them.
    const size_t n = raw.positions.size() / 3;
    size_t kept = 0;
    Bounds bounds {};

    for (size_t t = 0; t < n; ++t)
    {
        const Float3* p = raw.positions.data() + t * 3;

        if (isUsableTriangle (p[0], p[1], p[2]))
        {
            if (kept == 0)
                bounds = { p[0], p[0] };

            bounds.include (p);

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
        bounds = { raw.positions[0], raw.positions[0] };
        bounds.include (raw.positions.data());

        for (size_t i = 1; i < count; ++i)
        {
            moveTriangle (raw, i * stride, i);
            bounds.include (raw.positions.data() + i * 3);
        }
    }

    truncateTriangles (raw, count);

    // Centre on the bounding box and scale the farthest corner to distance 1.
    auto& positions = raw.positions;
    auto& normals = raw.normals;
    const size_t corners = count * 3;

    const double cx = midpoint (bounds.lo.x, bounds.hi.x), cy = midpoint (bounds.lo.y, bounds.hi.y),
                 cz = midpoint (bounds.lo.z, bounds.hi.z);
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

    // One pass per triangle: normalised positions, the face normal (unnormalised: twice the
    // area), the running area, and the supplied normals checked.
    LargeArray<Float3> faceNormals (count);
    LargeArray<double> areas (count);
    double runningArea = 0.0;
    bool anyMissing = false;

    const Normaliser normaliser { cx, cy, cz, radius };
    constexpr size_t block = 64;

    for (size_t t = 0; t < count; ++t)
    {
        Float3* p = positions.data() + t * 3;

        if (t % block == 0)
            normaliser.apply (p, std::min (block, count - t) * 3);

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

    // Missing normals: the area-weighted average of the faces around the welded position.
    // The corners' keys are made a few triangles ahead, so that their table lines are on the way
    // by the time they are added.
    std::unique_ptr<WeldMap> map;
    LargeArray<uint32_t> cornerIds;

    if (anyMissing)
    {
        map = std::make_unique<WeldMap> (2 * count);
        cornerIds = LargeArray<uint32_t> (corners);

        constexpr size_t ahead = 8;
        uint64_t keys[ahead][3], hashes[ahead][3];

        auto prepare = [&] (size_t t)
        {
            for (size_t k = 0; k < 3; ++k)
            {
                const uint64_t key = makeWeldKey (positions[t * 3 + k]), hash = map->hashOf (key);
                keys[t % ahead][k] = key;
                hashes[t % ahead][k] = hash;
                map->prefetch (hash);
            }
        };

        for (size_t t = 0; t < std::min (ahead, count); ++t)
            prepare (t);

        for (size_t t = 0; t < count; ++t)
        {
            const size_t slot = t % ahead;
            const uint64_t key[3] = { keys[slot][0], keys[slot][1], keys[slot][2] };
            const uint64_t hash[3] = { hashes[slot][0], hashes[slot][1], hashes[slot][2] };

            if (t + ahead < count)
                prepare (t + ahead);

            for (size_t k = 0; k < 3; ++k)
                cornerIds[t * 3 + k] = map->add (key[k], hash[k], faceNormals[t]);
        }
    }

    // Vertices, with the missing normals repaired on the way: a corner takes the smooth normal
    // unless it bends more than 60 degrees away from the corner's own face.
    UnitRandom random;
    result->triangleCount = (int) count;
    reserveLarge (result->vertices, corners * MeshData::floatsPerVertex, true);

    {
        StagedAppender<3 * MeshData::floatsPerVertex * 128> out (result->vertices);

        for (size_t t = 0; t < count; ++t)
        {
            const Float3* p = positions.data() + t * 3;
            const Float3 centre = scale (add (add (p[0], p[1]), p[2]), third);
            const float r = random.next();
            Float3 nk[3] = { normals[t * 3], normals[t * 3 + 1], normals[t * 3 + 2] };

            if (anyMissing)
                repairNormals (nk, faceNormals[t], *map, cornerIds.data() + t * 3);

            float* v = out.reserve (3 * MeshData::floatsPerVertex);

            for (size_t k = 0; k < 3; ++k)
            {
                *v++ = p[k].x;  *v++ = p[k].y;  *v++ = p[k].z;
                *v++ = nk[k].x; *v++ = nk[k].y; *v++ = nk[k].z;
                *v++ = centre.x; *v++ = centre.y; *v++ = centre.z;
                *v++ = r;
            }
        }

        out.flush();
    }

    map.reset();
    cornerIds = {};

    // Surface points, uniform by area: pick a triangle by running area, then a point in it.
    // Points go in groups: first every draw and the narrowed search range of the group, then the
    // triangles found, then the points, with each step's memory asked for one step before.
    // Corners are read back from the vertices, where position and normal lie side by side.
    reserveLarge (result->points, (size_t) MeshData::pointCount * MeshData::floatsPerPoint, true);
    const AreaSearch search (areas.data(), count);
    const float* vertexData = result->vertices.data();
    const double totalArea = areas[count - 1];
    constexpr size_t floatsPerTriangle = 3 * MeshData::floatsPerVertex;
    constexpr size_t group = 32;

    struct Draw
    {
        double target;
        size_t bucket;
        AreaSearch::Range range;
        size_t triangle;
        float u2, u3, u4;
    };

    {
        StagedAppender<group * MeshData::floatsPerPoint> out (result->points);
        Draw draws[group];

        for (size_t start = 0; start < (size_t) MeshData::pointCount; start += group)
        {
            const size_t inGroup = std::min (group, (size_t) MeshData::pointCount - start);

            for (size_t j = 0; j < inGroup; ++j)
            {
                auto& d = draws[j];
                d.target = (double) random.next() * totalArea;
                d.u2 = random.next();
                d.u3 = random.next();
                d.u4 = random.next();
                d.bucket = search.guess (d.target);
                prefetch (search.startOf (d.bucket));
            }

            for (size_t j = 0; j < inGroup; ++j)
            {
                auto& d = draws[j];
                d.range = search.narrow (d.target, d.bucket);
                prefetch (search.areaAt (d.range.first));
                prefetch (search.areaAt (d.range.last));
            }

            for (size_t j = 0; j < inGroup; ++j)
            {
                auto& d = draws[j];
                d.triangle = std::min (search.lowerBound (d.range, d.target), count - 1);
                const float* corner = vertexData + d.triangle * floatsPerTriangle;
                prefetch (corner);
                prefetch (corner + 16);
                prefetch (corner + floatsPerTriangle - 1);
            }

            float* o = out.reserve (inGroup * MeshData::floatsPerPoint);

            for (size_t j = 0; j < inGroup; ++j)
            {
                const auto& d = draws[j];
                const float s = std::sqrt (d.u2);
                const float w0 = 1.0f - s, w1 = s * (1.0f - d.u3), w2 = s * d.u3;

                const float* c = vertexData + d.triangle * floatsPerTriangle;
                const float* c1 = c + MeshData::floatsPerVertex;
                const float* c2 = c1 + MeshData::floatsPerVertex;
                const Float3 p0 { c[0], c[1], c[2] }, p1 { c1[0], c1[1], c1[2] }, p2 { c2[0], c2[1], c2[2] };
                const Float3 n0 { c[3], c[4], c[5] }, n1 { c1[3], c1[4], c1[5] }, n2 { c2[3], c2[4], c2[5] };

                const Float3 position = add (add (scale (p0, w0), scale (p1, w1)), scale (p2, w2));
                const Float3 normal = normalizedOr (add (add (scale (n0, w0), scale (n1, w1)), scale (n2, w2)), upAxis);

                *o++ = position.x; *o++ = position.y; *o++ = position.z;
                *o++ = normal.x;   *o++ = normal.y;   *o++ = normal.z;
                *o++ = d.u4;
            }

            out.flush();
        }
    }

    return result;
}
