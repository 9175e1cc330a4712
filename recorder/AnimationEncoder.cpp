#include "recorder/AnimationEncoder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
 #define DRIFTGLOW_ENCODER_SSE2 1
#else
 #define DRIFTGLOW_ENCODER_SSE2 0
#endif

// The scans below look at four pixels per step with SSE2 (always there on x86-64); the scalar
// loops after them finish each scan and are the whole implementation elsewhere. Both give the
// same bytes: the vector steps only ever look at positions where the end-of-line forms of the
// rules cannot apply, and leave the line's last few pixels to the scalar code.

namespace
{
using Byte = std::uint8_t;

constexpr int maxLiteral = 127;
constexpr int maxRun = 128;
constexpr int maxSkip = 254;

// Rows come from byte buffers that need not be 4-byte aligned, so pixels are read by copying.
inline std::uint32_t pixelAt (const Byte* row, int i) noexcept
{
    std::uint32_t v;
    std::memcpy (&v, row + (std::size_t) i * 4, 4);
    return v;
}

inline void putBigEndian16 (Byte*& out, int value) noexcept
{
    *out++ = (Byte) (value >> 8);
    *out++ = (Byte) value;
}

#if DRIFTGLOW_ENCODER_SSE2
inline __m128i load4 (const Byte* row, int i) noexcept
{
    return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (row + (std::size_t) i * 4));
}

// One bit per pixel lane that is all ones.
inline int laneMask (__m128i v) noexcept
{
    return _mm_movemask_ps (_mm_castsi128_ps (v));
}
#endif

inline int lowestBit (unsigned v) noexcept
{
    return __builtin_ctz (v);
}

// How many pixels from 'from' on (before n) are the same in a and b.
int countEqual (const Byte* a, const Byte* b, int from, int n) noexcept
{
    int i = from;

#if DRIFTGLOW_ENCODER_SSE2
    for (; i + 8 <= n; i += 8)
    {
        const int mask = laneMask (_mm_cmpeq_epi32 (load4 (a, i), load4 (b, i)))
                       | (laneMask (_mm_cmpeq_epi32 (load4 (a, i + 4), load4 (b, i + 4))) << 4);

        if (mask != 0xff)
            return i + lowestBit ((unsigned) ~mask & 0xffu) - from;
    }
#endif

    while (i < n && pixelAt (a, i) == pixelAt (b, i))
        ++i;

    return i - from;
}

// Length (1..maxLength) of the stretch of pixels equal to the one at pos.
int runLength (const Byte* row, int pos, int maxLength) noexcept
{
    const auto value = pixelAt (row, pos);
    int r = 1;

#if DRIFTGLOW_ENCODER_SSE2
    const auto wanted = _mm_set1_epi32 ((int) value);

    for (; r + 4 <= maxLength; r += 4)
    {
        const int mask = laneMask (_mm_cmpeq_epi32 (load4 (row, pos + r), wanted));

        if (mask != 0xf)
            return r + lowestBit ((unsigned) ~mask & 0xfu);
    }
#endif

    while (r < maxLength && pixelAt (row, pos + r) == value)
        ++r;

    return r;
}

// Length of the literal that starts at pos: it grows up to 127 pixels or the end of the line and
// stops in front of a pixel j when j and j + 1 are unchanged (or j is an unchanged last pixel), or
// when a run of three equal pixels starts at j.
int literalLength (const Byte* cur, const Byte* prev, int pos, int n) noexcept
{
    const int end = pos + std::min (maxLiteral, n - pos); // candidates j lie in [pos + 1, end)
    int j = pos + 1;

#if DRIFTGLOW_ENCODER_SSE2
    // Candidates j .. j + 3 whose neighbours j + 1 and j + 2 all lie inside the line.
    if (prev != nullptr)
    {
        for (; j < end && j + 6 <= n; j += 4)
        {
            const auto a = load4 (cur, j), b = load4 (cur, j + 1), c = load4 (cur, j + 2);
            const auto runOfThree = _mm_and_si128 (_mm_cmpeq_epi32 (a, b), _mm_cmpeq_epi32 (b, c));
            const auto twoUnchanged = _mm_and_si128 (_mm_cmpeq_epi32 (a, load4 (prev, j)),
                                                     _mm_cmpeq_epi32 (b, load4 (prev, j + 1)));

            if (const int mask = laneMask (_mm_or_si128 (runOfThree, twoUnchanged)))
                return std::min (j + lowestBit ((unsigned) mask), end) - pos;
        }
    }
    else
    {
        for (; j < end && j + 6 <= n; j += 4)
        {
            const auto a = load4 (cur, j), b = load4 (cur, j + 1), c = load4 (cur, j + 2);

            if (const int mask = laneMask (_mm_and_si128 (_mm_cmpeq_epi32 (a, b), _mm_cmpeq_epi32 (b, c))))
                return std::min (j + lowestBit ((unsigned) mask), end) - pos;
        }
    }
#endif

    for (; j < end; ++j)
    {
        const auto here = pixelAt (cur, j);

        if (prev != nullptr && here == pixelAt (prev, j)
            && (j + 1 == n || pixelAt (cur, j + 1) == pixelAt (prev, j + 1)))
            break;

        if (j + 2 < n && here == pixelAt (cur, j + 1) && here == pixelAt (cur, j + 2))
            break;
    }

    return std::min (j, end) - pos;
}

