/*
 * Builds the dump mode's job list and still names, sets the fixed look on a frame, and generates
 * the test signal that the dump writes into an AudioRing in place of live audio. The caller owns
 * the signal's clock and noise state, which carry on from call to call. The remaining functions
 * size a saved still, compose the done text and write files through a descriptor that is checked
 * before anything is truncated.
 */
#include "visual/DumpJobs.h"

#include "core/Parameters.h"
#include "core/WriteFully.h"

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // These counts must not exceed the lengths of the name tables that dumpJobName indexes without
    // checking.
    constexpr int numImageModes = 12;
    constexpr int numModelModes = 6;
    constexpr int firstOtherScene = 2;
    constexpr int numScenes = 8;
    constexpr int numEffects = 10;

    constexpr double fullTurn = 6.283185307179586;   // 2 pi, in double precision
}

std::vector<DumpJob> makeDumpJobs (const juce::String& only)
{
    std::vector<DumpJob> jobs;
    const bool all = only.isEmpty();

    if (all || only == "image")
        for (int m = 0; m < numImageModes; ++m)
            jobs.push_back ({ 0, m, -1 });

    if (all || only == "model")
        for (int m = 0; m < numModelModes; ++m)
            jobs.push_back ({ 1, m, -1 });

    if (all || only == "scenes")
        for (int s = firstOtherScene; s < numScenes; ++s)
            jobs.push_back ({ s, 0, -1 });

    if (only == "fx")
        for (int scene = 0; scene < 2; ++scene)
            for (int f = 0; f < numEffects; ++f)
                jobs.push_back ({ scene, 0, f });

    return jobs;
}

juce::String dumpJobName (const DumpJob& job)
{
    auto name = sceneNames[job.scene];

    if (job.scene == 0)
        name << "_" << imageModeNames[job.mode];
    else if (job.scene == 1)
        name << "_" << modelModeNames[job.mode];

    if (job.fx != -1)
        name << "_fx-" << fxNames[job.fx];

    return name.replaceCharacter (' ', '-');
}

juce::String dumpJobFileName (int index, const DumpJob& job)
{
    // Index 3 gives "03_" before the name; an index of 100 or more keeps all its digits, since
    // padding only adds zeros.
    return juce::String (index).paddedLeft ('0', 2) + "_" + dumpJobName (job) + ".png";
}

void applyFixedLook (const DumpJob& job, FrameParams& frame)
{
    // Effects on the picture are shown on the whole, unwarped picture, so what moves is the
    // effect alone.
    const bool effectOnPicture = job.fx != -1 && job.scene == 0;

    frame.scene = job.scene;
    frame.mode = job.mode;
    frame.amount = effectOnPicture ? 0.0f : 0.7f;
    frame.imageFit = effectOnPicture ? 1 : 0;
    frame.zoom = 1.0f;
    frame.trails = 0.0f;
    frame.glow = 0.35f;
    frame.hue = 0.0f;
    frame.saturation = 1.0f;
    frame.brightness = 1.0f;
    frame.turn = 25.0f;
    frame.tilt = 12.0f;
}

float dumpEffectAmount (const DumpJob* job, int effect)
{
    if (job == nullptr || job->fx != effect)
        return 0.0f;

    return effect == fxStrobe ? 0.7f : 1.0f;
}

FxPhase dumpEffectPhase (int jobIndex, int effect)
{
    // Job index 5 gives cycle 8, so each job's cycle gets its own fxHash values for the effects
    // that draw on them, such as shake and glitch.
    return { effect == fxStrobe ? 0.6f : 0.12f, (double) jobIndex + 3.0 };
}

int DumpTestSignal::sampleCount (float dt) noexcept
{
    // At the dump's 1/60 s step this is 800 samples; a step of 0.1 s gives 4800, held to 4096.
    const auto count = (double) dt * dumpSampleRate;

    if (! (count >= 1.0))   // also a NaN time step
        return 1;

    return count >= (double) maxSamplesPerCall ? maxSamplesPerCall : (int) count;
}

