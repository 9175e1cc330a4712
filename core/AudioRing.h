#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Mono analysis ring: the audio callback is its only writer, the analysis its only reader.
// Slots are relaxed atomics (a float written and read whole); writeIndex is published with
// release ordering once per block and loaded with acquire ordering by the reader.
struct AudioRing
{
    static constexpr int size = 32768;
    static constexpr int mask = size - 1;

    AudioRing() noexcept
    {
        for (auto& s : samples)
            s.store (0.0f, std::memory_order_relaxed);
    }

    std::array<std::atomic<float>, size> samples;
    std::atomic<std::int32_t> writeIndex { 0 };
};
