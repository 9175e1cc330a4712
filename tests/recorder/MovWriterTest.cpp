/*
 * Tests MovWriter from end to end. A Recipe lists frames, repeats and audio chunks, and
 * writeRecipe plays them into a writer. checkLayout then reads every atom and field of the
 * resulting file straight from its bytes, and checkWithFfmpeg compares the probed stream
 * parameters and every decoded frame and sample with what went in. The fixture gives each test a
 * fresh temporary folder and a fixed-seed PictureMaker, so the pictures and audio are the same on
 * every run. Further tests cover call order, writer reuse, names already taken, special files, and
 * failures from a file size limit, a small tmpfs, a broken descriptor and a read-only folder.
 * Tests that need mounts or another user run in a forked child.
 */
#include "recorder/MovWriter.h"

#include "FileSizeLimit.h"
#include "MovieInspection.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <future>
#include <random>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace movie_inspection;
using Bytes = std::vector<std::uint8_t>;

//==============================================================================
// Pictures that exercise every code: noise in all four channels (alpha included), flat patches
// (runs), and changes from one frame to the next that touch a few lines or scattered pixels.
struct PictureMaker
{
    // One engine serves every draw, so the content depends only on the seed and the order of the
    // calls.
    std::mt19937 rng;

    Bytes random (int w, int h)
    {
        // w * h * 4 bytes in memory order, with every byte random, alpha included.
        Bytes p ((std::size_t) (w * h * 4));

        for (auto& b : p)
            b = (std::uint8_t) rng();

        // A few flat rectangles so that runs and runs of three appear.
        for (int i = 0; i < 3; ++i)
        {
            // x0 and y0 always lie inside the picture, so each rectangle covers at least one
            // pixel. It reaches up to 200 pixels right and 5 rows down, clipped at the edges.
            const int x0 = (int) (rng() % (unsigned) w), y0 = (int) (rng() % (unsigned) h);
            const int x1 = std::min (w, x0 + 1 + (int) (rng() % 200)), y1 = std::min (h, y0 + 1 + (int) (rng() % 5));
            const auto colour = (std::uint32_t) rng();

            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    std::memcpy (p.data() + (std::size_t) ((y * w + x) * 4), &colour, 4);
        }

        return p;
    }

    Bytes changeLines (Bytes p, int w, int h, int numLines)
    {
        for (int i = 0; i < numLines; ++i)
        {
            // Lines are drawn with replacement, so two draws may hit the same line and fewer lines
            // change.
            const int y = (int) (rng() % (unsigned) h);

            for (int x = 0; x < w * 4; ++x)
                p[(std::size_t) (y * w * 4 + x)] = (std::uint8_t) rng();
        }

        return p;
    }

    Bytes changeScattered (Bytes p, int oneIn)
    {
        // About one pixel in oneIn has one of its four bytes XORed with a value from 1 to 255, so
        // a chosen pixel always changes. With oneIn 2 about half the pixels change.
        for (std::size_t i = 0; i < p.size(); i += 4)
            if (rng() % (unsigned) oneIn == 0)
                p[i + rng() % 4] ^= (std::uint8_t) (1 + rng() % 255);

        return p;
    }

    std::vector<std::int16_t> audio (int frames)
    {
        // Interleaved stereo: two random 16-bit values per frame.
        std::vector<std::int16_t> s ((std::size_t) frames * 2);

        for (auto& v : s)
            v = (std::int16_t) (std::uint16_t) rng();

        return s;
    }
};

//==============================================================================
// What goes into a movie, and what a reader must get back out of it.
struct Recipe
{
    // A sampleRate of 0 asks for no sound track.
    int width = 0, height = 0, fps = 30, sampleRate = 0;

    struct Step
    {
        // repeat shows the previous frame again through repeatFrame; audio carries interleaved
        // stereo samples.
        enum Kind { frame, repeat, audio } kind;
        Bytes pixels;
        std::vector<std::int16_t> samples;
    };

    std::vector<Step> steps;

    void addFrame (Bytes p)                       { steps.push_back ({ Step::frame, std::move (p), {} }); }
    void addRepeat()                              { steps.push_back ({ Step::repeat, {}, {} }); }
    void addAudio (std::vector<std::int16_t> s)   { steps.push_back ({ Step::audio, {}, std::move (s) }); }

    // Per video sample: the picture it shows and whether it is a key frame.
    Bytes expectedVideo() const
    {
        // A repeat appends the last frame's pixels again, which is what a decoder shows for it.
        // Audio steps add nothing.
        Bytes all, last;

        for (const auto& s : steps)
        {
            if (s.kind == Step::frame)
                last = s.pixels;

            if (s.kind != Step::audio)
                all.insert (all.end(), last.begin(), last.end());
        }

        return all;
    }

    std::vector<bool> expectedKeys() const
    {
        std::vector<bool> keys;

        for (const auto& s : steps)
            if (s.kind != Step::audio)
                keys.push_back (s.kind == Step::frame && (keys.empty() || keys.size() % (std::size_t) fps == 0));

        return keys;
    }

    Bytes expectedAudio() const
    {
        Bytes all;

        for (const auto& s : steps)
            if (s.kind == Step::audio)
            {
                // Samples are taken as raw bytes in memory order, which is the order the layout
                // check expects to find in the file.
                const auto* b = reinterpret_cast<const std::uint8_t*> (s.samples.data());
                all.insert (all.end(), b, b + s.samples.size() * 2);
            }

        return all;
    }

    std::vector<int> audioChunkFrames() const
    {
        std::vector<int> frames;

        for (const auto& s : steps)
            if (s.kind == Step::audio)
                frames.push_back ((int) s.samples.size() / 2);

        return frames;
    }

    int numVideoSamples() const
    {
        return (int) std::count_if (steps.begin(), steps.end(), [] (const Step& s) { return s.kind != Step::audio; });
    }
};

// What writeRecipe saw: whether open succeeded, each step's return value in step order, the
// writer's byte count just before and just after finish, and finish's result.
struct WriteOutcome
{
    bool opened = false;
    std::vector<bool> stepResults;
    juce::int64 bytesBeforeFinish = 0;
    juce::int64 bytesAfterFinish = 0;
    bool finished = false;
    bool allTrue() const
    {
        return opened && finished && std::all_of (stepResults.begin(), stepResults.end(), [] (bool b) { return b; });
    }
};

WriteOutcome writeRecipe (MovWriter& writer, const juce::File& file, const Recipe& r)
{
    WriteOutcome o;
    // Steps are tried even when open failed, so stepResults always holds one entry per step.
    o.opened = writer.open (file, r.width, r.height, r.fps, r.sampleRate);

    for (const auto& s : r.steps)
        o.stepResults.push_back (s.kind == Recipe::Step::frame    ? writer.writeFrame (s.pixels.data())
                                 : s.kind == Recipe::Step::repeat ? writer.repeatFrame()
                                                                  : writer.writeAudio (s.samples.data(), (int) s.samples.size() / 2));

    // Read before finish, so the difference from bytesAfterFinish is what finish itself adds to
    // the file.
    o.bytesBeforeFinish = writer.getBytesWritten();
    o.finished = writer.finish();
    o.bytesAfterFinish = writer.getBytesWritten();
    return o;
}

WriteOutcome writeRecipe (const juce::File& file, const Recipe& r)
{
    MovWriter writer;
    return writeRecipe (writer, file, r);
}

// Converts the current Unix time to seconds since 1904, the epoch the movie's time fields count
// from. 2082844800 is the number of seconds between 1904 and 1970.
std::uint32_t secondsSince1904()
{
    return (std::uint32_t) (juce::Time::currentTimeMillis() / 1000 + 2082844800);
}

