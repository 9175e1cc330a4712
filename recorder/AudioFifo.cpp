#include "recorder/AudioFifo.h"

#include <cmath>

AudioFifo::AudioFifo()
    : buffer ((std::size_t) capacity * 2, 0.0f)
{
}

void AudioFifo::reset() noexcept
{
    fifo.reset();
    lostFrames.store (0);
}

int AudioFifo::write (const float* left, const float* right, int numFrames) noexcept
{
    if (left == nullptr || numFrames < 1)
        return 0;

    // A loss the consumer has not taken yet: its silence is still to be placed, and anything
    // stored now would play before it.
    if (lostFrames.load() > 0)
    {
        lostFrames.fetch_add (numFrames);
        return 0;
    }

    int start1, size1, start2, size2;
    fifo.prepareToWrite (numFrames, start1, size1, start2, size2);

    if (right == nullptr)
        right = left;

    auto* data = buffer.data();

    for (int i = 0; i < size1; ++i)
    {
        data[2 * (start1 + i)] = left[i];
        data[2 * (start1 + i) + 1] = right[i];
    }

    for (int i = 0; i < size2; ++i)
    {
        data[2 * (start2 + i)] = left[size1 + i];
        data[2 * (start2 + i) + 1] = right[size1 + i];
    }

    const int stored = size1 + size2;
    fifo.finishedWrite (stored);

    if (stored < numFrames)
        lostFrames.fetch_add (numFrames - stored);

    return stored;
}

void AudioFifo::beginTake (double hostSampleRate)
{
    decimation = decimationFor (hostSampleRate);
    accumulatedFrames = 0;
    sumLeft = sumRight = 0.0f;
    output.clear();
}

juce::int64 AudioFifo::drain()
{
    juce::int64 taken = 0;

    for (;;)
    {
        const int n = juce::jmin (fifo.getNumReady(), drainStep);

        if (n <= 0)
            break;

        int start1, size1, start2, size2;
        fifo.prepareToRead (n, start1, size1, start2, size2);

        if (size1 + size2 <= 0)
            break;

        convert (buffer.data() + 2 * start1, size1);
        convert (buffer.data() + 2 * start2, size2);
        fifo.finishedRead (size1 + size2);
        taken += size1 + size2;
    }

    // Taken only now, after the audio stored before the loss: the producer stores nothing
    // while a loss is pending, so the silence goes exactly where the sound went missing.
    const auto lost = lostFrames.exchange (0);

    if (lost > 0)
        output.resize (output.size() + 2 * (std::size_t) (lost / decimation), 0);

    return taken + juce::jmax ((juce::int64) 0, lost);
}

void AudioFifo::convert (const float* frames, int count)
{
    for (int i = 0; i < count; ++i)
    {
        sumLeft += frames[2 * i];
        sumRight += frames[2 * i + 1];

        if (++accumulatedFrames >= decimation)
        {
            output.push_back (toInt16 (sumLeft, decimation));
            output.push_back (toInt16 (sumRight, decimation));
            sumLeft = sumRight = 0.0f;
            accumulatedFrames = 0;
        }
    }
}

int AudioFifo::decimationFor (double hostSampleRate) noexcept
{
    return hostSampleRate > highRateLimit ? (int) std::ceil (hostSampleRate / 48000.0) : 1;
}

int AudioFifo::writtenRateFor (double hostSampleRate) noexcept
{
    return juce::roundToInt (hostSampleRate / decimationFor (hostSampleRate));
}

std::int16_t AudioFifo::toInt16 (float sum, int groupSize) noexcept
{
    const float value = (32767.0f / (float) groupSize) * sum;

    // Clipped before rounding, so that no input (however loud, or not a number) can overflow.
    if (std::isnan (value))
        return 0;

    return (std::int16_t) juce::roundToInt (juce::jlimit (-32768.0f, 32767.0f, value));
}
