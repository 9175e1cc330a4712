/*
 * Times the processor's audio callback on one stereo 512-sample sine block at 48 kHz. It runs in
 * two setups: a standalone build with no play head, and a VST3 build whose host play head reports
 * a playing transport. Each benchmark builds and prepares a fresh processor, then calls
 * processBlock on the same buffer every iteration.
 */
#include "core/DriftglowProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
struct HostPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        // The position is the same on every call, so the transport never advances between blocks.
        PositionInfo info;
        info.setBpm (120.0);
        info.setPpqPosition (16.0);
        info.setIsPlaying (true);
        return info;
    }
};

// The audio callback on stereo 512-sample blocks; "per_sample" is the time per sample frame.
void runProcessBlock (benchmark::State& state, juce::AudioProcessor::WrapperType wrapper, bool withPlayHead)
{
    constexpr int blockSize = 512;

    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    DriftglowProcessor processor;
    // The wrapper type is reset right after construction so that processors created later don't
    // inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor.prepareToPlay (48000.0, blockSize);

    HostPlayHead head;
    if (withPlayHead)
        processor.setPlayHead (&head);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (i + 7 * ch)));

    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        // Makes the compiler treat the buffer writes as observable, so the processing isn't
        // optimised away.
        benchmark::ClobberMemory();
    }

    // Samples per iteration divided by time, then inverted, gives seconds per sample; for example,
    // 10 µs per block reports about 19.5 ns.
    state.counters["per_sample"] = benchmark::Counter ((double) blockSize,
                                                       benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
}

void BM_ProcessBlockStereo512_Standalone (benchmark::State& state)
{
    runProcessBlock (state, juce::AudioProcessor::wrapperType_Standalone, false);
}

void BM_ProcessBlockStereo512_HostTransport (benchmark::State& state)
{
    runProcessBlock (state, juce::AudioProcessor::wrapperType_VST3, true);
}
} // namespace

BENCHMARK (BM_ProcessBlockStereo512_Standalone);
BENCHMARK (BM_ProcessBlockStereo512_HostTransport);

BENCHMARK_MAIN();