//==============================================================================
// Every atom and field of the file as the layout gives it, read straight from the bytes.
void checkLayout (const juce::File& file, const Recipe& r, std::uint32_t earliest, std::uint32_t latest)
{
    const auto bytes = readFile (file);
    std::vector<Atom> top;
    std::string error;
    ASSERT_TRUE (parseAtoms (bytes, top, error)) << error;
    // Exactly three top-level atoms: ftyp, mdat and moov.
    ASSERT_EQ (top.size(), 3u);

    // "ftyp", then "mdat" with a 64-bit size, then "moov" at the very end.
    EXPECT_EQ (std::vector<std::uint8_t> (bytes.begin(), bytes.begin() + 20),
               (std::vector<std::uint8_t> { 0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 2, 0, 'q', 't', ' ', ' ' }));
    EXPECT_EQ (top[1].type, "mdat");
    // A size field of 1 means the real 64-bit size follows the type. That makes the mdat header 16
    // bytes and puts the media at offset 36.
    EXPECT_EQ (be32 (bytes, 20), 1u);
    EXPECT_EQ (top[1].headerSize, 16u);
    const auto& moov = top[2];
    ASSERT_EQ (moov.type, "moov");
    // The 64-bit size spans from offset 20 up to moov, so mdat covers everything between the two.
    EXPECT_EQ (be64 (bytes, 28), bytes.size() - 20 - moov.size);

    const auto V = (std::uint32_t) r.numVideoSamples();
    const auto chunks = r.audioChunkFrames();
    std::uint64_t A = 0;

    for (auto f : chunks)
        A += (std::uint64_t) f;

    const bool sound = r.sampleRate > 0 && A > 0;
    const auto keys = r.expectedKeys();
    const auto K = (std::uint32_t) std::count (keys.begin(), keys.end(), true);
    // Durations are in the movie's time scale of 600. For example, 90 samples at 30 fps give 1800.
    // The products are formed in 64 bits before dividing.
    const std::uint32_t Dv = (std::uint32_t) ((std::uint64_t) V * 600 / (std::uint64_t) r.fps);
    const std::uint32_t Da = sound ? (std::uint32_t) (A * 600 / (std::uint64_t) r.sampleRate) : 0;

    auto types = [] (const Atom* a)
    {
        std::string s;

        for (const auto& c : a->children)
            s += (s.empty() ? "" : " ") + c.type;

        return s;
    };

    auto at = [&] (const std::string& path) -> const Atom&
    {
        // A missing path reports a failure and returns this fixed atom, so the later checks still
        // run instead of dereferencing null.
        static const Atom missing { "none", 0, 0, 8, {} };
        const auto* a = findAtom (top, path);
        EXPECT_NE (a, nullptr) << path;
        return a != nullptr ? *a : missing;
    };

    // Offsets are relative to the atom's start, so offset 8 is the first byte after its size and
    // type.
    auto u32 = [&] (const Atom& a, std::size_t o) { return be32 (bytes, a.offset + o); };
    auto u16 = [&] (const Atom& a, std::size_t o) { return be16 (bytes, a.offset + o); };
    auto expectZeros = [&] (const Atom& a, std::size_t o, std::size_t n, const char* what)
    {
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ (bytes[a.offset + o + i], 0) << what << " byte " << i;
    };
    // The identity matrix in fixed point: 1.0 as 16.16 on the first two diagonal entries and 1.0
    // as 2.30 in the last one.
    auto expectMatrix = [&] (const Atom& a, std::size_t o)
    {
        const std::uint32_t identity[] = { 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000 };

        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_EQ (u32 (a, o + i * 4), identity[i]) << "matrix " << i;
    };
    // Version and flags are zero, the creation time lies inside the window taken around the write,
    // and the modification time equals the creation time.
    auto expectTimes = [&] (const Atom& a)
    {
        EXPECT_EQ (u32 (a, 8), 0u) << a.type << " version and flags";
        EXPECT_GE (u32 (a, 12), earliest);
        EXPECT_LE (u32 (a, 12), latest);
        EXPECT_EQ (u32 (a, 16), u32 (a, 12));
    };
    auto expectHandler = [&] (const Atom& a, const char* type, const char* subtype, const std::string& name)
    {
        // The 33 bytes are 8 of header, 4 of version and flags, 4 each for type and subtype, 12
        // reserved and a length byte. The name follows with no terminator.
        EXPECT_EQ (a.size, 33 + name.size());
        EXPECT_EQ (u32 (a, 8), 0u);
        EXPECT_EQ (fourCC (bytes, a.offset + 12), type);
        EXPECT_EQ (fourCC (bytes, a.offset + 16), subtype);
        expectZeros (a, 20, 12, "handler");
        EXPECT_EQ (bytes[a.offset + 32], name.size());
        EXPECT_EQ (std::string (bytes.begin() + (std::ptrdiff_t) a.offset + 33, bytes.begin() + (std::ptrdiff_t) (a.offset + a.size)), name);
    };
    auto expectDataInfo = [&] (const std::string& minf)
    {
        // Each track's data information is a 36-byte dinf holding a 28-byte dref with a single
        // 12-byte alis entry whose flags are 1.
        expectHandler (at (minf + "/hdlr"), "dhlr", "alis", "DataHandler");
        const auto& dinf = at (minf + "/dinf");
        EXPECT_EQ (dinf.size, 36u);
        EXPECT_EQ (types (&dinf), "dref");
        const auto& dref = at (minf + "/dinf/dref");
        EXPECT_EQ (dref.size, 28u);
        EXPECT_EQ (u32 (dref, 8), 0u);
        EXPECT_EQ (u32 (dref, 12), 1u);
        EXPECT_EQ (u32 (dref, 16), 12u);
        EXPECT_EQ (fourCC (bytes, dref.offset + 20), "alis");
        EXPECT_EQ (u32 (dref, 24), 1u);
    };

    // A second track appears only when there is sound.
    EXPECT_EQ (types (&moov), sound ? "mvhd trak trak" : "mvhd trak");

    const auto& mvhd = at ("moov/mvhd");
    EXPECT_EQ (mvhd.size, 108u);
    expectTimes (mvhd);
    // Movie time scale of 600; the movie's duration is the longer of the two tracks.
    EXPECT_EQ (u32 (mvhd, 20), 600u);
    EXPECT_EQ (u32 (mvhd, 24), std::max (Dv, Da));
    EXPECT_EQ (u32 (mvhd, 28), 0x10000u);
    EXPECT_EQ (u16 (mvhd, 32), 0x100u);
    expectZeros (mvhd, 34, 10, "mvhd reserved");
    expectMatrix (mvhd, 44);
    expectZeros (mvhd, 80, 24, "mvhd times");
    // Next track ID, one past the last track used.
    EXPECT_EQ (u32 (mvhd, 104), sound ? 3u : 2u);

    // Video track.
    const std::string v = "moov/trak#0";
    EXPECT_EQ (types (&at (v)), "tkhd mdia");
    const auto& tkhd = at (v + "/tkhd");
    EXPECT_EQ (tkhd.size, 92u);
    // Flags 0xf and track ID 1 for video; width and height are given as 16.16 fixed point.
    EXPECT_EQ (u32 (tkhd, 8), 0xfu);
    EXPECT_GE (u32 (tkhd, 12), earliest);
    EXPECT_LE (u32 (tkhd, 16), latest);
    EXPECT_EQ (u32 (tkhd, 20), 1u);
    EXPECT_EQ (u32 (tkhd, 24), 0u);
    EXPECT_EQ (u32 (tkhd, 28), Dv);
    expectZeros (tkhd, 32, 16, "video tkhd reserved, layer, group, volume");
    expectMatrix (tkhd, 48);
    EXPECT_EQ (u32 (tkhd, 84), (std::uint32_t) r.width << 16);
    EXPECT_EQ (u32 (tkhd, 88), (std::uint32_t) r.height << 16);

    EXPECT_EQ (types (&at (v + "/mdia")), "mdhd hdlr minf");
    const auto& mdhd = at (v + "/mdia/mdhd");
    EXPECT_EQ (mdhd.size, 32u);
    expectTimes (mdhd);
    // The video media counts in units of fps × 100, and each sample lasts 100 of them. So 30 fps
    // gives a scale of 3000, and 90 samples a duration of 9000.
    EXPECT_EQ (u32 (mdhd, 20), (std::uint32_t) r.fps * 100);
    EXPECT_EQ (u32 (mdhd, 24), V * 100);
    EXPECT_EQ (u32 (mdhd, 28), 0u);
    expectHandler (at (v + "/mdia/hdlr"), "mhlr", "vide", "VideoHandler");

    const std::string vm = v + "/mdia/minf";
    EXPECT_EQ (types (&at (vm)), "vmhd hdlr dinf stbl");
    const auto& vmhd = at (vm + "/vmhd");
    EXPECT_EQ (vmhd.size, 20u);
    EXPECT_EQ (u32 (vmhd, 8), 1u);
    EXPECT_EQ (u16 (vmhd, 12), 0x40u);
    EXPECT_EQ (u16 (vmhd, 14), 0x8000u);
    EXPECT_EQ (u16 (vmhd, 16), 0x8000u);
    EXPECT_EQ (u16 (vmhd, 18), 0x8000u);
    expectDataInfo (vm);

    const std::string vs = vm + "/stbl";
    // The video table carries stss for its key frames; the sound table below has none.
    EXPECT_EQ (types (&at (vs)), "stsd stts stss stsc stsz co64");

    // The sample description that no tool prints: "rle ", depth 32, and the rest.
    const auto& stsd = at (vs + "/stsd");
    EXPECT_EQ (stsd.size, 102u);
    EXPECT_EQ (u32 (stsd, 8), 0u);
    EXPECT_EQ (u32 (stsd, 12), 1u);
    // A single 86-byte entry after the 16 bytes of header and entry count, 102 bytes in all.
    EXPECT_EQ (u32 (stsd, 16), 86u);
    EXPECT_EQ (fourCC (bytes, stsd.offset + 20), "rle ");
    expectZeros (stsd, 24, 6, "stsd reserved");
    EXPECT_EQ (u16 (stsd, 30), 1u);
    EXPECT_EQ (u16 (stsd, 32), 0u);
    EXPECT_EQ (u16 (stsd, 34), 0u);
    EXPECT_EQ (fourCC (bytes, stsd.offset + 36), "dgfx");
    EXPECT_EQ (u32 (stsd, 40), 512u);
    EXPECT_EQ (u32 (stsd, 44), 512u);
    EXPECT_EQ (u16 (stsd, 48), (std::uint32_t) r.width);
    EXPECT_EQ (u16 (stsd, 50), (std::uint32_t) r.height);
    // 72 dpi as 16.16 fixed point for both resolutions.
    EXPECT_EQ (u32 (stsd, 52), 0x480000u);
    EXPECT_EQ (u32 (stsd, 56), 0x480000u);
    EXPECT_EQ (u32 (stsd, 60), 0u);
    EXPECT_EQ (u16 (stsd, 64), 1u);
    // The compressor name is a length byte and 31 bytes: 9 letters followed by 22 zeros.
    EXPECT_EQ (bytes[stsd.offset + 66], 9);
    EXPECT_EQ (std::string (bytes.begin() + (std::ptrdiff_t) stsd.offset + 67, bytes.begin() + (std::ptrdiff_t) stsd.offset + 76), "Animation");
    expectZeros (stsd, 76, 22, "compressor name padding");
    EXPECT_EQ (u16 (stsd, 98), 32u);
    // Depth 32 keeps the alpha channel; 0xffff means there is no colour table.
    EXPECT_EQ (u16 (stsd, 100), 0xffffu);

    const auto& stts = at (vs + "/stts");
    EXPECT_EQ (stts.size, 24u);
    EXPECT_EQ (u32 (stts, 12), 1u);
    EXPECT_EQ (u32 (stts, 16), V);
    // A single stts entry: V samples of 100 units each.
    EXPECT_EQ (u32 (stts, 20), 100u);

    const auto& stss = at (vs + "/stss");
    EXPECT_EQ (stss.size, 16u + 4 * K);
    EXPECT_EQ (u32 (stss, 12), K);
    std::vector<std::uint32_t> keyNumbers, expectedKeyNumbers;

    // The bound on the atom's size keeps the read inside a short stss.
    for (std::uint32_t i = 0; i < K && 16 + 4 * i < stss.size; ++i)
        keyNumbers.push_back (u32 (stss, 16 + 4 * i));

    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i])
            expectedKeyNumbers.push_back ((std::uint32_t) i + 1);

    EXPECT_EQ (keyNumbers, expectedKeyNumbers);

    // One run, every sample its own chunk; none without samples.
    const auto& stsc = at (vs + "/stsc");
    // Every video sample is its own chunk, so one stsc entry covers them all. A movie with no
    // video samples has an empty table.
    EXPECT_EQ (stsc.size, V > 0 ? 28u : 16u);
    EXPECT_EQ (u32 (stsc, 12), V > 0 ? 1u : 0u);

    if (V > 0)
    {
        EXPECT_EQ (u32 (stsc, 16), 1u);
        EXPECT_EQ (u32 (stsc, 20), 1u);
        EXPECT_EQ (u32 (stsc, 24), 1u);
    }

    const auto& stsz = at (vs + "/stsz");
    const auto& co64 = at (vs + "/co64");
    // stsz has a sample size of 0 and lists each sample's size; co64 gives each sample's 64-bit
    // file offset.
    ASSERT_EQ (stsz.size, 20u + 4 * V);
    ASSERT_EQ (co64.size, 16u + 8 * V);
    EXPECT_EQ (u32 (stsz, 12), 0u);
    EXPECT_EQ (u32 (stsz, 16), V);
    EXPECT_EQ (u32 (co64, 12), V);

    // The media: every video sample and audio chunk where the tables say, back to back from
    // offset 36 up to the "moov" atom, in the order written; each sample carries its own size.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces; // offset, size

    for (std::uint32_t i = 0; i < V; ++i)
    {
        const auto offset = be64 (bytes, co64.offset + 16 + 8 * i);
        const auto size = u32 (stsz, 20 + 4 * i);
        // Each video sample begins with the encoder's 4-byte big-endian size, which must match its
        // stsz entry.
        EXPECT_EQ (be32 (bytes, (std::size_t) offset), size) << "video sample " << i;
        pieces.push_back ({ offset, size });
    }

    if (sound)
    {
        const std::string a = "moov/trak#1";
        EXPECT_EQ (types (&at (a)), "tkhd mdia");
        const auto& atkhd = at (a + "/tkhd");
        EXPECT_EQ (atkhd.size, 92u);
        EXPECT_EQ (u32 (atkhd, 8), 0xfu);
        // Track ID 2 for sound, with volume 0x100, which is 1.0 in 8.8 fixed point, and no width
        // or height.
        EXPECT_EQ (u32 (atkhd, 20), 2u);
        EXPECT_EQ (u32 (atkhd, 28), Da);
        expectZeros (atkhd, 32, 12, "sound tkhd reserved, layer, group");
        EXPECT_EQ (u16 (atkhd, 44), 0x100u);
        EXPECT_EQ (u16 (atkhd, 46), 0u);
        expectMatrix (atkhd, 48);
        EXPECT_EQ (u32 (atkhd, 84), 0u);
        EXPECT_EQ (u32 (atkhd, 88), 0u);

        EXPECT_EQ (types (&at (a + "/mdia")), "mdhd hdlr minf");
        const auto& amdhd = at (a + "/mdia/mdhd");
        EXPECT_EQ (amdhd.size, 32u);
        expectTimes (amdhd);
        EXPECT_EQ (u32 (amdhd, 20), (std::uint32_t) r.sampleRate);
        EXPECT_EQ (u32 (amdhd, 24), (std::uint32_t) A);
        EXPECT_EQ (u32 (amdhd, 28), 0u);
        expectHandler (at (a + "/mdia/hdlr"), "mhlr", "soun", "SoundHandler");

        const std::string am = a + "/mdia/minf";
        EXPECT_EQ (types (&at (am)), "smhd hdlr dinf stbl");
        const auto& smhd = at (am + "/smhd");
        EXPECT_EQ (smhd.size, 16u);
        expectZeros (smhd, 8, 8, "smhd");
        expectDataInfo (am);

        const std::string as = am + "/stbl";
        EXPECT_EQ (types (&at (as)), "stsd stts stsc stsz co64");
        const auto& asd = at (as + "/stsd");
        EXPECT_EQ (asd.size, 52u);
        EXPECT_EQ (u32 (asd, 12), 1u);
        EXPECT_EQ (u32 (asd, 16), 36u);
        EXPECT_EQ (fourCC (bytes, asd.offset + 20), "sowt");
        expectZeros (asd, 24, 6, "sound stsd reserved");
        EXPECT_EQ (u16 (asd, 30), 1u);
        expectZeros (asd, 32, 8, "version, revision, vendor");
        // Two channels of 16 bits. The rate is the integer part of a 16.16 field, so it must fit
        // in 16 bits; this matches open refusing 65536.
        EXPECT_EQ (u16 (asd, 40), 2u);
        EXPECT_EQ (u16 (asd, 42), 16u);
        EXPECT_EQ (u32 (asd, 44), 0u);
        EXPECT_EQ (u16 (asd, 48), (std::uint32_t) r.sampleRate);
        EXPECT_EQ (u16 (asd, 50), 0u);

        const auto& astts = at (as + "/stts");
        EXPECT_EQ (astts.size, 24u);
        EXPECT_EQ (u32 (astts, 12), 1u);
        // Every audio frame is one sample of duration 1, in a time scale equal to the sample rate.
        EXPECT_EQ (u32 (astts, 16), (std::uint32_t) A);
        EXPECT_EQ (u32 (astts, 20), 1u);

        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs, expectedRuns;

        // A new stsc run starts only where the chunk size changes. Chunks of 12000, 12000, 12003
        // and 5000 frames give the runs (1, 12000), (3, 12003) and (4, 5000).
        for (std::size_t i = 0; i < chunks.size(); ++i)
            if (expectedRuns.empty() || expectedRuns.back().second != (std::uint32_t) chunks[i])
                expectedRuns.push_back ({ (std::uint32_t) i + 1, (std::uint32_t) chunks[i] });

        const auto& astsc = at (as + "/stsc");
        const auto R = u32 (astsc, 12);
        EXPECT_EQ (astsc.size, 16u + 12 * R);

        for (std::uint32_t i = 0; i < R && 16 + 12 * i + 12 <= astsc.size; ++i)
        {
            runs.push_back ({ u32 (astsc, 16 + 12 * i), u32 (astsc, 20 + 12 * i) });
            EXPECT_EQ (u32 (astsc, 24 + 12 * i), 1u);
        }

        EXPECT_EQ (runs, expectedRuns);

        const auto& astsz = at (as + "/stsz");
        EXPECT_EQ (astsz.size, 20u);
        // A constant sample size of 4 bytes: one stereo frame of two 16-bit values.
        EXPECT_EQ (u32 (astsz, 12), 4u);
        EXPECT_EQ (u32 (astsz, 16), (std::uint32_t) A);

        const auto& aco64 = at (as + "/co64");
        ASSERT_EQ (aco64.size, 16u + 8 * chunks.size());
        EXPECT_EQ (u32 (aco64, 12), chunks.size());

        for (std::size_t i = 0; i < chunks.size(); ++i)
            pieces.push_back ({ be64 (bytes, aco64.offset + 16 + 8 * i), (std::uint64_t) chunks[i] * 4 });
    }

    std::uint64_t expectedOffset = 36;
    std::size_t piece = 0;
    // Video pieces are indexed from 0 and audio pieces from V, the order in which they were
    // pushed.
    std::size_t videoIndex = 0, audioIndex = V;

    // Walk the recipe in order: each step's media must start where the previous one ended.
    for (const auto& s : r.steps)
    {
        // Without a sound track the audio steps leave nothing in the file.
        if (s.kind == Recipe::Step::audio && ! sound)
            continue;

        piece = s.kind == Recipe::Step::audio ? audioIndex++ : videoIndex++;
        ASSERT_LT (piece, pieces.size());
        EXPECT_EQ (pieces[piece].first, expectedOffset);
        expectedOffset += pieces[piece].second;

        if (s.kind == Recipe::Step::audio)
        {
            EXPECT_EQ (0, std::memcmp (bytes.data() + pieces[piece].first, s.samples.data(), s.samples.size() * 2));
        }
    }

    // The media must end exactly where moov begins, with no gap.
    EXPECT_EQ (expectedOffset, moov.offset);

    // Version and flags of the sample tables, which the checks above start after.
    for (const auto* track : { "moov/trak#0", "moov/trak#1" })
    {
        if (std::string (track) == "moov/trak#1" && ! sound)
            break;

        for (const auto* table : { "stsd", "stts", "stss", "stsc", "stsz", "co64" })
        {
            const auto path = std::string (track) + "/mdia/minf/stbl/" + table;

            if (const auto* a = findAtom (top, path))
            {
                EXPECT_EQ (u32 (*a, 8), 0u) << path << " version and flags";
            }
        }
    }
}

