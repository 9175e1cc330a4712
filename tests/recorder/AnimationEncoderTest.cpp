/*
 * Checks AnimationEncoder against hand-traced byte strings and against a plain reference coder
 * that works one pixel at a time. Test pictures are written as letters, and appendPixel turns each
 * letter into one 4-byte pixel. Expected output is written as tokens that expand turns into bytes.
 * Whole frames go through encodeFrame: a 4-byte big-endian size, then a header that is 00 00 for
 * all rows or 00 08 with a start row and row count, then the coded rows and a closing 00. Single
 * rows go through encodeLine. Every output buffer is sized from worstCaseSize or the per-line
 * bound, and the randomized tests also check that the encoder stays within it.
 */
#include "recorder/AnimationEncoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Every letter stands for one distinct pixel; its four bytes (A, R, G, B) differ in each channel.
void appendPixel (Bytes& out, char c)
{
    // The cast keeps only the low byte, and v * 3 is cut back to 8 bits by the outer cast. For 'a'
    // (0x61) the pixel bytes are E1 61 3B 23.
    const auto v = (std::uint8_t) c;
    out.insert (out.end(), { (std::uint8_t) (0x80 ^ v), v, (std::uint8_t) (0x5a ^ v), (std::uint8_t) (v * 3) });
}

// Joins the rows in row order, 4 bytes per letter, so all rows must have the same length to form a
// width × height picture. An empty list gives an empty buffer, which the tests use as the previous
// picture of a key frame.
Bytes framePixels (const std::vector<std::string>& rows)
{
    Bytes out;

    for (const auto& row : rows)
        for (char c : row)
            appendPixel (out, c);

    return out;
}

// "01 FE p 00 02" -> bytes: two hex digits are a byte, a single character is its pixel.
Bytes expand (const std::string& tokens)
{
    Bytes out;
    std::istringstream in (tokens);

    // Splits on whitespace. A one-character token is a pixel letter and anything longer is read as
    // hexadecimal, so a byte must be written with two digits (01, not 1) or it is taken for a
    // pixel.
    for (std::string t; in >> t;)
    {
        if (t.size() == 1)
            appendPixel (out, t[0]);
        else
            out.push_back ((std::uint8_t) std::stoul (t, nullptr, 16));
    }

    return out;
}

std::string repeatChar (int n, char c) { return std::string ((std::size_t) n, c); }

// One hand-traced case: the current and previous pictures as rows of letters, whether the whole
// frame or only its single row is coded, and the expected bytes as tokens for expand.
struct WorkedExample
{
    const char* what;
    std::vector<std::string> current;
    std::vector<std::string> previous; // empty: a key frame
    bool wholeFrame;                   // false: the one row through encodeLine
    std::string expected;
};

