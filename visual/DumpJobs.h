#pragma once

#include <juce_core/juce_core.h>

#include "core/AudioRing.h"
#include "visual/EffectsClock.h"
#include "visual/FrameParams.h"

#include <cstdint>
#include <vector>

// The dump mode's arithmetic, free of GL and windows: which stills to render, what they are
// called, the fixed look they are drawn with, the test signal that stands in for live audio,
// the size a still is saved at, the text of "done.txt", and how the dump writes its files.

// One still to render.
struct DumpJob
{
    int scene = 0;   // position in sceneNames
    int mode = 0;    // image mode for scene 0, model mode for scene 1, else 0
    int fx = -1;     // position in fxNames, or -1 for none
};

// The jobs for a "DRIFTGLOW_DUMP_ONLY" value, compared exactly (case and spaces included):
// empty gives every image mode, every model mode and every other scene (24 jobs); "image",
// "model" or "scenes" that group alone; "fx" every effect on "Image" then on "Model 3D" (20);
// anything else no job at all.
std::vector<DumpJob> makeDumpJobs (const juce::String& only);

// The job's name: the scene name, then "_" and the mode name on "Image" and "Model 3D", then
// "_fx-" and the effect name when it shows one; spaces become "-".
juce::String dumpJobName (const DumpJob& job);

// The still's file name: the index padded to two digits, "_", the job's name, ".png".
juce::String dumpJobFileName (int index, const DumpJob& job);

// The fixed look: replaces the scene, mode and look values of the frame with the job's and the
// dump's constants. Everything else in the frame is left alone.
void applyFixedLook (const DumpJob& job, FrameParams& frame);

// The analysis and clock settings that go with the fixed look.
constexpr float dumpSensitivity = 1.0f;
constexpr float dumpSmoothing = 0.35f;
constexpr float dumpSpeed = 1.0f;
constexpr double dumpSampleRate = 48000.0;
constexpr float dumpTimeStep = 1.0f / 60.0f;
constexpr int dumpFramesPerJob = 70;
// How long, in all, the dump holds its frames for a model that is still loading before it goes
// on with whatever model is there.
constexpr double dumpModelWaitMs = 60000.0;

// The amount of an effect in a dump frame: 0 except the job's own effect, which gets 0.7 for
// "Strobe" (a full strobe would black out the still) and 1.0 for any other. A null job (the
// dump mode without jobs) gives 0 for every effect.
float dumpEffectAmount (const DumpJob* job, int effect);

// Where the job's own effect stands in a dump frame, instead of at the beat position: phase
// 0.6 for "Strobe" (in its dimmed half) and 0.12 for any other (early in the cycle, where most
// effects are strongest), in cycle `jobIndex` + 3.
FxPhase dumpEffectPhase (int jobIndex, int effect);

// The test signal: a kick every half second, a noise hit every quarter second and three
// steady tones, generated at 48000 Hz from a clock and a 48-bit noise generator that carry on
// from call to call.
struct DumpTestSignal
{
    static constexpr std::uint64_t initialNoiseState = 1234;
    static constexpr int maxSamplesPerCall = 4096;

    // Samples that a frame of dt seconds appends: trunc (dt x 48000), limited to 1..4096.
    static int sampleCount (float dt) noexcept;

    // Advances the noise generator one step and returns its value in [0, 1).
    static double nextNoise (std::uint64_t& noiseState) noexcept;

    // The sample at time t (which also steps the noise once), before rounding to float.
    static double sampleAt (double t, std::uint64_t& noiseState) noexcept;

    // Appends sampleCount (dt) samples to the ring from its write index on, advancing time by
    // 1/48000 s per sample, and publishes the new write index at the end.
    static void append (AudioRing& ring, double& time, std::uint64_t& noiseState, float dt) noexcept;
};

// The size a still is saved at: at most 720 pixels wide, the height scaled in proportion with
// integer arithmetic and at least 1. Narrower frames keep their size.
struct DumpStillSize
{
    int width = 0;
    int height = 0;

    static DumpStillSize forFrame (int width, int height) noexcept;
};

// The text of "done.txt" with "\n" line breaks (the writer turns them into "\r\n"): "fps " and
// the frame rate with one decimal, a line break, the last shader error text; then, each on a
// line of its own, the problems that make the dump unfinished (stills that could not be
// written, a model that did not load in time).
juce::String makeDumpDoneText (float fps, const juce::String& errorText, const juce::StringArray& problems);

// Writes a dump file without following a symbolic link at its name and without opening
// anything there but a regular file: a link, FIFO, device or folder in its place is left as it
// is and the write fails. `replace` truncates the file before writing, `append` adds to its end;
// either creates a missing file. False unless every byte was written (a write cut short by the
// file size limit fails too).
enum class DumpWrite { replace, append };
bool writeDumpFile (const juce::File& file, const void* data, size_t numBytes, DumpWrite how);
