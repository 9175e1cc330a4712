#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Mono analysis ring: the audio callback is its only writer, the analysis its only reader.
// Slots are relaxed atomics (a float written and read whole); writeIndex is published with
// release ordering once per block and loaded with acquire ordering by the reader. Slots that
// were never written read as silence; nothing resets the ring after construction.
struct AudioRing
{
    static constexpr int size = 32768;
    static constexpr int mask = size - 1;

    AudioRing() noexcept
    {
        for (auto& s : samples)
            s.store (0.0f, std::memory_order_relaxed);
    }

    // Appends numSamples samples: the average of left and right, or left unscaled when right
    // is null. Single writer only. A block longer than the ring overwrites its own beginning,
    // leaving the newest samples. The index is published once, after the samples.
    void write (const float* left, const float* right, int numSamples) noexcept
    {
        auto w = writeIndex.load (std::memory_order_relaxed);

        if (right != nullptr)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                samples[(size_t) w].store ((left[i] + right[i]) * 0.5f, std::memory_order_relaxed);
                w = (w + 1) & mask;
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                samples[(size_t) w].store (left[i], std::memory_order_relaxed);
                w = (w + 1) & mask;
            }
        }

        writeIndex.store (w, std::memory_order_release);
    }

    std::array<std::atomic<float>, size> samples;
    std::atomic<std::int32_t> writeIndex { 0 };
};