const std::vector<WorkedExample>& workedExamples()
{
    // Traces for the less obvious strings. A run of r pixels is coded as 256 − r, so FE is 2, FD
    // is 3, B8 is 72 and 80 is 128. In the 301-pixel case the skip byte FF skips 254 pixels and 00
    // 2F skips 46 more, which reaches pixel 300. The 600-pixel unchanged stretch becomes skips of
    // 254, 254 and 92 (00 FF 00 FF 00 5D).
    static const std::vector<WorkedExample> examples {
        { "identical frames give the unchanged sample",
          { "abc", "def" }, { "abc", "def" }, true,
          "00 00 00 11 00 08 00 00 00 00 00 01 00 00 01 FF 00" },
        { "a 1 x 1 key frame",
          { "a" }, {}, true,
          "00 00 00 0E 00 00 01 01 a FF 00" },
        { "200 equal pixels in a key frame are runs of 128 and 72",
          { repeatChar (200, 'a') }, {}, false,
          "01 80 a B8 a FF" },
        { "p q r r r s in a key frame",
          { "pqrrrs" }, {}, false,
          "01 02 p q FD r 01 s FF" },
        { "p q r r r s where every pixel changed",
          { "pqrrrs" }, { "tuvwxy" }, false,
          "01 02 p q FD r 01 s FF" },
        { "301 pixels where only the last changed",
          { repeatChar (300, 'a') + "b" }, { repeatChar (301, 'a') }, false,
          "FF 00 2F 01 b FF" },
        { "rows 10 to 12 of 100 changed",
          [] { std::vector<std::string> r (100, "a"); r[10] = r[11] = r[12] = "b"; return r; }(),
          std::vector<std::string> (100, "a"), true,
          "00 00 00 24 00 08 00 0A 00 00 00 03 00 00 01 01 b FF 01 01 b FF 01 01 b FF 00" },
        { "an unchanged row inside the changed range",
          { "aa", "bc", "aa", "bc", "aa" }, { "aa", "aa", "aa", "aa", "aa" }, true,
          "00 00 00 27 00 08 00 01 00 00 00 03 00 00 01 02 b c FF 01 FF 01 02 b c FF 00" },
        { "a single unchanged pixel at the start of a code is a skip",
          { "rrAst" }, { "xxAyz" }, false,
          "01 FE r 00 02 02 s t FF" },
        { "a single unchanged pixel inside a literal is carried along",
          { "pAq" }, { "xAy" }, false,
          "01 03 p A q FF" },
        { "two equal pixels at the start of a code are a run of 2",
          { "ppq" }, {}, false,
          "01 FE p 01 q FF" },
        { "two equal pixels inside a literal do not end it",
          { "pqqr" }, {}, false,
          "01 04 p q q r FF" },
        { "a run of three ends a literal",
          { "pqqq" }, {}, false,
          "01 01 p FD q FF" },
        { "two unchanged pixels end a literal and an unchanged tail is left out",
          { "pab" }, { "xab" }, false,
          "01 01 p FF" },
        { "an unchanged last pixel ends a literal",
          { "pqa" }, { "xya" }, false,
          "01 02 p q FF" },
        { "a long unchanged stretch becomes skips of at most 254",
          { "p" + repeatChar (600, 'a') + "q" }, { "x" + repeatChar (600, 'a') + "y" }, false,
          "01 01 p 00 FF 00 FF 00 5D 01 q FF" },
        { "leading unchanged pixels go into the skip byte",
          { "aaap" }, { "aaaa" }, false,
          "04 01 p FF" },
        { "a run may cover unchanged pixels",
          { "pppp" }, { "xppp" }, false,
          "01 FC p FF" },
    };

    return examples;
}

TEST (AnimationEncoder, WorkedExamples)
{
    for (const auto& ex : workedExamples())
    {
        SCOPED_TRACE (ex.what);

        // The width is taken from the first row, so every example needs at least one row.
        const auto width = (int) ex.current.front().size();
        const auto height = (int) ex.current.size();
        const auto current = framePixels (ex.current);
        const auto previous = framePixels (ex.previous);
        const auto expected = expand (ex.expected);

        // Filling with 0xcd means any byte inside the returned size that the encoder did not write
        // shows up as a mismatch rather than a lucky zero.
        Bytes out (AnimationEncoder::worstCaseSize (width, height), 0xcd);
        std::size_t size = 0;

        if (ex.wholeFrame)
        {
            // A null previous picture asks for a key frame: every row is coded and no pixel counts
            // as unchanged.
            size = AnimationEncoder::encodeFrame (current.data(), ex.previous.empty() ? nullptr : previous.data(),
                                                  width, height, out.data());
        }
        else
        {
            // encodeLine codes a single row, so line examples must have exactly one row.
            ASSERT_EQ (height, 1);
            // encodeLine takes 32-bit words and returns the end of what it wrote. Pixel bytes come
            // out in memory order, just as appendPixel laid them down.
            auto* end = AnimationEncoder::encodeLine (reinterpret_cast<const std::uint32_t*> (current.data()),
                                                      ex.previous.empty() ? nullptr
                                                                          : reinterpret_cast<const std::uint32_t*> (previous.data()),
                                                      width, out.data());
            size = (std::size_t) (end - out.data());
        }

        out.resize (size);
        EXPECT_EQ (out, expected);
    }
}

