/*
 * A stress test of how the transport is handed from the audio thread to other threads. One thread
 * runs processBlock in a loop with a new play-head position each time, while this thread reads
 * getTransportSnapshot and checks every snapshot for consistency and order. It passes only if no
 * snapshot is torn, none goes backwards and both threads did enough work for the race to happen.
 */
#include "core/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

// The audio thread republishes the transport block after block while another thread takes
// snapshots. Every block's values are tied together (ppq = 2 bpm + 0.5, playing when bpm is
// odd), so a snapshot mixing two blocks shows up at once.
TEST (TransportSequenceLock, ReaderNeverSeesAMixOfTwoBlocks)
{
    // The wrapper type is set only around construction and reset straight after, so processors
    // created later in the same test binary are not affected.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    DriftglowProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    TestPlayHead head;
    processor.setPlayHead (&head);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, 32);
        buffer.clear();
        juce::MidiBuffer midi;

        // i starts at 1, so every published bpm is non-zero and can be told apart from the
        // all-zero empty snapshot.
        for (int i = 1; ! stop.load (std::memory_order_relaxed); ++i)
        {
            head.position = makePosition ((double) i, 2.0 * i + 0.5, (i & 1) != 0);
            processor.processBlock (buffer, midi);
            // A relaxed store is enough, because the count is only read after join, which orders
            // it.
            blocks.store (i, std::memory_order_relaxed);
        }
    });

    int consistent = 0, empty = 0, torn = 0;
    double lastBpm = 0.0, lastTime = 0.0;
    bool wentBackwards = false;

    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::milliseconds (400);
    const auto giveUp = start + std::chrono::seconds (20);

    // Runs for at least 400 ms and until 100 consistent snapshots have been seen, but gives up
    // after 20 s so a slow machine cannot hang the test.
    for (auto now = start; (now < until || consistent < 100) && now < giveUp; now = std::chrono::steady_clock::now())
    {
        const auto s = processor.getTransportSnapshot();

        if (s.bpm == 0.0 && s.ppqPosition == 0.0 && s.hostTimeMs == 0.0 && ! s.isPlaying && ! s.hasPpq)
        {
            ++empty;   // nothing yet, or 16 failed tries
            continue;
        }

        const auto whole = std::floor (s.bpm);
        // Block 7, for example, publishes bpm 7, ppq 14.5 and playing, because 7 is odd. Any field
        // taken from a different block breaks this relation.
        const bool matches = s.bpm == whole && s.ppqPosition == 2.0 * s.bpm + 0.5
                             && s.isPlaying == (std::fmod (whole, 2.0) == 1.0) && s.hasPpq && s.hostTimeMs > 0.0;

        if (! matches)
        {
            ++torn;
            continue;
        }

        // Consistent snapshots must arrive in block order, with both bpm and host time never
        // decreasing.
        wentBackwards = wentBackwards || s.bpm < lastBpm || s.hostTimeMs < lastTime;
        lastBpm = s.bpm;
        lastTime = s.hostTimeMs;
        ++consistent;
    }

    stop = true;
    audioThread.join();

    EXPECT_EQ (torn, 0) << consistent << " consistent, " << empty << " empty";
    EXPECT_FALSE (wentBackwards);
    EXPECT_GE (consistent, 100);
    EXPECT_GT (blocks.load(), 100) << "the writer hardly ran; the race was not exercised";
    // Shows the reader saw at least one block after the first.
    EXPECT_GT (lastBpm, 1.0);
}
