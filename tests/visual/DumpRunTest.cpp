#include "GLTestHarness.h"

#include "ScratchFolderTest.h"
#include "FileSizeLimit.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace juce::gl;

// Whole dumps driven frame by frame through renderOpenGL on Mesa, as the renderer's context
// would draw them: the hold while a model loads, the files a dump must not write through, and
// the effect values an effects job draws with. The quit at the end is caught, so its exit
// status can be checked without ending the test program.

// Reaches the processor's load pool, so a test can keep a model load waiting.
struct DriftglowProcessorTestAccess
{
    static juce::ThreadPool& pool (DriftglowProcessor& p) { return p.loadPool; }
};

namespace
{
// Occupies the processor's one load thread until released: a model load queued meanwhile
// stays pending, as a slow parse would.
struct PoolBlocker : public juce::ThreadPoolJob
{
    explicit PoolBlocker (DriftglowProcessor& p) : juce::ThreadPoolJob ("blocker"), processor (p)
    {
        DriftglowProcessorTestAccess::pool (processor).addJob (this, false);
        started.wait (10000);
    }

    ~PoolBlocker() override
    {
        release();
        DriftglowProcessorTestAccess::pool (processor).waitForJobToFinish (this, 10000);
    }

    void release() { released.signal(); }

    JobStatus runJob() override
    {
        started.signal();

        while (! released.wait (5) && ! shouldExit()) {}

        return jobHasFinished;
    }

    DriftglowProcessor& processor;
    juce::WaitableEvent started, released;
};

// One dump: its own processor and renderer, the renderer's GPU side on the shared test
// context, dump mode on into `folder` with these jobs, a small view.
struct DumpRun
{
    DumpRun (const juce::File& folder, std::vector<DumpJob> jobs, int width = 48, int height = 32)
        : renderer (std::make_unique<VisualRenderer> (processor, view)),
          probe (*renderer)
    {
        probe.enableDump (folder);
        probe.dumpJobs() = std::move (jobs);
        probe.dumpQuit() = [status = exitStatus] (int s) { *status = s; };
        renderer->setViewSize (width, height);

        onGL ([&]
        {
            renderer->newOpenGLContextCreated();
            host = std::make_unique<ByteTarget> (width, height);
        });
    }

    ~DumpRun()
    {
        onGL ([&]
        {
            host.reset();
            renderer->openGLContextClosing();
        });
    }

    // Draws `count` frames, or fewer when `stop` holds before one.
    void frames (int count, const std::function<bool()>& stop = nullptr)
    {
        onGL ([&]
        {
            for (int i = 0; i < count && (stop == nullptr || ! stop()); ++i)
                frame();
        });
    }

    // GL thread: one frame into the host framebuffer.
    void frame()
    {
        glBindFramebuffer (GL_FRAMEBUFFER, host->framebuffer);
        renderer->renderOpenGL();
    }

    // Draws until the dump has ended, then lets its posted quit arrive.
    void finish()
    {
        frames (5000, [this] { return ! probe.dumpMode(); });
        ASSERT_FALSE (probe.dumpMode()) << "the dump did not end";
        ASSERT_TRUE (pumpMessagesUntil ([this] { return *exitStatus >= 0; }, 5000)) << "no quit after the dump";
    }