TEST (AnimationEncoder, EqualFramesOfAnySizeGiveTheUnchangedSample)
{
    const auto unchanged = expand ("00 00 00 11 00 08 00 00 00 00 00 01 00 00 01 FF 00");
    std::mt19937 rng (7);

    // Whatever the size, equal content must give the same 17 bytes: size 0x11, the 00 08 header
    // naming row 0 with a count of 1, that row coded as 01 FF, and the closing 00.
    for (auto [w, h] : { std::pair { 1, 1 }, { 5, 300 }, { 1920, 3 }, { 16384, 1 } })
    {
        Bytes pixels ((std::size_t) (w * h * 4));

        for (auto& b : pixels)
            b = (std::uint8_t) rng();

        const auto copy = pixels; // equal content at another address
        Bytes out (AnimationEncoder::worstCaseSize (w, h));

        ASSERT_EQ (AnimationEncoder::encodeFrame (pixels.data(), copy.data(), w, h, out.data()), 17u);
        out.resize (17);
        EXPECT_EQ (out, unchanged) << w << " x " << h;
    }
}

//==============================================================================
// The coding rules written out plainly, one pixel at a time, to hold the encoder's faster scans
// to exactly the same bytes.
struct ReferenceEncoder
{
    // Appends one coded row to out. It writes a skip byte of leading unchanged pixels plus one,
    // then codes until every pixel is covered or only unchanged pixels remain, then FF. With prev
    // null no pixel is ever unchanged.
    static void line (const std::uint32_t* cur, const std::uint32_t* prev, int n, Bytes& out)
    {
        auto putPixel = [&] (std::uint32_t v)
        {
            // Copies the word's bytes in memory order, the same order encodeLine writes them in.
            std::uint8_t b[4];
            std::memcpy (b, &v, 4);
            out.insert (out.end(), b, b + 4);
        };

        int i = 0;

        while (prev != nullptr && i < n && cur[i] == prev[i])
            ++i;

        // A row with no changed pixel is just a zero skip followed by the end code.
        if (i == n)
        {
            out.insert (out.end(), { 0x01, 0xff });
            return;
        }

        // The skip byte carries at most 254 pixels. The rest of a longer leading stretch is left
        // to the skip codes in the loop, as in the 301-pixel example.
        int pos = std::min (i, 254);
        out.push_back ((std::uint8_t) (pos + 1));

        while (pos < n)
        {
            int k = 0;

            while (prev != nullptr && pos + k < n && cur[pos + k] == prev[pos + k])
                ++k;

            // Unchanged pixels become 00, d+1 skip codes of up to 254 pixels each, unless they
            // reach the end of the row, where they are simply left out.
            if (k >= 1)
            {
                if (pos + k == n)
                    break;

                while (k > 0)
                {
                    const int d = std::min (k, 254);
                    out.insert (out.end(), { 0x00, (std::uint8_t) (d + 1) });
                    pos += d;
                    k -= d;
                }

                continue;
            }

            const auto v = cur[pos];
            int r = 1;

            // A run needs a second pixel and is capped at 128, so its code 256 − r stays between
            // 0x80 and 0xFE. Only cur is compared, so a run may cover unchanged pixels.
            if (pos + 1 < n)
                while (r < 128 && pos + r < n && cur[pos + r] == v)
                    ++r;

            if (r >= 2)
            {
                out.push_back ((std::uint8_t) (256 - r));
                putPixel (v);
                pos += r;
                continue;
            }

            // A literal grows to at most 127 pixels. It stops before two unchanged pixels in a
            // row, before an unchanged last pixel, or before three equal pixels. A lone unchanged
            // pixel or a pair of equal pixels is carried along inside it.
            int m = 1;

            while (pos + m < n && m < 127)
            {
                const int j = pos + m;

                if (prev != nullptr && cur[j] == prev[j] && (j + 1 == n || cur[j + 1] == prev[j + 1]))
                    break;

                if (j + 2 < n && cur[j] == cur[j + 1] && cur[j + 1] == cur[j + 2])
                    break;

                ++m;
            }

            out.push_back ((std::uint8_t) m);

            for (int x = 0; x < m; ++x)
                putPixel (cur[pos + x]);

            pos += m;
        }

        out.push_back (0xff);
    }
};

// Lines that hit every rule often: few distinct values (runs, runs of three, equal neighbours)
// and previous rows that agree with the current one in scattered pixels and long stretches.
struct LineMaker
{
    // Every draw comes from this one engine, so the lines depend only on the seed and the order of
    // the calls.
    std::mt19937 rng;

