#include "recorder/VideoRecorder.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <thread>
#include <vector>

// The recorder's path for 1920 x 1080 frames in which every pixel changes: the copy into a pool
// buffer (pushFrame, the GL thread's share), then on the recorder thread the encode and the
// write into a movie on a memory file system, with audio running alongside as in a take. The
// process is held to one core, so copy, encode and write share it. The figure is frames per
// second through the whole path; "busy_retries" counts hand-overs that found no free buffer
// and were tried again.

namespace
{
constexpr int width = 1920;
constexpr int height = 1080;

// Noise in all four channels: nothing repeats, the encoder's worst case.
std::vector<std::uint8_t> noisePicture (int seed)
{
    std::vector<std::uint8_t> p ((std::size_t) width * height * 4);
    std::uint32_t noise = 2654435761u * (std::uint32_t) (seed + 1);

    for (auto& b : p)
    {
        noise = noise * 1664525u + 1013904223u;
        b = (std::uint8_t) (noise >> 24);
    }

    return p;
}

// Two pictures like a rendered scene with grain, differing in every pixel.
std::vector<std::uint8_t> picture (int shift)
{
    std::vector<std::uint8_t> p ((std::size_t) width * height * 4);
    std::uint32_t noise = 12345u + (std::uint32_t) shift;

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            noise = noise * 1664525u + 1013904223u;
            auto* px = p.data() + ((std::size_t) y * width + (std::size_t) x) * 4;
            px[0] = 255;
            px[1] = (std::uint8_t) ((x + shift) * 255 / width + (noise >> 29));
            px[2] = (std::uint8_t) (y * 255 / height + shift);
            px[3] = (std::uint8_t) ((x + y) / 16 + (noise >> 28) + shift);
        }
    }

    return p;
}

juce::File scratchFolder()
{
    const juce::File shm ("/dev/shm");
    return shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
}

void recordFrames (benchmark::State& state, const std::vector<std::uint8_t> (&frames)[2])
{
    const auto folder = scratchFolder().getChildFile ("driftglow-recorder-benchmark");
    folder.deleteRecursively();
    folder.createDirectory();

    VideoRecorder recorder;

    // A high frame rate, so that a new index is due for every frame the path can take.
    if (! recorder.start (folder.getChildFile ("take.mov"), { width, height, 1000 }))
    {
        state.SkipWithError ("could not arm");
        return;
    }

    const double rate = 48000.0;
    std::vector<float> audio (4800, 0.25f);
    recorder.pushAudio (audio.data(), nullptr, 48, rate, false, false);
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    juce::int64 fed = 48;
    int retries = 0;
    std::size_t n = 0;

    for (auto _ : state)
    {
        // Audio keeps pace with the clock, as a device would deliver it; every frame gets an
        // index of its own, so that each is encoded and written.
        int index = -1;

        while (index < 0)
        {
            const auto due = (juce::int64) ((juce::Time::getMillisecondCounterHiRes() - startMs) * 0.001 * rate) + 48;

            while (fed < due)
            {
                const auto block = (int) std::min<juce::int64> (4800, due - fed);
                recorder.pushAudio (audio.data(), nullptr, block, rate, false, false);
                fed += block;
            }

            index = recorder.claimFrameIndex();

            if (index < 0)
                std::this_thread::yield();
        }

        for (;;)
        {
            const auto held = recorder.getHeldFrames();
            recorder.pushFrame (index, frames[n % 2].data());

            if (recorder.getHeldFrames() == held)
            {
                ++n;   // the next frame differs from this one in every pixel
                break;
            }

            ++retries;
            std::this_thread::yield();
        }
    }

    recorder.stop();

    while (recorder.getState() != RecorderState::idle)
        juce::Thread::sleep (1);

    state.counters["fps"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["busy_retries"] = (double) retries;
    state.counters["MB_per_frame"] = (double) recorder.getBytesWritten() / 1048576.0 / (double) state.iterations();
    folder.deleteRecursively();
}

void gradientFullChange (benchmark::State& state)
{
    const std::vector<std::uint8_t> frames[] = { picture (0), picture (1) };
    recordFrames (state, frames);
}

void noiseFullChange (benchmark::State& state)
{
    const std::vector<std::uint8_t> frames[] = { noisePicture (0), noisePicture (1) };
    recordFrames (state, frames);
}

BENCHMARK (gradientFullChange)->Name ("recorder_1080p/full_change_gradient")->Unit (benchmark::kMillisecond)
    ->UseRealTime()->Iterations (240);
BENCHMARK (noiseFullChange)->Name ("recorder_1080p/full_change_noise")->Unit (benchmark::kMillisecond)
    ->UseRealTime()->Iterations (120);
} // namespace

int main (int argc, char** argv)
{
    // One core for everything: the copy, the recorder thread's encode and its writes.
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (sched_getcpu(), &one);
    sched_setaffinity (0, sizeof (one), &one);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