// ffprobe's and ffmpeg's view of the file: stream parameters, then every decoded frame and
// sample compared with what went in.
void checkWithFfmpeg (const juce::File& file, const Recipe& r)
{
    const auto expectedAudio = r.expectedAudio();
    const bool sound = r.sampleRate > 0 && ! expectedAudio.empty();

    // Both tools take a while to start; they run side by side.
    auto probing = std::async (std::launch::async, [file] { return probe (file); });
    const auto decoded = decode (file, sound);
    const auto probed = probing.get();

    // The probe's error output must be empty.
    EXPECT_TRUE (probed.errors.isEmpty()) << probed.errors;
    const auto& streams = probed.streams;
    ASSERT_TRUE (streams.isArray());
    ASSERT_EQ (streams.size(), sound ? 2 : 1);

    const auto& video = streams[0];
    EXPECT_EQ (video["codec_type"].toString(), "video");
    EXPECT_EQ (video["codec_name"].toString(), "qtrle");
    EXPECT_EQ (video["codec_tag_string"].toString(), "rle ");
    EXPECT_EQ (video["pix_fmt"].toString(), "argb");
    EXPECT_EQ ((int) video["width"], r.width);
    EXPECT_EQ ((int) video["height"], r.height);
    // nb_frames counts repeats as well, since each one is its own sample.
    EXPECT_EQ (video["nb_frames"].toString(), juce::String (r.numVideoSamples()));
    // The time base is the video media's scale of fps × 100.
    EXPECT_EQ (video["time_base"].toString(), "1/" + juce::String (r.fps * 100));
    EXPECT_EQ (video["duration_ts"].toString(), juce::String (r.numVideoSamples() * 100));
    // The key flags the probe reports for each sample must match expectedKeys.
    EXPECT_EQ (probed.videoKeyFlags, r.expectedKeys());

    if (sound)
    {
        const auto& audio = streams[1];
        EXPECT_EQ (audio["codec_type"].toString(), "audio");
        EXPECT_EQ (audio["codec_name"].toString(), "pcm_s16le");
        EXPECT_EQ (audio["sample_rate"].toString(), juce::String (r.sampleRate));
        EXPECT_EQ ((int) audio["channels"], 2);
        // The duration in samples is the audio byte count divided by 4.
        EXPECT_EQ (audio["duration_ts"].toString(), juce::String ((juce::int64) expectedAudio.size() / 4));
    }

    EXPECT_EQ (decoded.exitCode, 0);
    EXPECT_EQ (decoded.err, "");

    const auto expectedVideo = r.expectedVideo();
    const auto frameBytes = (std::size_t) r.width * (std::size_t) r.height * 4;
    ASSERT_EQ (decoded.video.size(), expectedVideo.size()) << "decoded video bytes";

    // Compared frame by frame, so a failure names the first frame that differs.
    for (std::size_t f = 0; f * frameBytes < expectedVideo.size(); ++f)
        ASSERT_EQ (0, std::memcmp (decoded.video.data() + f * frameBytes, expectedVideo.data() + f * frameBytes, frameBytes))
            << "decoded frame " << f << " differs";

    if (sound)
    {
        EXPECT_TRUE (decoded.audio == expectedAudio) << "decoded audio differs (" << decoded.audio.size() << " bytes, "
                                                     << expectedAudio.size() << " written)";
    }
}