    std::vector<std::uint32_t> current (int n)
    {
        // A palette of 1 to 5 consecutive values makes long runs likely. One line in four is pure
        // noise instead, where runs are rare.
        const int palette = 1 + (int) (rng() % 5);
        const bool noisy = rng() % 4 == 0;
        std::vector<std::uint32_t> v ((std::size_t) n);

        for (auto& p : v)
            p = noisy ? (std::uint32_t) rng() : 0x10203040u + (std::uint32_t) (rng() % (unsigned) palette);

        return v;
    }

    std::vector<std::uint32_t> previousFor (const std::vector<std::uint32_t>& cur)
    {
        auto prev = cur;
        // Mode 0 changes every pixel, 1 about half, 2 about one in eight, and 3 alternate
        // stretches of 37 pixels. A changed pixel takes the bitwise complement, which always
        // differs from the current value.
        const auto mode = rng() % 4;

        for (std::size_t x = 0; x < prev.size(); ++x)
        {
            const bool change = mode == 0   ? true
                              : mode == 1 ? rng() % 2 == 0
                              : mode == 2 ? rng() % 8 == 0
                                          : (x / 37) % 2 == 1;

            if (change)
                prev[x] = ~cur[x];
        }

        return prev;
    }
};

TEST (AnimationEncoder, LinesMatchTheCodingRulesExactly)
{
    LineMaker maker { std::mt19937 (1234) };
    Bytes expected, actual;

    for (int trial = 0; trial < 6000; ++trial)
    {
        // The first 3000 trials cycle through widths 1 to 40, so each short width is tried many
        // times. The rest draw widths up to 700, long enough for skips past 254 and literals past
        // 127.
        const int n = trial < 3000 ? 1 + trial % 40 : 1 + (int) (maker.rng() % 700);
        const auto cur = maker.current (n);
        const auto prev = maker.previousFor (cur);
        // Every fifth line is coded as a key line, with no previous row.
        const bool key = trial % 5 == 0;

        expected.clear();
        ReferenceEncoder::line (cur.data(), key ? nullptr : prev.data(), n, expected);

        // The line bound the movie writer relies on: 4 * width + 8 + width / 64 per line.
        actual.assign ((std::size_t) (4 * n + 8 + n / 64) + 16, 0xcd);
        // The buffer runs 16 bytes past the bound, so an overrun lands in memory the test owns and
        // is reported by the size check below.
        auto* end = AnimationEncoder::encodeLine (cur.data(), key ? nullptr : prev.data(), n, actual.data());
        const auto size = (std::size_t) (end - actual.data());

        ASSERT_LE (size, (std::size_t) (4 * n + 8 + n / 64)) << "trial " << trial;
        actual.resize (size);
        ASSERT_EQ (actual, expected) << "trial " << trial << ", width " << n << (key ? ", key" : "");
    }
}