double DumpTestSignal::nextNoise (std::uint64_t& noiseState) noexcept
{
    constexpr std::uint64_t mask48 = (std::uint64_t (1) << 48) - 1;
    // The state keeps only its low 48 bits; the result takes the upper 32 of them and divides by
    // 2^32, so it lies in [0, 1).
    noiseState = (noiseState * 25214903917ull + 11ull) & mask48;
    return (double) (std::uint32_t) (noiseState >> 16) * (1.0 / 4294967296.0);
}

double DumpTestSignal::sampleAt (double t, std::uint64_t& noiseState) noexcept
{
    // c is the time since the last half-second mark; the kick's phase is in turns, so its
    // frequency is 90 exp(-30 c) + 50 Hz, 140 Hz at c = 0 and about 54 Hz at c = 0.1.
    const double c = std::fmod (t, 0.5);
    const double n = nextNoise (noiseState);

    // A tone falling from 140 Hz towards 50 Hz that dies away within the half second.
    const double kick = std::sin (fullTurn * (3.0 * (1.0 - std::exp (-30.0 * c)) + 50.0 * c))
                        * std::exp (-9.0 * c) * 0.8;
    // The time since the last quarter-second mark sets the envelope: at t = 0.3 it is 0.05 s,
    // giving exp(-2), about 0.14; the noise is mapped to [-1, 1).
    const double hit = std::exp (-40.0 * std::fmod (t + 0.25, 0.25)) * (2.0 * n - 1.0) * 0.18;
    // 330 Hz, 495 Hz and 1320 Hz.
    const double tones = 0.1 * std::sin (2073.4511513692632 * t)
                         + 0.07 * std::sin (3110.1767270538953 * t)
                         + 0.04 * std::sin (8293.804605477053 * t);

    return (kick + hit) + tones;
}

void DumpTestSignal::append (AudioRing& ring, double& time, std::uint64_t& noiseState, float dt) noexcept
{
    const int count = sampleCount (dt);
    auto w = ring.writeIndex.load (std::memory_order_relaxed);

    for (int i = 0; i < count; ++i)
    {
        ring.samples[(size_t) w].store ((float) sampleAt (time, noiseState), std::memory_order_relaxed);
        w = (w + 1) & AudioRing::mask;
        time += 1.0 / dumpSampleRate;
    }

    // Published with release only after every sample is stored, so a reader that acquires the
    // index, as AudioAnalyser::copyRing does, sees these samples.
    ring.writeIndex.store (w, std::memory_order_release);
}

DumpStillSize DumpStillSize::forFrame (int width, int height) noexcept
{
    if (width <= 0 || height <= 0)
        return { 0, 0 };

    const int newWidth = juce::jmin (width, 720);
    // Widened to 64 bits so the product cannot overflow: 1920 x 1080 gives 720 x 405, and 4000 x 1
    // would scale to 0 rows, which jmax raises to 1.
    const auto scaled = (std::int64_t) height * newWidth / width;
    return { newWidth, juce::jmax (1, (int) scaled) };
}

juce::String makeDumpDoneText (float fps, const juce::String& errorText, const juce::StringArray& problems)
{
    auto text = "fps " + juce::String (fps, 1) + "\n" + errorText;

    for (auto& problem : problems)
    {
        if (text.isNotEmpty() && ! text.endsWithChar ('\n'))
            text << "\n";

        text << problem << "\n";
    }

    return text;
}

bool writeDumpFile (const juce::File& file, const void* data, size_t numBytes, DumpWrite how)
{
    // O_NONBLOCK: a FIFO without a reader refuses at once (and one with a reader is turned away
    // below) instead of holding the caller until somebody reads.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                      | (how == DumpWrite::append ? O_APPEND : 0);
    const int fd = ::open (file.getFullPathName().toRawUTF8(), flags, 0644);

    if (fd < 0)
        return false;

    struct stat info {};
    // Checked on the opened descriptor, with truncation done afterwards rather than by O_TRUNC, so
    // nothing but a regular file is ever truncated or written.
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);

    if (ok && how == DumpWrite::replace)
        ok = ::ftruncate (fd, 0) == 0;

    if (ok)
        ok = writeFully (fd, data, numBytes) == 0;

    // Closed on every path after a successful open; a failed close fails the write as well.
    return ::close (fd) == 0 && ok;
}
