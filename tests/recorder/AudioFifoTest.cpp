#include "recorder/AudioFifo.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
std::vector<float> ramp (int frames, float start, float step)
{
    std::vector<float> v ((std::size_t) frames);

    for (int i = 0; i < frames; ++i)
        v[(std::size_t) i] = start + step * (float) i;

    return v;
}
} // namespace

TEST (AudioFifo, ConvertsWithRoundingAndClipping)
{
    const struct { float in; std::int16_t out; } cases[] = {
        { 1.0f, 32767 }, { -1.0f, -32767 }, { 1.5f, 32767 }, { -1.5f, -32768 }, { 0.0f, 0 },
        { 0.5f / 32767.0f, 0 },            // exactly half: to even
        { 1.5f / 32767.0f, 2 },            // exactly one and a half: to even
        { 1e30f, 32767 }, { -1e30f, -32768 }, { std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AudioFifo::toInt16 (c.in, 1), c.out) << c.in;

    // A group of two sums two samples and scales by 32767 / 2.
    EXPECT_EQ (AudioFifo::toInt16 (2.0f, 2), 32767);
    EXPECT_EQ (AudioFifo::toInt16 (1.0f, 2), 16384);   // 16383.5, to even
}

TEST (AudioFifo, GroupSizeAndWrittenRate)
{
    const struct { double rate; int decimation, written; } cases[] = {
        { 44100.0, 1, 44100 }, { 48000.0, 1, 48000 }, { 65000.0, 1, 65000 }, { 88200.0, 2, 44100 },
        { 96000.0, 2, 48000 }, { 176400.0, 4, 44100 }, { 192000.0, 4, 48000 }, { 384000.0, 8, 48000 },
        { 65001.0, 2, 32500 },   // 32500.5, to even
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (AudioFifo::decimationFor (c.rate), c.decimation) << c.rate;
        EXPECT_EQ (AudioFifo::writtenRateFor (c.rate), c.written) << c.rate;
    }
}

TEST (AudioFifo, MonoInputAndUnevenBlocksAcrossTheWrap)
{
    AudioFifo fifo;
    fifo.beginTake (48000.0);
    std::vector<std::int16_t> expected;
    int written = 0;

    // Blocks of uneven sizes that wrap around the ring several times, drained in between.
    for (const int size : { 1, 4096, 333, 131071, 7, 65536, 100000, 2 })
    {
        const auto left = ramp (size, (float) (written % 1000) / 1000.0f - 0.5f, 1.0f / 65536.0f);
        const auto right = ramp (size, 0.25f, -1.0f / 131072.0f);
        const bool mono = size % 2 == 1;
        ASSERT_EQ (fifo.write (left.data(), mono ? nullptr : right.data(), size), size);

        for (int i = 0; i < size; ++i)
        {
            expected.push_back (AudioFifo::toInt16 (left[(std::size_t) i], 1));
            expected.push_back (AudioFifo::toInt16 (mono ? left[(std::size_t) i] : right[(std::size_t) i], 1));
        }

        written += size;
        EXPECT_EQ (fifo.drain(), size);
    }

    EXPECT_EQ (fifo.getOutput(), expected);
}

TEST (AudioFifo, AveragesGroupsAcrossBlocks)
{
    const struct { double rate; int group; } cases[] = { { 88200.0, 2 }, { 96000.0, 2 }, { 192000.0, 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        AudioFifo fifo;
        fifo.beginTake (c.rate);
        ASSERT_EQ (fifo.getDecimation(), c.group);

        const auto left = ramp (1001, -0.9f, 0.0017f);
        const auto right = ramp (1001, 0.8f, -0.0013f);
        std::vector<std::int16_t> expected;

        for (int g = 0; (g + 1) * c.group <= 1001; ++g)
        {
            float l = 0.0f, r = 0.0f;

            for (int k = 0; k < c.group; ++k)
            {
                l += left[(std::size_t) (g * c.group + k)];
                r += right[(std::size_t) (g * c.group + k)];
            }

            expected.push_back (AudioFifo::toInt16 (l, c.group));
            expected.push_back (AudioFifo::toInt16 (r, c.group));
        }

        // Three frames at a time, so that groups span blocks and drains.
        for (int i = 0; i < 1001; i += 3)
        {
            const int n = std::min (3, 1001 - i);
            fifo.write (left.data() + i, right.data() + i, n);
            fifo.drain();
        }

        EXPECT_EQ (fifo.getOutput(), expected);
        EXPECT_EQ (fifo.getAccumulatedFrames(), 1001 % c.group);
    }
}

TEST (AudioFifo, LostFramesBecomeSilenceWhereTheSoundWentMissing)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        AudioFifo fifo;
        fifo.beginTake (rate);
        const int group = fifo.getDecimation();

        // Fill the ring but for 100 free slots (one slot always stays free).
        const std::vector<float> quiet ((std::size_t) AudioFifo::capacity, 0.5f);
        ASSERT_EQ (fifo.write (quiet.data(), nullptr, AudioFifo::capacity - 101), AudioFifo::capacity - 101);

        // 512 frames: 100 stored, 412 lost.
        const std::vector<float> first (512, 0.25f);
        EXPECT_EQ (fifo.write (first.data(), nullptr, 512), 100);
        EXPECT_EQ (fifo.getLostFrames(), 412);

        // Room again on the consumer's side, but the loss is not taken yet: this block must not
        // be stored, or it would play before the silence.
        const std::vector<float> second (256, -0.75f);
        EXPECT_EQ (fifo.write (second.data(), nullptr, 256), 0);
        EXPECT_EQ (fifo.getLostFrames(), 668);

        const auto taken = fifo.drain();
        EXPECT_EQ (taken, (juce::int64) AudioFifo::capacity - 101 + 100 + 668);
        EXPECT_EQ (fifo.getLostFrames(), 0);

        // After the loss is taken, sound is stored again and lands after the silence.
        const std::vector<float> third (64, -0.5f);
        EXPECT_EQ (fifo.write (third.data(), nullptr, 64), 64);
        fifo.drain();

        const auto& out = fifo.getOutput();
        const std::size_t soundFrames = (std::size_t) (AudioFifo::capacity - 101 + 100) / (std::size_t) group;
        const std::size_t silenceFrames = (std::size_t) (668 / group);
        ASSERT_GE (out.size() / 2, soundFrames + silenceFrames);

        // Sound up to the loss, then exactly the silence, then the later sound.
        for (std::size_t i = 0; i + 1 < soundFrames; ++i)
            ASSERT_NE (out[2 * i], 0) << i;

        for (std::size_t i = soundFrames + 1; i < soundFrames + silenceFrames; ++i)
            ASSERT_EQ (out[2 * i], 0) << i;

        const auto later = AudioFifo::toInt16 (-0.5f * (float) group, group);

        for (std::size_t i = soundFrames + silenceFrames + 1; i < out.size() / 2; ++i)
            ASSERT_EQ (out[2 * i], later) << i;

        EXPECT_EQ (std::count (out.begin(), out.end(), AudioFifo::toInt16 (-0.75f * (float) group, group)), 0)
            << "the block offered during the loss was stored";
    }
}
