/*
 * Checks how the dump builds its job list from a text value, names and styles each job, generates
 * its audio test signal, sizes its stills, reports when done and writes its files. Jobs come from
 * makeDumpJobs in group order, and dumpJobFileName numbers them by position in that list. The
 * signal tests compare DumpTestSignal with ReferenceSignal, which recomputes the same formulas on
 * its own, sample for sample and across the ring's wrap. The file tests write into a scratch
 * folder, some of them under a temporary file-size limit.
 */
#include "visual/DumpJobs.h"

#include "FileSizeLimit.h"
#include "ScratchFolderTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Each name takes its job's position in the list as its index, so the names depend on the order
// makeDumpJobs returns.
juce::StringArray fileNames (const std::vector<DumpJob>& jobs)
{
    juce::StringArray names;

    for (size_t i = 0; i < jobs.size(); ++i)
        names.add (dumpJobFileName ((int) i, jobs[i]));

    return names;
}

// Only scene, mode and effect are compared; a job has no other field that these tests expect to
// match.
bool sameJob (const DumpJob& a, const DumpJob& b)
{
    return a.scene == b.scene && a.mode == b.mode && a.fx == b.fx;
}

// Scene 0 in each of its 12 modes, with effect -1 (none).
std::vector<DumpJob> imageGroup()
{
    std::vector<DumpJob> jobs;
    for (int m = 0; m < 12; ++m)
        jobs.push_back ({ 0, m, -1 });
    return jobs;
}

// Scene 1 in its 6 modes, no effect.
std::vector<DumpJob> modelGroup()
{
    std::vector<DumpJob> jobs;
    for (int m = 0; m < 6; ++m)
        jobs.push_back ({ 1, m, -1 });
    return jobs;
}

// Scenes 2 to 7, mode 0 only: six jobs, one per scene.
std::vector<DumpJob> scenesGroup()
{
    std::vector<DumpJob> jobs;
    for (int s = 2; s <= 7; ++s)
        jobs.push_back ({ s, 0, -1 });
    return jobs;
}

// Effects 0 to 9 first on scene 0, then on scene 1: 20 jobs, picture before model.
std::vector<DumpJob> effectsGroup()
{
    std::vector<DumpJob> jobs;
    for (int scene = 0; scene < 2; ++scene)
        for (int f = 0; f < 10; ++f)
            jobs.push_back ({ scene, 0, f });
    return jobs;
}

// Groups are joined in the order given, which sets the expected numbering.
std::vector<DumpJob> concat (std::vector<std::vector<DumpJob>> groups)
{
    std::vector<DumpJob> all;
    for (auto& g : groups)
        all.insert (all.end(), g.begin(), g.end());
    return all;
}
}