std::uint32_t writeUnchangedFrame (Byte* out) noexcept
{
    static constexpr Byte unchanged[AnimationEncoder::unchangedFrameSize] = {
        0x00, 0x00, 0x00, 0x11,     // size 17
        0x00, 0x08,                 // a line range follows
        0x00, 0x00, 0x00, 0x00,     // first line 0, reserved
        0x00, 0x01, 0x00, 0x00,     // one line, reserved
        0x01, 0xff,                 // that line: nothing skipped, end of line
        0x00                        // end of the sample
    };

    std::memcpy (out, unchanged, sizeof (unchanged));
    return AnimationEncoder::unchangedFrameSize;
}
} // namespace

std::size_t AnimationEncoder::worstCaseSize (int width, int height) noexcept
{
    const auto w = (std::size_t) std::max (width, 0);
    const auto h = (std::size_t) std::max (height, 0);

    // Per line: the skip byte and the end code, and at worst every pixel in literals of 127
    // (4 bytes each plus one count byte per 127); the margin covers the sample header.
    return h * (4 * w + 8 + w / 64) + 64;
}

std::uint8_t* AnimationEncoder::encodeLine (const std::uint32_t* currentRow, const std::uint32_t* previousRow,
                                            int width, std::uint8_t* out) noexcept
{
    const auto* cur = reinterpret_cast<const Byte*> (currentRow);
    const auto* prev = reinterpret_cast<const Byte*> (previousRow);
    const int n = std::max (width, 0);

    const int leading = prev != nullptr ? countEqual (cur, prev, 0, n) : 0;

    if (leading == n)
    {
        *out++ = 0x01;
        *out++ = 0xff;
        return out;
    }

    int pos = std::min (leading, maxSkip);
    *out++ = (Byte) (pos + 1);

    while (pos < n)
    {
        const auto value = pixelAt (cur, pos);

        if (prev != nullptr && value == pixelAt (prev, pos))
        {
            int k = countEqual (cur, prev, pos, n);

            if (pos + k == n)
                break; // the rest of the line stays as it was

            while (k > 0)
            {
                const int d = std::min (k, maxSkip);
                *out++ = 0x00;
                *out++ = (Byte) (d + 1);
                pos += d;
                k -= d;
            }

            continue;
        }

        if (pos + 1 < n && pixelAt (cur, pos + 1) == value)
        {
            const int r = runLength (cur, pos, std::min (maxRun, n - pos));
            *out++ = (Byte) (256 - r);
            std::memcpy (out, cur + (std::size_t) pos * 4, 4);
            out += 4;
            pos += r;
            continue;
        }

        const int m = literalLength (cur, prev, pos, n);
        *out++ = (Byte) m;
        std::memcpy (out, cur + (std::size_t) pos * 4, (std::size_t) m * 4);
        out += (std::size_t) m * 4;
        pos += m;
    }

    *out++ = 0xff;
    return out;
}

std::uint32_t AnimationEncoder::encodeFrame (const std::uint8_t* current, const std::uint8_t* previous,
                                             int width, int height, std::uint8_t* out) noexcept
{
    if (width <= 0 || height <= 0)
        return writeUnchangedFrame (out);

    const auto rowBytes = (std::size_t) width * 4;
    auto row = [rowBytes] (const Byte* frame, int y) { return frame + (std::size_t) y * rowBytes; };

    int first = 0;
    int last = height;

    if (previous != nullptr)
    {
        while (first < height && std::memcmp (row (current, first), row (previous, first), rowBytes) == 0)
            ++first;

        if (first == height)
            return writeUnchangedFrame (out);

        while (last - 1 > first && std::memcmp (row (current, last - 1), row (previous, last - 1), rowBytes) == 0)
            --last;
    }

    Byte* p = out + 4;

    if (first == 0 && last == height)
    {
        putBigEndian16 (p, 0x0000);
    }
    else
    {
        putBigEndian16 (p, 0x0008);
        putBigEndian16 (p, first);
        putBigEndian16 (p, 0);
        putBigEndian16 (p, last - first);
        putBigEndian16 (p, 0);
    }

    for (int y = first; y < last; ++y)
        p = encodeLine (reinterpret_cast<const std::uint32_t*> (row (current, y)),
                        previous != nullptr ? reinterpret_cast<const std::uint32_t*> (row (previous, y)) : nullptr,
                        width, p);

    *p++ = 0x00;

    const auto size = (std::uint32_t) (p - out);
    out[0] = (Byte) (size >> 24);
    out[1] = (Byte) (size >> 16);
    out[2] = (Byte) (size >> 8);
    out[3] = (Byte) size;
    return size;
}