    DriftglowProcessor processor;
    VisualView view;
    std::unique_ptr<VisualRenderer> renderer;
    VisualRendererProbe probe;
    std::unique_ptr<ByteTarget> host;
    std::shared_ptr<int> exitStatus = std::make_shared<int> (-1);
};

// A cube as a Wavefront OBJ: loads in no time once the pool gets to it.
void writeCube (const juce::File& file)
{
    ASSERT_TRUE (file.replaceWithText ("v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
                                       "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                                       "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
                                       "f 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n"));
}

bool waitUntilNoModelLoad (DriftglowProcessor& processor)
{
    const auto end = juce::Time::getMillisecondCounter() + 20000;

    while (processor.isModelLoadPending())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

// The lines of "done.txt", whose every line break is "\r\n".
juce::StringArray doneLines (const juce::File& folder)
{
    auto text = folder.getChildFile ("done.txt").loadFileAsString();
    EXPECT_FALSE (text.replace ("\r\n", {}).containsAnyOf ("\r\n")) << text;

    if (text.endsWith ("\r\n"))
        text = text.dropLastCharacters (2);

    return juce::StringArray::fromLines (text);
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

using DumpRunTest = ScratchFolderTest;

const DumpJob spectrumJob { 7, 0, -1 };
const DumpJob chromeJob { 1, 0, -1 };
} // namespace

//==============================================================================
TEST_F (DumpRunTest, FramesHeldForALoadingModelAtALaterJobChangeNoStill)
{
    // The hold starts at job 1, after job 0 has run the analysis on the test signal for 70
    // frames: held frames that still ran it would leave the smoothed bands, accumulators and
    // beat state of job 1 where the length of the hold puts them.
    const auto model = folder.getChildFile ("cube.obj");
    writeCube (model);
    const std::vector<DumpJob> jobs { spectrumJob, chromeJob };

    const auto plain = folder.getChildFile ("plain");
    const auto held = folder.getChildFile ("held");
    ASSERT_TRUE (plain.createDirectory());
    ASSERT_TRUE (held.createDirectory());

    {
        // No hold: the model is in before job 1 starts.
        DumpRun run (plain, jobs);
        run.frames (dumpFramesPerJob - 1);
        run.processor.loadModel (model);
        ASSERT_TRUE (waitUntilNoModelLoad (run.processor));
        run.frames (1);
        EXPECT_FALSE (run.probe.dumpHolding());
        run.finish();
        EXPECT_EQ (*run.exitStatus, 0);
    }

    {
        // The same dump with the load still queued when job 1 starts, for 40 frames and then
        // as long as it takes.
        DumpRun run (held, jobs);
        run.frames (dumpFramesPerJob - 1);
        auto blocker = std::make_unique<PoolBlocker> (run.processor);
        run.processor.loadModel (model);
        run.frames (1);
        ASSERT_EQ (run.probe.dumpJobIndex(), 1);
        ASSERT_TRUE (run.probe.dumpHolding());
        run.frames (40);
        EXPECT_TRUE (run.probe.dumpHolding());
        blocker.reset();
        run.finish();
        EXPECT_EQ (*run.exitStatus, 0);
        EXPECT_TRUE (run.processor.getModelName().contains ("cube")) << run.processor.getModelName();
    }

    for (auto* name : { "00_Spectrum.png", "01_Model-3D_Chrome.png" })
    {
        const auto a = bytesOf (plain.getChildFile (name));
        ASSERT_GT (a.getSize(), 0u) << name;
        EXPECT_TRUE (a == bytesOf (held.getChildFile (name))) << name << " depends on the hold";
    }
}

TEST_F (DumpRunTest, AModelThatNeverLoadsIsWaitedForOncePerDump)
{
    // The dump's model comes from the environment, as in the application; the load stays
    // queued behind a blocked pool for the whole dump.
    const auto model = folder.getChildFile ("never.obj");
    writeCube (model);
    const auto out = folder.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory());

    DumpRun run (out, {});
    PoolBlocker blocker (run.processor);
    constexpr double capMs = 300.0;
    run.probe.dumpModelWaitCapMs() = capMs;

    ::setenv ("DRIFTGLOW_DUMP", out.getFullPathName().toRawUTF8(), 1);
    ::setenv ("DRIFTGLOW_DUMP_ONLY", "scenes", 1);
    ::setenv ("DRIFTGLOW_DUMP_MODEL", model.getFullPathName().toRawUTF8(), 1);
    const auto waitStart = juce::Time::getMillisecondCounterHiRes();
    run.probe.readDumpSettings();
    ::unsetenv ("DRIFTGLOW_DUMP");
    ::unsetenv ("DRIFTGLOW_DUMP_ONLY");
    ::unsetenv ("DRIFTGLOW_DUMP_MODEL");

    ASSERT_TRUE (run.processor.isModelLoadPending());
    ASSERT_TRUE (run.probe.dumpHolding()) << "the first job waits for the model";
    run.probe.dumpJobs().resize (3);   // three jobs show whether every job waits anew

    // How often a hold begins, and how long the first one lasts.
    int holds = 1;
    double waitEnd = -1.0;
    bool wasHolding = true;

    run.frames (5000, [&]
    {
        const bool holding = run.probe.dumpHolding();

        if (holding && ! wasHolding)
            ++holds;

        if (! holding && waitEnd < 0.0)
            waitEnd = juce::Time::getMillisecondCounterHiRes();

        wasHolding = holding;
        return ! run.probe.dumpMode();
    });

    run.finish();

    EXPECT_EQ (holds, 1) << "a later job waited again";
    EXPECT_GE (waitEnd - waitStart, capMs);
    EXPECT_LT (waitEnd - waitStart, capMs + 3000.0);
    EXPECT_EQ (*run.exitStatus, 1);

    const auto lines = doneLines (out);
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("|");
    EXPECT_TRUE (lines[0].startsWith ("fps "));
    EXPECT_EQ (lines[1], "Model not loaded within 0.3 s: " + model.getFullPathName());

    for (auto* name : { "00_Neon-Tunnel.png", "01_Ink-Flow.png", "02_Kaleido-Bloom.png" })
        EXPECT_TRUE (out.getChildFile (name).existsAsFile()) << name;
}

TEST_F (DumpRunTest, TheDumpsModelIsDrawnInsteadOfTheKnot)
{
    const auto model = folder.getChildFile ("cube.obj");
    writeCube (model);
    const auto knot = folder.getChildFile ("knot");
    const auto cube = folder.getChildFile ("cube");
    ASSERT_TRUE (knot.createDirectory());
    ASSERT_TRUE (cube.createDirectory());

    {
        DumpRun run (knot, { chromeJob });
        run.finish();
    }

    {
        DumpRun run (cube, { chromeJob });
        run.processor.loadModel (model);
        ASSERT_TRUE (waitUntilNoModelLoad (run.processor));
        run.finish();
        EXPECT_EQ (*run.exitStatus, 0);
    }

    const auto knotStill = bytesOf (knot.getChildFile ("00_Model-3D_Chrome.png"));
    ASSERT_GT (knotStill.getSize(), 0u);
    EXPECT_FALSE (knotStill == bytesOf (cube.getChildFile ("00_Model-3D_Chrome.png"))) << "the still shows the knot";
}

TEST_F (DumpRunTest, FilesThatCannotBeWrittenEndTheDumpUnfinished)
{
    // Two jobs at a size whose stills are far larger than "done.txt" can become.
    const std::vector<DumpJob> jobs { spectrumJob, chromeJob };
    const juce::StringArray stills { "00_Spectrum.png", "01_Model-3D_Chrome.png" };
    constexpr int width = 160, height = 120;
    constexpr rlim_t sizeLimit = 4096;

    {
        SCOPED_TRACE ("a folder holding a file in the way of done.txt");
        const auto out = folder.getChildFile ("no-done");
        ASSERT_TRUE (out.getChildFile ("done.txt").getChildFile ("keep").create().wasOk());

        DumpRun run (out, jobs, width, height);
        run.finish();
        EXPECT_EQ (*run.exitStatus, 1);
        EXPECT_TRUE (out.getChildFile ("done.txt").getChildFile ("keep").existsAsFile());

        for (const auto& name : stills)
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (out.getChildFile (name)).isValid()) << name;
    }