// The empty value gives image, model and scenes but not the effects group: 12 + 6 + 6 = 24 jobs.
TEST (DumpJobs, EveryDumpOnlyValueGivesItsGroupsOrNone)
{
    struct Case { const char* value; std::vector<DumpJob> expected; };

    const std::vector<Case> cases {
        { "", concat ({ imageGroup(), modelGroup(), scenesGroup() }) },
        { "image", imageGroup() },
        { "model", modelGroup() },
        { "scenes", scenesGroup() },
        { "fx", effectsGroup() },
        // Compared exactly: case, spaces and near misses give no job at all.
        { "FX", {} },
        { "fx ", {} },
        { " fx", {} },
        { "Image", {} },
        { "scene", {} },
        { "all", {} },
        { "image,model", {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("value \"") + c.value + "\"");
        const auto jobs = makeDumpJobs (c.value);
        ASSERT_EQ (jobs.size(), c.expected.size());

        for (size_t i = 0; i < jobs.size(); ++i)
            EXPECT_TRUE (sameJob (jobs[i], c.expected[i])) << "job " << i;
    }

    EXPECT_EQ (makeDumpJobs ({}).size(), 24u);
    EXPECT_EQ (makeDumpJobs ("fx").size(), 20u);
}

TEST (DumpJobs, DefaultListFileNames)
{
    const juce::StringArray expected {
        "00_Image_Liquid.png", "01_Image_Ripple.png", "02_Image_Swirl.png", "03_Image_Kaleido.png",
        "04_Image_Tunnel.png", "05_Image_Flyover.png", "06_Image_Relief.png", "07_Image_Glitch.png",
        "08_Image_Mosaic.png", "09_Image_Echo.png", "10_Image_Wave.png", "11_Image_Prism.png",
        "12_Model-3D_Chrome.png", "13_Model-3D_Shatter.png", "14_Model-3D_Dust.png",
        "15_Model-3D_Hologram.png", "16_Model-3D_Wire.png", "17_Model-3D_Iridescent.png",
        "18_Neon-Tunnel.png", "19_Ink-Flow.png", "20_Kaleido-Bloom.png", "21_Liquid-Metal.png",
        "22_Fractal-Dive.png", "23_Spectrum.png"
    };

    // Default names: a two-digit index, then the scene, then the mode for scenes 0 and 1 only;
    // spaces in names become hyphens.
    EXPECT_EQ (fileNames (makeDumpJobs ({})), expected);
}

TEST (DumpJobs, EffectsListFileNames)
{
    const juce::StringArray effects { "Strobe", "Pulse", "Color-Shift", "Zoom-Punch", "Shake",
                                      "Swing", "RGB-Split", "Glitch", "Glow-Pump", "Pixelate" };
    juce::StringArray expected;

    // Indices 0 to 9 give "00" to "09"; the model jobs that follow are 10 to 19, so their prefix
    // is "1" and the digit.
    for (int i = 0; i < 10; ++i)
        expected.add ("0" + juce::String (i) + "_Image_Liquid_fx-" + effects[i] + ".png");

    for (int i = 0; i < 10; ++i)
        expected.add ("1" + juce::String (i) + "_Model-3D_Chrome_fx-" + effects[i] + ".png");

    EXPECT_EQ (fileNames (makeDumpJobs ("fx")), expected);
}

TEST (DumpJobs, AGroupAloneIsNumberedFromZero)
{
    EXPECT_EQ (fileNames (makeDumpJobs ("scenes")),
               (juce::StringArray { "00_Neon-Tunnel.png", "01_Ink-Flow.png", "02_Kaleido-Bloom.png",
                                    "03_Liquid-Metal.png", "04_Fractal-Dive.png", "05_Spectrum.png" }));
    EXPECT_EQ (fileNames (makeDumpJobs ("model"))[0], "00_Model-3D_Chrome.png");

    // Indices past 99 are not cut to two digits.
    EXPECT_EQ (dumpJobFileName (123, { 7, 0, -1 }), "123_Spectrum.png");
}

TEST (DumpJobs, FixedLookReplacesTheLookValues)
{
    struct Case { DumpJob job; float amount; int fit; };
    const std::vector<Case> cases {
        { { 0, 5, -1 }, 0.7f, 0 },   // image mode still
        { { 1, 3, -1 }, 0.7f, 0 },   // model mode still
        { { 4, 0, -1 }, 0.7f, 0 },   // other scene
        { { 0, 0, 6 }, 0.0f, 1 },    // effect on the picture: unwarped, whole picture
        { { 1, 0, 6 }, 0.7f, 0 },    // effect on the model
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (dumpJobName (c.job));
        FrameParams frame;
        // Every look value starts away from its fixed value, and imageFit starts at the opposite
        // of the expected fit, so a check passes only if applyFixedLook sets that field.
        frame.scene = 6; frame.mode = 9; frame.imageFit = 1 - c.fit; frame.amount = 0.2f;
        frame.zoom = 3.0f; frame.trails = 0.9f; frame.glow = 1.0f; frame.hue = 2.0f;
        frame.saturation = 0.1f; frame.brightness = 1.9f; frame.turn = -170.0f; frame.tilt = 90.0f;
        frame.width = 321; frame.height = 123; frame.bass = 0.5f; frame.fxZoom = 1.3f;

        applyFixedLook (c.job, frame);

        EXPECT_EQ (frame.scene, c.job.scene);
        EXPECT_EQ (frame.mode, c.job.mode);
        EXPECT_EQ (frame.imageFit, c.fit);
        EXPECT_FLOAT_EQ (frame.amount, c.amount);
        EXPECT_FLOAT_EQ (frame.zoom, 1.0f);
        EXPECT_FLOAT_EQ (frame.trails, 0.0f);
        EXPECT_FLOAT_EQ (frame.glow, 0.35f);
        EXPECT_FLOAT_EQ (frame.hue, 0.0f);
        EXPECT_FLOAT_EQ (frame.saturation, 1.0f);
        EXPECT_FLOAT_EQ (frame.brightness, 1.0f);
        EXPECT_FLOAT_EQ (frame.turn, 25.0f);
        EXPECT_FLOAT_EQ (frame.tilt, 12.0f);

        // Size, analysis and effect values are not the look's business.
        EXPECT_EQ (frame.width, 321);
        EXPECT_EQ (frame.height, 123);
        EXPECT_FLOAT_EQ (frame.bass, 0.5f);
        EXPECT_FLOAT_EQ (frame.fxZoom, 1.3f);
    }
}

TEST (DumpJobs, OnlyTheJobsEffectHasAnAmount)
{
    for (int job = -1; job < 10; ++job)
    {
        // Job -1 has no effect, so every amount must be 0 for it.
        const DumpJob dumpJob { 1, 0, job };

        for (int effect = 0; effect < 10; ++effect)
        {
            // Only the job's own effect gets an amount: 0.7 for effect 0, 1.0 for the rest; with
            // no job (null) every amount is 0.
            const float expected = effect != job ? 0.0f : (effect == 0 ? 0.7f : 1.0f);
            EXPECT_FLOAT_EQ (dumpEffectAmount (&dumpJob, effect), expected) << job << " " << effect;
            EXPECT_FLOAT_EQ (dumpEffectAmount (nullptr, effect), 0.0f);
        }
    }
}

namespace
{
// The test signal worked out here from its definition, independently of the code under test:
// the 48-bit generator as a remainder (2^48 divides 2^64, so the 64-bit wrap of the product
// does not change it), the clock advanced by 1/48000 s per sample as a sum (so a boundary
// such as t = 0.5 falls where the summed clock puts it).
struct ReferenceSignal
{
    // Seed 1234, the value the first-sample test expects initialNoiseState to step from.
    std::uint64_t state = 1234;
    double t = 0.0;

    double noise()
    {
        // 281474976710656 is 2^48, so the state always stays below 2^48.
        state = (state * 25214903917u + 11u) % 281474976710656u;
        // Dividing by 65536 keeps the top 32 of the 48 bits; dividing by 2^32 then gives a value
        // in [0, 1).
        const auto top32 = (double) (state / 65536);
        return top32 / 4294967296.0;
    }

    float next()
    {
        const double pi = std::acos (-1.0);
        // Time since the current kick began: it restarts every half second.
        const double c = std::fmod (t, 0.5);
        // Noise is drawn on every sample, even where the hit has died away, so the state advances
        // exactly once per sample.
        const double n = noise();
        const double kick = std::sin (2 * pi * (3 * (1 - std::exp (-30 * c)) + 50 * c)) * std::exp (-9 * c) * 0.8;
        // For t >= 0, fmod (t + 0.25, 0.25) restarts every quarter second, so a noise burst starts
        // at each quarter with amplitude 0.18.
        const double hit = std::exp (-40 * std::fmod (t + 0.25, 0.25)) * (2 * n - 1) * 0.18;
        const double tones = 0.1 * std::sin (2 * pi * 330 * t) + 0.07 * std::sin (2 * pi * 495 * t)
                             + 0.04 * std::sin (2 * pi * 1320 * t);
        // 1/48000 s added per sample, so boundaries fall where the summed clock lands, not where t
        // = i / 48000 would put them.
        t += 2.0833333333333333e-05;
        return (float) ((kick + hit) + tones);
    }
};
}

TEST (DumpTestSignal, FirstSampleIsTheFirstNoiseHitAlone)
{
    // At t = 0 kick and tones are 0; the first noise step from state 1234.
    const std::uint64_t state1 = 1234ull * 25214903917ull + 11ull;   // below 2^48, no wrap yet
    // At t = 0 the kick's sine and every tone are sin 0, and the hit's envelope is exp 0 = 1, so
    // the sample is (2n - 1) 0.18.
    const double n = (double) (state1 >> 16) / 4294967296.0;

    std::uint64_t state = DumpTestSignal::initialNoiseState;
    const double first = DumpTestSignal::sampleAt (0.0, state);

    EXPECT_EQ (state, state1);
    EXPECT_DOUBLE_EQ (first, (2.0 * n - 1.0) * 0.18);
}

TEST (DumpTestSignal, NoiseGeneratorWrapsAt48Bits)
{
    ReferenceSignal reference;
    std::uint64_t state = 1234;

    // 1234 times the multiplier is about 3.1e13; the next product passes 2^48, so the wrap is
    // tested from step 2 on.
    for (int i = 0; i < 5000; ++i)
    {
        const double expected = reference.noise();
        const double n = DumpTestSignal::nextNoise (state);
        ASSERT_EQ (state, reference.state) << "step " << i;
        ASSERT_EQ (n, expected) << "step " << i;
        ASSERT_GE (n, 0.0);
        ASSERT_LT (n, 1.0);
    }
}

TEST (DumpTestSignal, SampleCountPerFrame)
{
    struct Case { float dt; int count; };
    // Samples at 48 kHz for the step, clamped to 1..4096: 1/60 s gives 800, 0.001 s gives 48,
    // 0.085 s gives 4080, while 0.1 s (4800) is capped at 4096; zero, negative, tiny and NaN steps
    // still give one sample.
    const std::vector<Case> cases {
        { 1.0f / 60.0f, 800 }, { dumpTimeStep, 800 }, { 0.001f, 48 }, { 0.0f, 1 }, { -1.0f, 1 },
        { 1.0e-6f, 1 }, { 0.085f, 4080 }, { 0.1f, 4096 }, { 10.0f, 4096 }, { std::nanf (""), 1 },
    };

    for (auto& c : cases)
        EXPECT_EQ (DumpTestSignal::sampleCount (c.dt), c.count) << c.dt;
}

TEST (DumpTestSignal, FramesAppendTheSignalInOrderAndWrapTheRing)
{
    auto ring = std::make_unique<AudioRing>();
    double time = 0.0;
    std::uint64_t state = DumpTestSignal::initialNoiseState;
    ReferenceSignal reference;

    // 42 frames of 800 samples: 33600 samples, past the end of the 32768-sample ring. The
    // state carries on from frame to frame, so the whole run is one continuous signal.
    std::vector<float> expected;

    for (int frame = 0; frame < 42; ++frame)
    {
        DumpTestSignal::append (*ring, time, state, dumpTimeStep);

        for (int i = 0; i < 800; ++i)
            expected.push_back (reference.next());

        // The write index is the total written modulo the ring size: frame 41 passes 32768 (41 x
        // 800 = 32800), so it wraps to 32.
        ASSERT_EQ (ring->writeIndex.load(), ((frame + 1) * 800) & AudioRing::mask);
    }

    // 42 steps of 800/48000 s: 0.7 s.
    EXPECT_NEAR (time, 33600.0 / 48000.0, 1.0e-9);

    // The newest 32768 samples sit in the ring, ending just before the write index.
    const int w = ring->writeIndex.load();
    int mismatches = 0;

    // After a wrap the write index points at the oldest sample, so walking k from it reads oldest
    // to newest.
    for (int k = 0; k < AudioRing::size; ++k)
    {
        const float got = ring->samples[(size_t) ((w + k) & AudioRing::mask)].load();
        const float want = expected[expected.size() - AudioRing::size + (size_t) k];

        if (std::abs (got - want) > 1.0e-6f)
            ++mismatches;
    }

    EXPECT_EQ (mismatches, 0);

    // The kick starts again every half second: at t = 0.5 it is 0, just after it is strong.
    const auto at = [&] (size_t sampleIndex) { return expected[sampleIndex]; };
    // Sample 24000 is t = 0.5 s, where the second kick starts; 48 samples is 1 ms.
    EXPECT_GT (std::abs (at (24000 + 48)), 0.3f);   // 1 ms into the second kick
    EXPECT_LT (std::abs (at (24000 - 48)), 0.3f);   // the end of the first has died away
}

TEST (DumpStillSize, AtMost720WideInProportion)
{
    struct Case { int w, h, outW, outH; };
    // Width is capped at 720 and the height scaled by 720 / width, truncated: 721 x 10 gives 7200
    // / 721 = 9.98, so 9; 7680 x 1 would give 0.09 but keeps one row.
    const std::vector<Case> cases {
        { 1060, 640, 720, 434 },   // 460800 / 1060 = 434.7, cut to 434
        { 1060, 680, 720, 461 },   // the editor's dump size
        { 500, 300, 500, 300 },    // narrower frames keep their size
        { 720, 1280, 720, 1280 },
        { 721, 10, 720, 9 },
        { 3840, 2160, 720, 405 },
        { 7680, 1, 720, 1 },       // never below one row
        { 8, 8, 8, 8 },
    };

    for (auto& c : cases)
    {
        const auto size = DumpStillSize::forFrame (c.w, c.h);
        EXPECT_EQ (size.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ (size.height, c.outH) << c.w << "x" << c.h;
    }
}

TEST (DumpDoneText, RateThenErrorThenProblems)
{
    // The rate is shown with one decimal and its own line; an error follows with no newline of its
    // own, and each problem ends with one.
    EXPECT_EQ (makeDumpDoneText (59.94f, {}, {}), "fps 59.9\n");
    EXPECT_EQ (makeDumpDoneText (60.0f, {}, {}), "fps 60.0\n");
    EXPECT_EQ (makeDumpDoneText (7.26f, "Shader 'post' failed: 0:1(1): error", {}),
               "fps 7.3\nShader 'post' failed: 0:1(1): error");
    EXPECT_EQ (makeDumpDoneText (60.0f, {}, { "Could not write 03_Image_Kaleido.png" }),
               "fps 60.0\nCould not write 03_Image_Kaleido.png\n");
    EXPECT_EQ (makeDumpDoneText (60.0f, "Shader 'ink' failed: x", { "a", "b" }),
               "fps 60.0\nShader 'ink' failed: x\na\nb\n");
}

//==============================================================================
// How the dump writes its stills and "shader_errors.txt". What it refuses to write through (a
// link, a FIFO, a folder) is checked on whole dumps in the GL tests.
using DumpFileWrite = ScratchFolderTest;

namespace
{
bool writeText (const juce::File& file, const char* text, DumpWrite how)
{
    // strlen leaves out the terminator, so files get only the text.
    return writeDumpFile (file, text, std::strlen (text), how);
}
} // namespace

TEST_F (DumpFileWrite, ReplaceTruncatesAppendAddsAndBothCreate)
{
    const auto still = folder.getChildFile ("still.png");
    // The first write is longer, so the second shows that replace truncates rather than
    // overwriting in place.
    ASSERT_TRUE (writeText (still, "a longer first still", DumpWrite::replace));
    ASSERT_TRUE (writeText (still, "short", DumpWrite::replace));
    EXPECT_EQ (still.loadFileAsString(), "short");

    const auto errors = folder.getChildFile ("shader_errors.txt");
    ASSERT_TRUE (writeText (errors, "one\r\n", DumpWrite::append));
    ASSERT_TRUE (writeText (errors, "two\r\n", DumpWrite::append));
    EXPECT_EQ (errors.loadFileAsString(), "one\r\ntwo\r\n");

    // A missing parent folder is not created: the write fails.
    EXPECT_FALSE (writeText (folder.getChildFile ("missing").getChildFile ("a.png"), "x", DumpWrite::replace));
}

TEST_F (DumpFileWrite, AWriteCutShortByTheFileSizeLimitFails)
{
    const auto still = folder.getChildFile ("still.png");
    const auto errors = folder.getChildFile ("shader_errors.txt");
    ASSERT_TRUE (writeText (errors, "0123456789", DumpWrite::append));
    const std::vector<char> large (5000, 'p');

    {
        // The limit holds only inside this block; ok reports whether it could be set.
        FileSizeLimit limit (1000);
        ASSERT_TRUE (limit.ok);
        EXPECT_TRUE (writeDumpFile (still, large.data(), 800, DumpWrite::replace)) << "within the limit";
        EXPECT_FALSE (writeDumpFile (still, large.data(), large.size(), DumpWrite::replace));
        // The errors file already holds 10 bytes, so 995 more would reach 1005, past the 1000-byte
        // limit.
        EXPECT_FALSE (writeDumpFile (errors, large.data(), 995, DumpWrite::append));
    }

    // The failed 5000-byte write still leaves the first 1000 bytes on disk; only the return value
    // reports the failure.
    EXPECT_EQ (still.getSize(), 1000) << "cut at the limit";
}
