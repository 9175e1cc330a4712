#include "recorder/AnimationEncoder.h"
#include "recorder/MovWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Encoding speed of 1920 x 1080 frames of three kinds (every pixel changed, a third of the lines
// changed, nothing changed) plus a key frame, and the movie writer's whole path for a new picture
// (encode, keep as previous, write to a file in /dev/shm).
//
// The same program writes the frames as raw ARGB for the comparison with ffmpeg's encoder
// (compare-with-ffmpeg.sh):
//   --dump-frames=<full|third|unchanged> --count=<n>     n frames to stdout
//   --sequence-size=<full|third|unchanged> --count=<n>   bytes of our samples for those n frames
// In both sequences the first frame is the key frame and every later one differs from the one
// before it as its kind says.

namespace
{
using Bytes = std::vector<std::uint8_t>;

constexpr int width = 1920;
constexpr int height = 1080;

// Something that looks rendered: smooth gradients, a few soft glowing shapes that move with t,
// and grain (as dithering or dust would leave) where the shapes glow; the gradients between them
// stay clean, so lines mix runs with literals.
Bytes renderedFrame (float t, std::uint32_t seed)
{
    Bytes frame ((std::size_t) width * height * 4);
    std::uint32_t noise = seed * 2654435761u + 1;

    struct Blob { float x, y, radius, r, g, b; };
    const Blob blobs[] = {
        { 0.30f + 0.10f * std::sin (t), 0.40f, 0.18f, 0.9f, 0.3f, 0.6f },
        { 0.70f, 0.55f + 0.10f * std::cos (t), 0.25f, 0.2f, 0.8f, 0.9f },
        { 0.50f + 0.20f * std::cos (1.3f * t), 0.25f, 0.10f, 1.0f, 0.9f, 0.3f },
        { 0.15f, 0.80f, 0.20f + 0.03f * std::sin (2.0f * t), 0.4f, 0.4f, 1.0f },
    };

    for (int y = 0; y < height; ++y)
    {
        auto* p = frame.data() + (std::size_t) y * width * 4;
        const float v = (float) y / height;

        for (int x = 0; x < width; ++x, p += 4)
        {
            const float u = (float) x / width;
            float r = 0.25f + 0.20f * std::sin (3.0f * u + t);
            float g = 0.15f + 0.25f * v;
            float b = 0.35f + 0.20f * std::cos (2.0f * (u + v) - t);
            float glowSum = 0.0f;

            for (const auto& blob : blobs)
            {
                const float dx = (u - blob.x) * 1.78f, dy = v - blob.y;
                const float glow = std::exp (-(dx * dx + dy * dy) / (blob.radius * blob.radius));
                r += blob.r * glow;
                g += blob.g * glow;
                b += blob.b * glow;
                glowSum += glow;
            }

            const float grainAmount = std::min (glowSum * 2.0f, 1.0f) * 6.0f;

            auto channel = [&noise, grainAmount] (float c)
            {
                noise = noise * 1664525u + 1013904223u;
                const float grain = ((float) (noise >> 24) / 255.0f - 0.5f) * grainAmount;
                return (std::uint8_t) std::min (255, std::max (0, (int) std::lround (std::min (c, 1.0f) * 255.0f + grain)));
            };

            p[0] = 255;
            p[1] = channel (r);
            p[2] = channel (g);
            p[3] = channel (b);
        }
    }

    return frame;
}

// The next frame of an animation changes every pixel, if only by one step in blue.
Bytes everyPixelChanged (Bytes next, const Bytes& previous)
{
    for (std::size_t i = 0; i < next.size(); i += 4)
        if (std::memcmp (next.data() + i, previous.data() + i, 4) == 0)
            next[i + 3] = (std::uint8_t) (next[i + 3] ^ 1);

    return next;
}

struct Frames
{
    Bytes previous = renderedFrame (0.0f, 1);
    Bytes current = everyPixelChanged (renderedFrame (0.04f, 2), previous);
    Bytes thirdChanged = [this]
    {
        // The middle third of the lines from the next frame, the rest as before.
        auto f = previous;
        const auto rowBytes = (std::size_t) width * 4;
        std::memcpy (f.data() + rowBytes * (height / 3), current.data() + rowBytes * (height / 3), rowBytes * (height / 3));
        return f;
    }();
};

const Frames& frames()
{
    static const Frames f;
    return f;
}

// The pair a kind alternates between: every frame differs from the one before as the kind says.
std::pair<const Bytes*, const Bytes*> pairFor (const std::string& kind)
{
    const auto& f = frames();

    if (kind == "full")
        return { &f.previous, &f.current };

    if (kind == "third")
        return { &f.previous, &f.thirdChanged };

    return { &f.current, &f.current };
}

void encodeAgainst (benchmark::State& state, const Bytes& current, const Bytes* previous)
{
    Bytes out (AnimationEncoder::worstCaseSize (width, height));
    std::uint32_t size = 0;

    for (auto _ : state)
    {
        size = AnimationEncoder::encodeFrame (current.data(), previous != nullptr ? previous->data() : nullptr,
                                              width, height, out.data());
        benchmark::DoNotOptimize (size);
        benchmark::ClobberMemory();
    }

    state.counters["fps"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = size;
}

void fullChange (benchmark::State& state)   { encodeAgainst (state, frames().current, &frames().previous); }
void thirdOfLines (benchmark::State& state) { encodeAgainst (state, frames().thirdChanged, &frames().previous); }
void unchanged (benchmark::State& state)    { encodeAgainst (state, frames().current, &frames().current); }
void keyFrame (benchmark::State& state)     { encodeAgainst (state, frames().current, nullptr); }

// The writer's path for one new picture: encode, keep it as the previous frame, write it out.
void writerFullChange (benchmark::State& state)
{
    // In memory where there is a memory file system, so that the figure is the writer's own work.
    const juce::File shm ("/dev/shm");
    const auto folder = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto file = folder.getNonexistentChildFile ("driftglow-encoder-benchmark", ".mov");
    MovWriter writer;

    if (! writer.open (file, width, height, 1000000, 0))
    {
        state.SkipWithError ("could not open a movie in the temporary folder");
        return;
    }

    bool odd = false;

    for (auto _ : state)
    {
        if (! writer.writeFrame ((odd ? frames().previous : frames().current).data()))
        {
            state.SkipWithError ("write failed");
            break;
        }

        odd = ! odd;
    }

    state.counters["fps"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    writer.finish();
    file.deleteFile();
}

BENCHMARK (fullChange)->Name ("encode_1080p/full_change")->Unit (benchmark::kMillisecond);
BENCHMARK (thirdOfLines)->Name ("encode_1080p/third_of_lines")->Unit (benchmark::kMillisecond);
BENCHMARK (unchanged)->Name ("encode_1080p/unchanged")->Unit (benchmark::kMillisecond);
BENCHMARK (keyFrame)->Name ("encode_1080p/key_frame")->Unit (benchmark::kMillisecond);
BENCHMARK (writerFullChange)->Name ("movwriter_1080p/full_change")->Unit (benchmark::kMillisecond)->Iterations (20);

bool takeOption (const char* arg, const char* name, std::string& value)
{
    const auto length = std::strlen (name);

    if (std::strncmp (arg, name, length) != 0 || arg[length] != '=')
        return false;

    value = arg + length + 1;
    return true;
}

int dumpFrames (const std::string& kind, int count)
{
    const auto [a, b] = pairFor (kind);

    for (int i = 0; i < count; ++i)
    {
        const auto& f = i % 2 == 0 ? *a : *b;

        if (std::fwrite (f.data(), 1, f.size(), stdout) != f.size())
            return 1;
    }

    return std::fflush (stdout) == 0 ? 0 : 1;
}

int printSequenceSize (const std::string& kind, int count)
{
    const auto [a, b] = pairFor (kind);
    Bytes out (AnimationEncoder::worstCaseSize (width, height));
    std::uint64_t total = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto* current = i % 2 == 0 ? a : b;
        const auto* previous = i == 0 ? nullptr : (i % 2 == 0 ? b : a);
        total += AnimationEncoder::encodeFrame (current->data(), previous != nullptr ? previous->data() : nullptr,
                                                width, height, out.data());
    }

    std::printf ("%llu\n", (unsigned long long) total);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    std::string dumpKind, sizeKind, count = "30";

    for (int i = 1; i < argc; ++i)
        if (! takeOption (argv[i], "--dump-frames", dumpKind) && ! takeOption (argv[i], "--sequence-size", sizeKind))
            takeOption (argv[i], "--count", count);

    if (! dumpKind.empty())
        return dumpFrames (dumpKind, std::stoi (count));

    if (! sizeKind.empty())
        return printSequenceSize (sizeKind, std::stoi (count));

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