    {
        SCOPED_TRACE ("every still cut short by the file-size limit");
        const auto out = folder.getChildFile ("limited");
        ASSERT_TRUE (out.createDirectory());

        DumpRun run (out, jobs, width, height);
        {
            const FileSizeLimit limit (sizeLimit);
            ASSERT_TRUE (limit.ok);
            run.finish();
        }
        EXPECT_EQ (*run.exitStatus, 1);

        const auto lines = doneLines (out);
        ASSERT_EQ (lines.size(), 1 + stills.size()) << lines.joinIntoString ("|");

        for (const auto& name : stills)
        {
            EXPECT_TRUE (lines.contains ("Could not write " + out.getChildFile (name).getFullPathName())) << name;
            EXPECT_EQ (out.getChildFile (name).getSize(), (juce::int64) sizeLimit) << name << " is not a still cut short";
        }
    }
}

//==============================================================================
namespace
{
// What a dump finds at a still's name and at "shader_errors.txt".
enum class InTheWay { regularFile, linkToAFileElsewhere, danglingLink, fifoWithAReader, folder };

struct OutputCase
{
    InTheWay kind;
    const char* label;
};

const OutputCase outputCases[] = {
    { InTheWay::regularFile, "a regular file" },
    { InTheWay::linkToAFileElsewhere, "a link to a file elsewhere" },
    { InTheWay::danglingLink, "a dangling link" },
    { InTheWay::fifoWithAReader, "a FIFO with a reader" },
    { InTheWay::folder, "a folder" },
};

// Puts `kind` at `path`; links point into `elsewhere`, to `target` (made for the link to a
// file, left missing for the dangling one). A FIFO gets a reader, which is returned (else -1).
int putInTheWay (InTheWay kind, const juce::File& path, const juce::File& target)
{
    const auto raw = path.getFullPathName().toRawUTF8();

    switch (kind)
    {
        case InTheWay::regularFile:
            EXPECT_TRUE (path.replaceWithText ("earlier\r\n"));
            break;
        case InTheWay::linkToAFileElsewhere:
            EXPECT_TRUE (target.replaceWithText ("keep me"));
            EXPECT_EQ (::symlink (target.getFullPathName().toRawUTF8(), raw), 0);
            break;
        case InTheWay::danglingLink:
            EXPECT_EQ (::symlink (target.getFullPathName().toRawUTF8(), raw), 0);
            break;
        case InTheWay::fifoWithAReader:
            EXPECT_EQ (::mkfifo (raw, 0600), 0);
            return ::open (raw, O_RDONLY | O_NONBLOCK);
        case InTheWay::folder:
            EXPECT_TRUE (path.createDirectory());
            break;
    }

    return -1;
}

// The kind of what is at `path` now, without following a link; -1 when nothing is there.
int typeAt (const juce::File& path)
{
    struct stat info {};
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & S_IFMT) : -1;
}

