#include "visual/AudioAnalyser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// One analysis frame at 48000 Hz on music-like input: 800 new samples (60 frames per second)
// of a few tones and noise arrive before each frame.
void BM_AudioAnalyserFrame48k (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int samplesPerFrame = 800;

    auto ring = std::make_unique<AudioRing>();
    auto analyser = std::make_unique<AudioAnalyser>();

    juce::Random random (42);
    std::vector<float> signal (AudioRing::size);
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const auto t = (double) i / sampleRate;
        signal[i] = (float) (0.4 * std::sin (6.283185307 * 55.0 * t) + 0.2 * std::sin (6.283185307 * 440.0 * t)
                             + 0.1 * std::sin (6.283185307 * 3520.0 * t))
                    + 0.05f * (random.nextFloat() - 0.5f);
    }

    size_t position = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        ring->write (signal.data() + position, nullptr, samplesPerFrame);
        position = (position + samplesPerFrame) % (signal.size() - samplesPerFrame);
        state.ResumeTiming();

        analyser->process (*ring, sampleRate, 1.0f / 60.0f, 1.0f, 0.35f);
        benchmark::DoNotOptimize (analyser->features);
    }
}

// The transform the analysis runs once per frame, alone: the share of the frame that belongs
// to the FFT engine JUCE was built with.
void BM_Fft2048FrequencyOnly (benchmark::State& state)
{
    juce::dsp::FFT fft (AudioAnalyser::fftOrder);
    std::vector<float> input ((size_t) AudioAnalyser::fftSize), buffer (2 * (size_t) AudioAnalyser::fftSize);
    juce::Random random (7);
    for (auto& x : input)
        x = random.nextFloat() - 0.5f;

    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), buffer.begin());
        std::fill (buffer.begin() + AudioAnalyser::fftSize, buffer.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (buffer.data(), false);
        benchmark::DoNotOptimize (buffer.data());
    }
}
} // namespace

BENCHMARK (BM_AudioAnalyserFrame48k)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Fft2048FrequencyOnly)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