//==============================================================================
class MovWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh folder for each test; TearDown deletes it with everything in it.
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("driftglow-movwriter", "");
        ASSERT_TRUE (dir.createDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }

    // Writes the recipe, then checks the file both ways.
    void writeAndCheck (const juce::String& name, const Recipe& r)
    {
        SCOPED_TRACE (name.toStdString());
        const auto file = dir.getChildFile (name);
        // The time is read right before and right after the write, so the header times must fall
        // inside that window.
        const auto earliest = secondsSince1904();
        const auto outcome = writeRecipe (file, r);
        const auto latest = secondsSince1904();

        ASSERT_TRUE (outcome.allTrue());
        // The file on disk must be exactly as long as the writer's final count.
        EXPECT_EQ (file.getSize(), outcome.bytesAfterFinish);
        checkLayout (file, r, earliest, latest);
        checkWithFfmpeg (file, r);
    }

    juce::File dir;
    PictureMaker pictures { std::mt19937 (2024) };
};

TEST_F (MovWriterTest, MixedTakeDecodesBackExactly)
{
    // Random pictures with alpha, frames that change a few lines or scattered pixels, unchanged
    // frames, repeats, key frames every 6 samples, and audio in uneven chunks between them.
    Recipe r;
    r.width = 67;
    r.height = 23;
    // At 6 fps, samples 0, 6, 12 and so on are key frames when they are real frames.
    r.fps = 6;
    r.sampleRate = 44100;

    auto picture = pictures.random (r.width, r.height);
    r.addFrame (picture);
    // A single audio frame right after the first picture.
    r.addAudio (pictures.audio (1));

    for (int i = 0; i < 24; ++i)
    {
        switch (i % 6)
        {
            case 0: picture = pictures.changeLines (picture, r.width, r.height, 2); break;
            case 1: picture = pictures.changeScattered (picture, 3); break;
            case 2: break; // the same picture again, as a new frame
            case 3: picture = pictures.random (r.width, r.height); break;
            case 4: picture = pictures.changeScattered (picture, 40); break;
            default: picture = pictures.changeLines (picture, r.width, r.height, 1); break;
        }

        r.addFrame (picture);

        // Two repeats after frames 1, 5, 9 and so on.
        if (i % 4 == 1)
        {
            r.addRepeat();
            r.addRepeat();
        }

        // After every third frame, an audio chunk of 1 to 5000 frames.
        if (i % 3 == 0)
            r.addAudio (pictures.audio (1 + (int) (pictures.rng() % 5000)));
    }

    writeAndCheck ("mixed.mov", r);
}

