#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

// The audio path of a recording: a lock-free ring of stereo float frames from the audio thread
// (the only producer) to the recorder thread (the only consumer), and on the consumer's side the
// averaging of groups of frames at high host rates and the conversion to interleaved 16-bit
// samples waiting to be written. The ring is allocated once, in the constructor.
class AudioFifo
{
public:
    static constexpr int capacity = 131072;         // frames; one slot always stays free
    static constexpr int drainStep = 8192;          // frames converted per step of a drain
    static constexpr double highRateLimit = 65000.0;

    AudioFifo();

    // Empties the ring and forgets lost frames. Only while neither side uses the ring.
    void reset() noexcept;

    // Producer (audio thread; no lock, no allocation, no system call). Stores the block, the
    // right channel falling back to the left, as far as it fits; the rest is counted as lost.
    // Once frames are lost nothing more is stored until the consumer has taken the loss, so
    // that no sound lands before the silence standing for the loss. Returns the frames stored.
    int write (const float* left, const float* right, int numFrames) noexcept;

    // Frames lost and not yet taken by the consumer.
    juce::int64 getLostFrames() const noexcept { return lostFrames.load(); }

    // Consumer: prepares the conversion for a take at this host rate (group size, empty group,
    // no output waiting).
    void beginTake (double hostSampleRate);

    // Consumer: converts everything stored, then appends the lost frames as silence. Returns the
    // frames taken, stored and lost.
    juce::int64 drain();

    // Consumer: converts `count` frames of interleaved left/right floats into the output.
    void convert (const float* interleavedFrames, int count);

    // Converted frames waiting to be written (interleaved left, right).
    const std::vector<std::int16_t>& getOutput() const noexcept { return output; }
    int getOutputFrames() const noexcept                       { return (int) (output.size() / 2); }
    void clearOutput() noexcept                                { output.clear(); }
    void releaseOutput()                                       { std::vector<std::int16_t>().swap (output); }

    int getDecimation() const noexcept { return decimation; }
    int getAccumulatedFrames() const noexcept { return accumulatedFrames; }

    // Frames averaged into one at this host rate: ceil(rate / 48000) above 65000 Hz, else 1.
    static int decimationFor (double hostSampleRate) noexcept;

    // The rate the movie's sound track gets: the host rate divided by the group size, rounded.
    static int writtenRateFor (double hostSampleRate) noexcept;

    // One 16-bit sample from the sum of a group of `groupSize` samples.
    static std::int16_t toInt16 (float sum, int groupSize) noexcept;

private:
    juce::AbstractFifo fifo { capacity };
    std::vector<float> buffer;
    std::atomic<juce::int64> lostFrames { 0 };

    int decimation = 1;
    int accumulatedFrames = 0;
    float sumLeft = 0.0f, sumRight = 0.0f;
    std::vector<std::int16_t> output;

    JUCE_DECLARE_NON_COPYABLE (AudioFifo)
};