int expectedType (InTheWay kind)
{
    switch (kind)
    {
        case InTheWay::regularFile: return S_IFREG;
        case InTheWay::linkToAFileElsewhere:
        case InTheWay::danglingLink: return S_IFLNK;
        case InTheWay::fifoWithAReader: return S_IFIFO;
        case InTheWay::folder: return S_IFDIR;
    }

    return -1;
}
} // namespace

TEST_F (DumpRunTest, StillsAndShaderErrorsAreNeverWrittenThroughALinkOrIntoAFifo)
{
    for (const auto& c : outputCases)
    {
        SCOPED_TRACE (c.label);
        const auto out = folder.getChildFile (juce::String ("out-") + juce::String ((int) c.kind));
        const auto elsewhere = folder.getChildFile (juce::String ("elsewhere-") + juce::String ((int) c.kind));
        ASSERT_TRUE (out.createDirectory());
        ASSERT_TRUE (elsewhere.createDirectory());

        const auto still = out.getChildFile ("00_Spectrum.png");
        const auto errors = out.getChildFile ("shader_errors.txt");
        const auto stillTarget = elsewhere.getChildFile ("still-target");
        const auto errorsTarget = elsewhere.getChildFile ("errors-target");
        const int stillReader = putInTheWay (c.kind, still, stillTarget);
        const int errorsReader = putInTheWay (c.kind, errors, errorsTarget);

        {
            // One job, its program made to fail: the failure goes to "shader_errors.txt".
            DumpRun run (out, { spectrumJob });
            run.probe.sources (ShaderProgram::spectrum).fragment = getShaderPrelude() + "\nvoid main() { undefinedCall(); }\n";
            run.finish();

            const auto lines = doneLines (out);
            EXPECT_TRUE (lines.joinIntoString ("\n").contains (run.renderer->getErrorText())) << lines.joinIntoString ("|");
            EXPECT_TRUE (run.renderer->getErrorText().startsWith ("Shader 'spectrum' failed: "));

            if (c.kind == InTheWay::regularFile)
            {
                EXPECT_EQ (*run.exitStatus, 0);
                EXPECT_TRUE (juce::ImageFileFormat::loadFrom (still).isValid());
                EXPECT_EQ (errors.loadFileAsString(), "earlier\r\n" + run.renderer->getErrorText().replace ("\n", "\r\n") + "\r\n");
            }
            else
            {
                EXPECT_EQ (*run.exitStatus, 1);
                EXPECT_TRUE (lines.contains ("Could not write " + still.getFullPathName())) << lines.joinIntoString ("|");
            }
        }

        EXPECT_EQ (typeAt (still), expectedType (c.kind));
        EXPECT_EQ (typeAt (errors), expectedType (c.kind));

        if (c.kind == InTheWay::linkToAFileElsewhere)
        {
            EXPECT_EQ (stillTarget.loadFileAsString(), "keep me");
            EXPECT_EQ (errorsTarget.loadFileAsString(), "keep me");
        }

        if (c.kind == InTheWay::danglingLink)
        {
            EXPECT_EQ (typeAt (stillTarget), -1) << "the link's target was created";
            EXPECT_EQ (typeAt (errorsTarget), -1) << "the link's target was created";
        }

        if (c.kind == InTheWay::folder)
        {
            EXPECT_EQ (still.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
            EXPECT_EQ (errors.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        }

        for (const int reader : { stillReader, errorsReader })
        {
            if (reader >= 0)
            {
                char byte = 0;
                EXPECT_LT (::read (reader, &byte, 1), 1) << "something was written into the FIFO";
                ::close (reader);
            }
        }
    }
}

//==============================================================================
namespace
{
// The fifteen effect values the post program draws with.
struct FxValues
{
    float zoom = 1, angle = 0, shiftX = 0, shiftY = 0, split = 0, glitchX = 0, glitchY = 0;
    float pixel = 0, glow = 0, gain = 1, tintR = 1, tintG = 1, tintB = 1, tintA = 0, hue = 0;
};

// The values of effect `effect` alone at amount `a`, phase `ph` and cycle `n`, as a dump job
// shows it (the glitch without its conditions, colours cycling as "fxColorMode" starts). The
// effects' own formulas are checked by the effects clock's tests; this test is about the amount,
// phase and cycle the dump hands them.
FxValues expectedFx (int effect, float a, float ph, double n)
{
    FxInputs inputs;
    inputs.amounts[(size_t) effect] = a;
    inputs.phases[(size_t) effect] = { ph, n };
    inputs.glitchAlwaysOn = true;

    FrameParams f;
    computeFxValues (f, inputs);
    return { f.fxZoom, f.fxAngle, f.fxShiftX, f.fxShiftY, f.fxSplit, f.fxGlitchX, f.fxGlitchY, f.fxPixel,
             f.fxGlow, f.fxGain, f.fxTintR, f.fxTintG, f.fxTintB, f.fxTintA, f.fxHue };
}

// The effect uniforms the post program was last drawn with. GL thread.
FxValues drawnFx (GLuint program)
{
    const auto get = [program] (const char* name, float* values)
    {
        const auto location = glGetUniformLocation (program, name);
        ASSERT_GE (location, 0) << name;
        glGetUniformfv (program, location, values);
    };

    FxValues v;
    float pair[2] {}, tint[4] {};
    get ("uFxZoom", &v.zoom);
    get ("uFxAngle", &v.angle);
    get ("uFxShift", pair);
    v.shiftX = pair[0];
    v.shiftY = pair[1];
    get ("uFxSplit", &v.split);
    get ("uFxGlitch", pair);
    v.glitchX = pair[0];
    v.glitchY = pair[1];
    get ("uFxPixel", &v.pixel);
    get ("uFxGlow", &v.glow);
    get ("uFxGain", &v.gain);
    get ("uFxTint", tint);
    v.tintR = tint[0];
    v.tintG = tint[1];
    v.tintB = tint[2];
    v.tintA = tint[3];
    get ("uFxHue", &v.hue);
    return v;
}

void expectSameFx (const FxValues& drawn, const FxValues& expected)
{
    const float* d = &drawn.zoom;
    const float* e = &expected.zoom;
    const char* names[] = { "zoom", "angle", "shiftX", "shiftY", "split", "glitchX", "glitchY", "pixel",
                            "glow", "gain", "tintR", "tintG", "tintB", "tintA", "hue" };
    static_assert (sizeof (FxValues) == sizeof (names) / sizeof (names[0]) * sizeof (float));

    for (size_t i = 0; i < std::size (names); ++i)
        EXPECT_NEAR (d[i], e[i], 1.0e-5f + 1.0e-5f * std::abs (e[i])) << names[i];
}
} // namespace

TEST_F (DumpRunTest, AnEffectsJobDrawsItsEffectAtTheDumpsAmountPhaseAndCycle)
{
    // The "fx" list, one frame of each job: the post program must be drawn with the job's
    // effect alone, at amount 0.7 for "Strobe" and 1 for the others, phase 0.6 for "Strobe"
    // and 0.12 for the others, in cycle job index + 3, whatever the beat position.
    DumpRun run (folder, makeDumpJobs ("fx"));
    const auto jobs = run.probe.dumpJobs();

    for (int index = 0; index < (int) jobs.size(); ++index)
    {
        const int effect = jobs[(size_t) index].fx;
        SCOPED_TRACE ("job " + std::to_string (index) + ", effect " + std::to_string (effect));
        run.probe.dumpJobIndex() = index;
        run.probe.beatPosition() = 5.3 + index;

        onGL ([&]
        {
            run.frame();
            expectSameFx (drawnFx (run.probe.slot (ShaderProgram::post).program),
                          expectedFx (effect, effect == 0 ? 0.7f : 1.0f, effect == 0 ? 0.6f : 0.12f, index + 3));
        });
    }
}