TEST_F (MovWriterTest, SmallestAndWidestPicturesDecodeBackExactly)
{
    Recipe tiny;
    // A 1 × 1 picture at 2 fps. The second frame equals the first, so it codes as the unchanged
    // sample and must still decode as that pixel.
    tiny.width = tiny.height = 1;
    tiny.fps = 2;

    for (std::uint8_t v : { 10, 10, 200, 10, 77 })
        tiny.addFrame ({ v, (std::uint8_t) (v + 1), (std::uint8_t) (v * 3), 0x44 });

    tiny.addRepeat();
    tiny.addFrame ({ 1, 2, 3, 4 });
    writeAndCheck ("tiny.mov", tiny);

    Recipe wide;
    // 16384 is the widest picture open accepts, giving very long lines for skips, runs and
    // literals.
    wide.width = 16384;
    wide.height = 16;
    wide.fps = 25;
    wide.sampleRate = 8000;
    auto picture = pictures.random (wide.width, wide.height);
    wide.addFrame (picture);
    wide.addFrame (pictures.changeLines (picture, wide.width, wide.height, 3));
    wide.addRepeat();
    wide.addFrame (pictures.changeScattered (pictures.changeLines (picture, wide.width, wide.height, 3), 500));
    wide.addAudio (pictures.audio (777));
    writeAndCheck ("wide.mov", wide);
}

TEST_F (MovWriterTest, DurationsKeyFramesAndAudioRuns)
{
    // 30 fps, 90 real frames: key frames 1, 31, 61; video time scale 3000 and duration 9000,
    // 1800 in movie time. Audio chunks 12000, 12000, 12003, 5000 make three runs.
    Recipe r;
    r.width = 4;
    r.height = 3;
    r.fps = 30;
    r.sampleRate = 48000;

    for (int i = 0; i < 90; ++i)
        r.addFrame (pictures.random (r.width, r.height));

    for (int frames : { 12000, 12000, 12003, 5000 })
        r.addAudio (pictures.audio (frames));

    writeAndCheck ("durations.mov", r);

    const auto bytes = readFile (dir.getChildFile ("durations.mov"));
    std::vector<Atom> top;
    std::string error;
    ASSERT_TRUE (parseAtoms (bytes, top, error)) << error;
    EXPECT_EQ (be32 (bytes, findAtom (top, "moov/mvhd")->offset + 24), 1800u);
    EXPECT_EQ (be32 (bytes, findAtom (top, "moov/trak#0/tkhd")->offset + 28), 1800u);
    EXPECT_EQ (be32 (bytes, findAtom (top, "moov/trak#0/mdia/mdhd")->offset + 20), 3000u);
    EXPECT_EQ (be32 (bytes, findAtom (top, "moov/trak#0/mdia/mdhd")->offset + 24), 9000u);
    const auto* stss = findAtom (top, "moov/trak#0/mdia/minf/stbl/stss");
    ASSERT_NE (stss, nullptr);
    EXPECT_EQ (be32 (bytes, stss->offset + 12), 3u);
    EXPECT_EQ (be32 (bytes, stss->offset + 16), 1u);
    EXPECT_EQ (be32 (bytes, stss->offset + 20), 31u);
    EXPECT_EQ (be32 (bytes, stss->offset + 24), 61u);
    const auto* stsc = findAtom (top, "moov/trak#1/mdia/minf/stbl/stsc");
    ASSERT_NE (stsc, nullptr);
    EXPECT_EQ (be32 (bytes, stsc->offset + 12), 3u);
    // Triples of first chunk, frames per chunk and sample description index.
    const std::uint32_t expectedRuns[] = { 1, 12000, 1, 3, 12003, 1, 4, 5000, 1 };

    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ (be32 (bytes, stsc->offset + 16 + 4 * i), expectedRuns[i]);
}

TEST_F (MovWriterTest, RepeatsAreNeverKeyFramesAndLongAudioSetsItsOwnDuration)
{
    // 144000 frames at 48000 Hz: sound time scale 48000, duration 144000, 1800 in movie time.
    // Samples 30 and 60 are repeats, so the only key frame is the first.
    Recipe r;
    r.width = 8;
    r.height = 2;
    r.fps = 30;
    r.sampleRate = 48000;
    auto picture = pictures.random (r.width, r.height);

    for (int i = 0; i < 70; ++i)
    {
        // Frames at i = 0, 7, …, 63; every other step is a repeat.
        if (i % 7 == 0)
            r.addFrame (picture = pictures.changeScattered (picture, 2));
        else
            r.addRepeat();
    }

    for (int i = 0; i < 3; ++i)
        r.addAudio (pictures.audio (48000));

    writeAndCheck ("repeats.mov", r);

    const auto bytes = readFile (dir.getChildFile ("repeats.mov"));
    std::vector<Atom> top;
    std::string error;
    ASSERT_TRUE (parseAtoms (bytes, top, error)) << error;
    EXPECT_EQ (be32 (bytes, findAtom (top, "moov/trak#1/tkhd")->offset + 28), 1800u);
    EXPECT_EQ (be32 (bytes, findAtom (top, "moov/trak#1/mdia/mdhd")->offset + 24), 144000u);
    // Video lasts 70 × 600 / 30 = 1400, so the movie's 1800 comes from the sound track.
    EXPECT_EQ (be32 (bytes, findAtom (top, "moov/mvhd")->offset + 24), 1800u);
    EXPECT_EQ (be32 (bytes, findAtom (top, "moov/trak#0/mdia/minf/stbl/stss")->offset + 12), 1u);
}

TEST_F (MovWriterTest, VideoOnlyTake)
{
    Recipe r;
    r.width = 5;
    r.height = 7;
    r.fps = 24;

    for (int i = 0; i < 10; ++i)
        r.addFrame (pictures.random (r.width, r.height));

    writeAndCheck ("silent.mov", r);

    // With a sound rate but no audio written there is no sound track either.
    r.sampleRate = 44100;
    writeAndCheck ("no-audio-arrived.mov", r);
}