TEST (AnimationEncoder, FramesMatchTheCodingRulesAndStayWithinTheBound)
{
    LineMaker maker { std::mt19937 (99) };

    for (int trial = 0; trial < 300; ++trial)
    {
        // Widths 1 to 90 and heights 1 to 12.
        const int w = 1 + (int) (maker.rng() % 90);
        const int h = 1 + (int) (maker.rng() % 12);
        std::vector<std::uint32_t> cur, prev;

        for (int y = 0; y < h; ++y)
        {
            auto row = maker.current (w);
            auto prevRow = maker.rng() % 3 == 0 ? row : maker.previousFor (row); // some rows unchanged
            cur.insert (cur.end(), row.begin(), row.end());
            prev.insert (prev.end(), prevRow.begin(), prevRow.end());
        }

        const bool key = trial % 4 == 0;

        // First and last changed rows, then the sample as the format lays it out.
        int first = 0, last = h;

        if (! key)
        {
            // True when row y is the same in both pictures.
            auto rowEqual = [&] (int y) { return std::equal (cur.begin() + y * w, cur.begin() + (y + 1) * w, prev.begin() + y * w); };

            while (first < h && rowEqual (first))
                ++first;

            // last never drops to first, so once any row has changed at least one row is coded.
            // Trailing unchanged rows are dropped, but unchanged rows between first and last stay
            // and code as 01 FF.
            while (last - 1 > first && rowEqual (last - 1))
                --last;
        }

        Bytes expected { 0, 0, 0, 0 };

        // first reaches h only when no row changed; key frames keep first at 0. Such a frame must
        // give the same 17-byte unchanged sample as the worked example.
        if (first == h)
        {
            expected = expand ("00 00 00 11 00 08 00 00 00 00 00 01 00 00 01 FF 00");
        }
        else
        {
            // A range that covers every row uses the short 00 00 header. Otherwise 00 08 is
            // followed by the big-endian start row, two zero bytes, the big-endian row count and
            // two more zeros. For example, rows 3 to 5 changed give 00 08 00 03 00 00 00 03 00 00.
            if (first == 0 && last == h)
                expected.insert (expected.end(), { 0, 0 });
            else
                expected.insert (expected.end(), { 0, 8, (std::uint8_t) (first >> 8), (std::uint8_t) first, 0, 0,
                                                   (std::uint8_t) ((last - first) >> 8), (std::uint8_t) (last - first), 0, 0 });

            for (int y = first; y < last; ++y)
                ReferenceEncoder::line (cur.data() + y * w, key ? nullptr : prev.data() + y * w, w, expected);

            expected.push_back (0);
            // The size counts every byte, itself and the closing 00 included, so it is filled in
            // last.
            const auto size = (std::uint32_t) expected.size();
            expected[0] = (std::uint8_t) (size >> 24);
            expected[1] = (std::uint8_t) (size >> 16);
            expected[2] = (std::uint8_t) (size >> 8);
            expected[3] = (std::uint8_t) size;
        }

        const auto bound = AnimationEncoder::worstCaseSize (w, h);
        // 64 bytes of 0xcd past the bound let the all_of check prove that nothing was written
        // beyond the returned size.
        Bytes out (bound + 64, 0xcd);
        const auto size = AnimationEncoder::encodeFrame (reinterpret_cast<const std::uint8_t*> (cur.data()),
                                                         key ? nullptr : reinterpret_cast<const std::uint8_t*> (prev.data()),
                                                         w, h, out.data());
        ASSERT_LE (size, bound);
        EXPECT_TRUE (std::all_of (out.begin() + (std::ptrdiff_t) size, out.end(), [] (auto b) { return b == 0xcd; }));
        out.resize (size);
        ASSERT_EQ (out, expected) << "trial " << trial << ": " << w << " x " << h;
    }
}

TEST (AnimationEncoder, WorstCaseBoundHoldsForTheWidestAndMostExpensiveLines)
{
    // Every pixel different from both neighbours and from the previous frame: all literals.
    for (int w : { 1, 2, 126, 127, 128, 255, 1920, 16384 })
    {
        const int h = 2;
        std::vector<std::uint32_t> cur ((std::size_t) w * h), prev ((std::size_t) w * h);

        for (std::size_t i = 0; i < cur.size(); ++i)
        {
            // The values never repeat, and the previous picture holds their complements, so no
            // pixel is unchanged and no two neighbours are equal: every code is a literal.
            cur[i] = 0x01000000u + (std::uint32_t) i;
            prev[i] = ~cur[i];
        }

        const auto bound = AnimationEncoder::worstCaseSize (w, h);
        Bytes out (bound);

        // Each width is coded once as a key frame and once against the previous picture. Since
        // nothing is unchanged, both must cost the same.
        for (const auto* previous : { (const std::uint32_t*) nullptr, (const std::uint32_t*) prev.data() })
        {
            const auto size = AnimationEncoder::encodeFrame (reinterpret_cast<const std::uint8_t*> (cur.data()),
                                                             reinterpret_cast<const std::uint8_t*> (previous),
                                                             w, h, out.data());
            // Per line: skip byte, the pixels, one count byte per 127 and the end code.
            const auto perLine = (std::uint32_t) (1 + 4 * w + (w + 126) / 127 + 1);
            // The frame is 4 size bytes, 2 header bytes for a whole frame, h lines and the closing
            // byte. For w = 128 a line is 1 + 512 + 2 + 1 = 516 bytes, so the frame is 4 + 2 +
            // 1032 + 1 = 1039.
            EXPECT_EQ (size, 4 + 2 + h * perLine + 1) << w;
            EXPECT_LE (size, bound) << w;
        }
    }
}
} // namespace