TEST_F (MovWriterTest, OpenRefusesBadSizesAndRatesAndLeavesNoFile)
{
    struct Case { int w, h, fps, rate; bool ok; };
    // The refused cases step just past the accepted edges: 16385 wide or high, zero or negative
    // sizes, 0 fps, and rates of -1 and 65536. The accepted cases use 16384 and 65535.
    const Case cases[] = {
        { 16385, 100, 30, 0, false }, { 100, 16385, 30, 0, false }, { 0, 10, 30, 0, false },
        { 10, 0, 30, 0, false },      { -5, 10, 30, 0, false },     { 10, 10, 0, 0, false },
        { 10, 10, 30, -1, false },    { 10, 10, 30, 65536, false }, { 16384, 16, 30, 0, true },
        { 1, 1, 1, 65535, true },
    };

    for (const auto& c : cases)
    {
        const auto file = dir.getChildFile ("open-" + juce::String (c.w) + "x" + juce::String (c.h) + "-"
                                            + juce::String (c.fps) + "-" + juce::String (c.rate) + ".mov");
        const auto earliest = secondsSince1904();
        MovWriter writer;
        EXPECT_EQ (writer.open (file, c.w, c.h, c.fps, c.rate), c.ok) << file.getFileName();
        // A refused open leaves no file; an accepted one creates the file right away.
        EXPECT_EQ (file.exists(), c.ok) << file.getFileName();
        EXPECT_EQ (writer.isOpen(), c.ok);
        // finish fails after a refused open and, after an accepted one, writes a movie with no
        // samples.
        EXPECT_EQ (writer.finish(), c.ok);

        if (c.ok)
        {
            // Finished without a single sample: still a movie that readers accept.
            Recipe empty;
            empty.width = c.w;
            empty.height = c.h;
            empty.fps = c.fps;
            empty.sampleRate = c.rate;
            checkLayout (file, empty, earliest, secondsSince1904());

            const auto probed = probe (file);
            EXPECT_TRUE (probed.errors.isEmpty()) << probed.errors;
            // A sample rate with no audio written still gives only the video stream.
            ASSERT_EQ (probed.streams.size(), 1);
            EXPECT_EQ (probed.streams[0]["codec_name"].toString(), "qtrle");
            EXPECT_EQ (probed.streams[0]["width"].toString(), juce::String (c.w));
        }
    }
}

TEST_F (MovWriterTest, CallOrderAndReuse)
{
    const auto file = dir.getChildFile ("order.mov");
    MovWriter writer;
    const auto picture = pictures.random (3, 3);
    const std::int16_t samples[4] = { 1, 2, 3, 4 };

    EXPECT_FALSE (writer.writeFrame (picture.data()));
    EXPECT_FALSE (writer.repeatFrame());
    EXPECT_FALSE (writer.finish());

    ASSERT_TRUE (writer.open (file, 3, 3, 10, 0));
    EXPECT_FALSE (writer.open (file, 3, 3, 10, 0)) << "already open";
    EXPECT_FALSE (writer.repeatFrame()) << "nothing to repeat yet";
    EXPECT_FALSE (writer.writeAudio (samples, 2)) << "no sound track";
    // 36 bytes right after open: the 20-byte ftyp plus the 16-byte mdat header.
    EXPECT_EQ (writer.getBytesWritten(), 36);
    EXPECT_TRUE (writer.writeFrame (picture.data()));
    const auto afterFrame = writer.getBytesWritten();
    EXPECT_TRUE (writer.repeatFrame());
    EXPECT_EQ (writer.getBytesWritten(), afterFrame + 17) << "a repeat is the 17-byte unchanged sample";
    // Repeats count as video samples.
    EXPECT_EQ (writer.getNumVideoSamples(), 2);
    EXPECT_TRUE (writer.finish());
    EXPECT_FALSE (writer.isOpen());
    EXPECT_FALSE (writer.finish()) << "already finished";
    EXPECT_FALSE (writer.writeFrame (picture.data()));
    EXPECT_EQ (file.getSize(), writer.getBytesWritten());

    Recipe first;
    first.width = first.height = 3;
    first.fps = 10;
    first.addFrame (picture);
    first.addRepeat();
    checkWithFfmpeg (file, first);

    // The same writer takes the next movie, with sound; the first stays as it was.
    const auto firstSize = file.getSize();
    Recipe r;
    r.width = 2;
    r.height = 2;
    r.fps = 10;
    r.sampleRate = 22050;
    r.addFrame (pictures.random (2, 2));
    r.addAudio (pictures.audio (100));
    r.addAudio ({});
    const auto second = dir.getChildFile ("order-2.mov");
    const auto outcome = writeRecipe (writer, second, r);
    EXPECT_TRUE (outcome.opened && outcome.finished);
    EXPECT_FALSE (outcome.stepResults[2]) << "an empty audio chunk is refused";
    // The refused empty chunk is dropped from the recipe so the expectations match what was
    // stored.
    r.steps.pop_back();
    checkWithFfmpeg (second, r);
    EXPECT_EQ (file.getSize(), firstSize);

    // The destructor finishes a movie that is still open.
    const auto third = dir.getChildFile ("order-3.mov");
    {
        // The writer is left open at the end of this scope, so its destructor has to finish the
        // file.
        MovWriter w;
        ASSERT_TRUE (w.open (third, 2, 2, 10, 22050));
        ASSERT_TRUE (w.writeFrame (r.steps[0].pixels.data()));
        ASSERT_TRUE (w.writeAudio (r.steps[1].samples.data(), 100));
    }
    checkWithFfmpeg (third, r);
}

TEST_F (MovWriterTest, AnExistingNameIsNeverOpenedOrTruncated)
{
    // Another take's file (from this or another instance) must survive a take that chose the
    // same name: the file is created exclusively, and the caller learns the name was taken.
    const auto file = dir.getChildFile ("existing.mov");
    // 300000 bytes of 'x', so any truncation or overwrite would show in the size.
    ASSERT_TRUE (file.replaceWithData (std::vector<char> (300000, 'x').data(), 300000));

    MovWriter writer;
    EXPECT_FALSE (writer.open (file, 3, 2, 5, 0));
    EXPECT_TRUE (writer.wasNameTaken());
    EXPECT_FALSE (writer.isOpen());
    EXPECT_EQ (file.getSize(), 300000);

    // A link, even one to nowhere, is a taken name too: its target is never created.
    const auto link = dir.getChildFile ("link.mov");
    const auto target = dir.getChildFile ("target.mov");
    // A dangling link: its target does not exist.
    ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (writer.open (link, 3, 2, 5, 0));
    EXPECT_TRUE (writer.wasNameTaken());
    EXPECT_FALSE (target.exists());

    // A free name is created, and the flag clears.
    Recipe r;
    r.width = 3;
    r.height = 2;
    r.fps = 5;
    r.addFrame (pictures.random (3, 2));
    const auto fresh = dir.getChildFile ("fresh.mov");
    const auto outcome = writeRecipe (writer, fresh, r);
    ASSERT_TRUE (outcome.allTrue());
    // A successful open clears the flag left by the refused ones.
    EXPECT_FALSE (writer.wasNameTaken());
    checkWithFfmpeg (fresh, r);
}

TEST_F (MovWriterTest, SpecialFilesAndFoldersAreNotMovies)
{
    MovWriter writer;

    // A FIFO would block a reader or swallow the movie; a device swallows it.
    const auto fifo = dir.getChildFile ("pipe.mov");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (writer.open (fifo, 4, 4, 30, 0));
    EXPECT_FALSE (writer.open (juce::File ("/dev/null"), 4, 4, 30, 0));
    // A directory is refused as well.
    EXPECT_FALSE (writer.open (dir, 4, 4, 30, 0));
    EXPECT_FALSE (writer.isOpen());
}

TEST_F (MovWriterTest, ASpecialFileIsRefusedWithoutBeingOpened)
{
    // Opening some devices does something by itself, so a path that is not a regular file must
    // be turned down before it is opened at all. The FIFO's open events show whether it was.
    const auto fifo = dir.getChildFile ("watched-pipe.mov");
    const auto path = fifo.getFullPathName().toStdString();
    ASSERT_EQ (mkfifo (path.c_str(), 0600), 0);

    // Non-blocking, so read returns -1 at once when no event is queued instead of waiting.
    const int watch = inotify_init1 (IN_NONBLOCK);

    if (watch < 0 || inotify_add_watch (watch, path.c_str(), IN_OPEN) < 0)
    {
        if (watch >= 0)
            ::close (watch);

        GTEST_SKIP() << "no file watches here";
    }

    char events[4096];

    MovWriter writer;
    EXPECT_FALSE (writer.open (fifo, 4, 4, 30, 0));
    EXPECT_LT (read (watch, events, sizeof (events)), 0) << "the FIFO was opened";

    // The watch does see an open.
    const int fd = ::open (path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE (fd, 0);
    ::close (fd);
    // This read proves the watch reports opens, so the empty read above means the writer never
    // opened the FIFO.
    EXPECT_GT (read (watch, events, sizeof (events)), 0);
    ::close (watch);
}

//==============================================================================
Recipe faultRecipe (PictureMaker& pictures)
{
    // About 600 KB: more than the stream's buffer, so writes reach the file during the take and
    // again when it is finished.
    Recipe r;
    // 96 × 96 × 4 = 36864 raw bytes per picture. There are 16 frames with an audio chunk of 1000 +
    // 37 i frames after each, so no two chunks are the same size, and a repeat follows frames 4, 9
    // and 14.
    r.width = 96;
    r.height = 96;
    r.fps = 4;
    r.sampleRate = 16000;
    auto picture = pictures.random (r.width, r.height);

    for (int i = 0; i < 16; ++i)
    {
        // Every third frame is a new random picture; the others change about half the pixels of
        // the last one.
        r.addFrame (picture = (i % 3 == 0 ? pictures.random (r.width, r.height) : pictures.changeScattered (picture, 2)));
        r.addAudio (pictures.audio (1000 + 37 * i));

        if (i % 5 == 4)
            r.addRepeat();
    }

    return r;
}

// The steps of a recipe whose samples a movie cut back after a full disk kept: samples are
// stored in the order of the steps, so what stays is the steps up to the last one kept.
Recipe keptPart (const Recipe& r, int videoSamples, juce::int64 audioFrames)
{
    Recipe kept = r;
    kept.steps.clear();
    int video = 0;
    juce::int64 audio = 0;

    for (const auto& step : r.steps)
    {
        // Stops once both counts are reached, dropping the steps after the last kept sample. The
        // checks below fail if the counts do not land exactly on a step boundary, for example if
        // part of an audio chunk were kept.
        if (video == videoSamples && audio == audioFrames)
            break;

        if (step.kind == Recipe::Step::audio)
            audio += (juce::int64) step.samples.size() / 2;
        else
            ++video;

        kept.steps.push_back (step);
    }

    EXPECT_EQ (video, videoSamples);
    EXPECT_EQ (audio, audioFrames);
    return kept;
}

TEST_F (MovWriterTest, AFullDiskKeepsAPlayableMovieWhereverItStrikes)
{
    const auto r = faultRecipe (pictures);
    const auto reference = dir.getChildFile ("reference.mov");
    const auto complete = writeRecipe (reference, r);
    ASSERT_TRUE (complete.allTrue());
    // S is the whole file; M is the byte count before finish, where the tables begin.
    const auto S = (rlim_t) reference.getSize();
    const auto M = (rlim_t) complete.bytesBeforeFinish;

    // In the header, in the first sample, in the media, right at the tables, inside the
    // tables, one byte short.
    for (rlim_t limit : { (rlim_t) 0, (rlim_t) 20, (rlim_t) 35, (rlim_t) 37, (rlim_t) 262143, M / 2, M - 1, M, M + 1,
                          M + 100, S - 9, S - 1, S })
    {
        SCOPED_TRACE ("file size limit " + std::to_string (limit) + " of " + std::to_string (S));
        const auto file = dir.getChildFile ("limited-" + juce::String ((juce::int64) limit) + ".mov");
        MovWriter writer;
        WriteOutcome outcome;

        {
            // The limit holds only inside this scope, so the checks below run without it.
            FileSizeLimit fsize (limit);
            ASSERT_TRUE (fsize.ok);
            outcome = writeRecipe (writer, file, r);
        }

        // The file never grows past the limit.
        EXPECT_LE ((rlim_t) file.getSize(), limit);

        // Once a write has failed, every later one fails too.
        const auto firstFailure = std::find (outcome.stepResults.begin(), outcome.stepResults.end(), false);
        EXPECT_TRUE (std::all_of (firstFailure, outcome.stepResults.end(), [] (bool b) { return ! b; }));

        if (limit < 36)
        {
            // Not even the header fits: no take, and no file left behind.
            EXPECT_FALSE (outcome.opened);
            EXPECT_FALSE (file.exists());
        }
        else if (limit < 1000)
        {
            // No picture fits with its tables: nothing playable to keep.
            EXPECT_FALSE (outcome.finished);
        }
        else if (limit < S)
        {
            // Cut back to the samples that fit with their tables; everything kept plays.
            ASSERT_TRUE (outcome.finished) << "a full disk lost the whole take";
            EXPECT_TRUE (writer.wasCutShort());
            EXPECT_EQ ((juce::int64) file.getSize(), outcome.bytesAfterFinish);
            EXPECT_GT (writer.getNumVideoSamples(), 0);
            EXPECT_LE (writer.getNumVideoSamples(), r.numVideoSamples());
            // This file's write times were not recorded, so the check allows a window reaching 60
            // seconds back.
            checkLayout (file, keptPart (r, writer.getNumVideoSamples(), writer.getAudioFramesWritten()),
                         secondsSince1904() - 60, secondsSince1904() + 1);
            checkWithFfmpeg (file, keptPart (r, writer.getNumVideoSamples(), writer.getAudioFramesWritten()));
        }
        else
        {
            EXPECT_TRUE (outcome.allTrue());
            EXPECT_FALSE (writer.wasCutShort());
            checkWithFfmpeg (file, r);
        }
    }
}

// What finish found out about a file stays readable until the next open, which starts from
// nothing: a movie written after a cut-back one on the same writer is whole, and none of the
// earlier file's failure, tables or counts reach it.
TEST_F (MovWriterTest, AFinishedFilesResultsLastUntilTheNextOpen)
{
    const auto r = faultRecipe (pictures);
    const auto cut = dir.getChildFile ("cut.mov");
    MovWriter writer;
    WriteOutcome outcome;

    {
        // A 200000-byte limit cuts the roughly 600 KB recipe part-way through.
        FileSizeLimit fsize (200000);
        ASSERT_TRUE (fsize.ok);
        outcome = writeRecipe (writer, cut, r);
    }

    ASSERT_TRUE (outcome.finished);
    EXPECT_TRUE (writer.hasFailed());
    EXPECT_TRUE (writer.wasCutShort());
    EXPECT_EQ (writer.getBytesWritten(), cut.getSize());
    const auto keptVideo = writer.getNumVideoSamples();
    const auto keptAudio = writer.getAudioFramesWritten();
    EXPECT_GT (keptVideo, 0);
    EXPECT_LT (keptVideo, r.numVideoSamples());

    // An open refused for its size changes none of it.
    EXPECT_FALSE (writer.open (dir.getChildFile ("refused.mov"), 0, 16, 10, 0));
    EXPECT_TRUE (writer.hasFailed());
    EXPECT_TRUE (writer.wasCutShort());
    EXPECT_EQ (writer.getNumVideoSamples(), keptVideo);
    EXPECT_EQ (writer.getAudioFramesWritten(), keptAudio);

    const auto next = dir.getChildFile ("next.mov");
    const auto again = writeRecipe (writer, next, r);
    EXPECT_TRUE (again.allTrue());
    EXPECT_FALSE (writer.hasFailed());
    EXPECT_FALSE (writer.wasCutShort());
    EXPECT_EQ (writer.getNumVideoSamples(), r.numVideoSamples());
    EXPECT_EQ (writer.getBytesWritten(), next.getSize());
    checkWithFfmpeg (next, r);
}

TEST_F (MovWriterTest, OtherWriteErrorsStillFail)
{
    // A write that fails for a reason other than space (here: the descriptor is gone, as with
    // an I/O error) leaves the take failed; nothing is cut back or reported as saved.
    const auto r = faultRecipe (pictures);
    const auto file = dir.getChildFile ("broken.mov");
    MovWriter writer;
    ASSERT_TRUE (writer.open (file, r.width, r.height, r.fps, r.sampleRate));
    ASSERT_TRUE (writer.writeFrame (r.steps[0].pixels.data()));

    // Replace the writer's descriptor with one that refuses writes.
    const int readOnly = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (readOnly, 0);

    // Finds the writer's descriptor as the one open on the same inode and device, then puts the
    // read-only descriptor in its place with dup2. The writer's later writes then fail although
    // the disk has room.
    for (int fd = 3; fd < 1024; ++fd)
    {
        if (fd == readOnly)
            continue;

        struct stat a, b;

        if (fstat (fd, &a) == 0 && fstat (readOnly, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
        {
            ASSERT_GE (dup2 (readOnly, fd), 0);
            break;
        }
    }

    ::close (readOnly);

    // 40 chunks of 4000 frames, 640000 bytes in all, so writes must reach the broken descriptor
    // during the take.
    for (int i = 0; i < 40; ++i)
        writer.writeAudio (pictures.audio (4000).data(), 4000);

    EXPECT_TRUE (writer.hasFailed());
    EXPECT_FALSE (writer.finish());
    EXPECT_FALSE (writer.wasCutShort());
}

// Runs body in a child process (for mounts and identities that must not leak into the test
// program) and returns its exit code.
int runInChild (const std::function<int()>& body)
{
    const auto pid = fork();

    // The child leaves through _exit, skipping the test program's exit handlers.
    if (pid == 0)
        _exit (body());

    int status = 0;

    if (pid < 0 || waitpid (pid, &status, 0) != pid)
        return -1;

    // Returns the exit code after a normal exit, 128 plus the signal number after a kill, or -1 if
    // fork or waitpid failed.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

// The exit code a child uses to say the test cannot run here; the parent turns it into a skip.
constexpr int notPermittedHere = 77;

TEST_F (MovWriterTest, AFullTmpfsKeepsWhatFits)
{
    const auto mountPoint = dir.getChildFile ("small-disk");
    ASSERT_TRUE (mountPoint.createDirectory());
    const auto savedCopy = dir.getChildFile ("fitted-copy.mov");
    const auto cutCopy = dir.getChildFile ("cut-copy.mov");
    const auto keptCounts = dir.getChildFile ("kept.txt");

    Recipe fits;
    fits.width = fits.height = 20;
    fits.fps = 10;
    fits.sampleRate = 8000;

    // Eight 20 × 20 frames with 800 audio frames each, small enough for the 256 KB disk.
    for (int i = 0; i < 8; ++i)
    {
        fits.addFrame (pictures.random (20, 20));
        fits.addAudio (pictures.audio (800));
    }

    const auto big = faultRecipe (pictures);
    const auto path = mountPoint.getFullPathName().toStdString();

    const int code = runInChild ([&]
    {
        // Gets a private mount namespace and makes every mount below / private, so the tmpfs stays
        // invisible outside the child. Then mounts a 256 KB tmpfs on the folder. Any refusal means
        // the test cannot run here.
        if (unshare (CLONE_NEWNS) != 0 || mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount ("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
            return notPermittedHere;

        // 1. A movie that fits is saved whole.
        const auto small = mountPoint.getChildFile ("fits.mov");
        const auto a = writeRecipe (small, fits);

        // The copy goes outside the tmpfs, so the parent can still check it after the child's
        // mount is gone.
        if (! a.allTrue() || small.getSize() != a.bytesAfterFinish || ! small.copyFileTo (savedCopy))
            return 10;

        small.deleteFile();

        // 2. A take that outgrows the disk: a write fails part-way and every later one fails,
        //    but finishing cuts the file back to what fits and it stays a complete movie.
        const auto large = mountPoint.getChildFile ("large.mov");
        MovWriter largeWriter;
        const auto b = writeRecipe (largeWriter, large, big);
        const auto firstFailure = std::find (b.stepResults.begin(), b.stepResults.end(), false);

        if (firstFailure == b.stepResults.end())
            return 11;

        if (! std::all_of (firstFailure, b.stepResults.end(), [] (bool ok) { return ! ok; }))
            return 12;

        if (! b.finished || ! largeWriter.wasCutShort() || ! large.existsAsFile()
            || large.getSize() != b.bytesAfterFinish || ! large.copyFileTo (cutCopy))
            return 13;

        // The kept counts go through a file, because the child's memory does not reach the parent.
        keptCounts.replaceWithText (juce::String (largeWriter.getNumVideoSamples()) + " "
                                    + juce::String (largeWriter.getAudioFramesWritten()));
        large.deleteFile();

        // 3. Takes that fill the last 40 KB while the last buffered bytes go out: reported as
        //    saved only when the file is a whole movie, perhaps cut back.
        const auto filler = mountPoint.getChildFile ("filler");

        // Fills 216 KB of the 256 KB disk, leaving 40 KB.
        if (! filler.replaceWithData (std::vector<char> (216 * 1024, 'f').data(), 216 * 1024))
            return 16;

        bool sawLateFailure = false;

        // Each 32 × 32 picture is 4096 raw bytes, so as the frame count grows from 1 to 16 the
        // space can run out while finish writes the last buffered bytes and the tables.
        for (int frames = 1; frames <= 16; ++frames)
        {
            Recipe r = fits;
            r.steps.clear();

            for (int i = 0; i < frames; ++i)
                r.addFrame (pictures.random (32, 32));

            r.width = r.height = 32;
            const auto file = mountPoint.getChildFile ("late-" + juce::String (frames) + ".mov");
            MovWriter writer;
            const auto c = writeRecipe (writer, file, r);

            if (c.finished)
            {
                std::vector<Atom> top;
                std::string error;

                if (! parseAtoms (readFile (file), top, error) || top.size() != 3 || top[2].type != "moov")
                    return 14;
            }

            // A late failure: every step succeeded, yet finish failed or had to cut the file back.
            if (c.opened && std::all_of (c.stepResults.begin(), c.stepResults.end(), [] (bool ok) { return ok; })
                && (! c.finished || writer.wasCutShort()))
                sawLateFailure = true;

            file.deleteFile();
        }

        return sawLateFailure ? 0 : 15;
    });

    if (code == notPermittedHere)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here; the file size limit test covers a full disk";

    ASSERT_EQ (code, 0) << "10: a fitting movie failed; 11: no write failed on a full disk; 12: a write after the "
                           "failure succeeded; 13: the full disk lost the take; 14: a movie reported as saved is "
                           "incomplete; 15: the disk never filled during the final flush; 16: no filler";
    // Checked in the parent, on the copy saved outside the tmpfs.
    checkWithFfmpeg (savedCopy, fits);

    const auto counts = juce::StringArray::fromTokens (keptCounts.loadFileAsString(), " ", "");
    ASSERT_EQ (counts.size(), 2);
    checkWithFfmpeg (cutCopy, keptPart (big, counts[0].getIntValue(), counts[1].getLargeIntValue()));
}

TEST_F (MovWriterTest, AReadOnlyFolderIsAFailureWithoutAFile)
{
    const auto readOnly = dir.getChildFile ("read-only");
    ASSERT_TRUE (readOnly.createDirectory());
    ASSERT_EQ (chmod (readOnly.getFullPathName().toRawUTF8(), 0555), 0);
    const auto picture = pictures.random (4, 4);

    // Root writes anywhere, so the child gives up root before trying.
    const int code = runInChild ([&]
    {
        // A root child switches to group and user 65534, the group first, because once it has
        // dropped the user it can no longer change its group.
        if (geteuid() == 0 && (setgid (65534) != 0 || setuid (65534) != 0))
            return notPermittedHere;

        // If the folder is still writable for this user, the test cannot show anything.
        if (access (readOnly.getFullPathName().toRawUTF8(), W_OK) == 0)
            return notPermittedHere;

        // Tries a file directly in the folder and one in a subfolder that does not exist.
        for (const auto& file : { readOnly.getChildFile ("take.mov"), readOnly.getChildFile ("sub/take.mov") })
        {
            MovWriter writer;

            if (writer.open (file, 4, 4, 30, 48000))
                return 20;

            if (writer.writeFrame (picture.data()) || writer.finish() || file.exists())
                return 21;
        }

        return 0;
    });

    // Restores write permission so that TearDown can delete the folder.
    chmod (readOnly.getFullPathName().toRawUTF8(), 0755);

    if (code == notPermittedHere)
        GTEST_SKIP() << "cannot make a folder read-only for this user";

    EXPECT_EQ (code, 0) << "20: opened a file in a read-only folder; 21: reported a write or created a file";
}
} // namespace
