#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

// Writes one QuickTime movie per take: a video track of Animation samples (32 bits per pixel
// with alpha, see AnimationEncoder) and, when audio arrives, a 16-bit stereo little-endian PCM
// sound track. Media goes straight into one "mdat" atom with a 64-bit size as it arrives; the
// sample tables stay in memory and become the "moov" atom when the take is finished, after which
// the "mdat" size is patched in place.
//
// Per take: open, then any mix of writeFrame, repeatFrame and writeAudio, then finish. The first
// failed write marks the file as failed: later writes are skipped and finish reports false, but
// still closes the file, which stays on disk as far as it got. Used from one thread at a time.
class MovWriter
{
public:
    struct VideoSample
    {
        juce::int64 fileOffset;
        std::uint32_t size;
        bool keyFrame;
    };

    struct AudioChunk
    {
        juce::int64 fileOffset;
        std::int32_t frames;
    };

    MovWriter() = default;
    ~MovWriter();

    // Creates (or overwrites) the file and writes its header. Refused with no file for a size
    // outside 1..16384, fps below 1, a sample rate outside 0..65535 (0: no sound track) or a
    // file that cannot be opened as a regular file. Returns false with the file open and marked
    // failed when the header could not be written, so that finish still closes it.
    bool open (const juce::File& file, int width, int height, int fps, int sampleRate);

    // One new picture of width * height * 4 bytes (alpha, red, green, blue).
    bool writeFrame (const std::uint8_t* pixels);

    // One more sample showing the previous picture again.
    bool repeatFrame();

    // A chunk of interleaved left/right 16-bit samples, frames stereo frames long.
    bool writeAudio (const std::int16_t* interleavedSamples, int frames);

    // Writes the tables, patches the "mdat" size and closes the file. True only if every byte
    // of the file reached it.
    bool finish();

    bool isOpen() const noexcept                 { return stream != nullptr; }
    bool hasFailed() const noexcept              { return failed; }
    juce::int64 getBytesWritten() const noexcept { return filePosition; }
    int getNumVideoSamples() const noexcept      { return (int) videoSamples.size(); }

private:
    bool appendVideoSample (const std::uint8_t* data, std::uint32_t size, bool keyFrame);
    bool writeBytes (const void* data, std::size_t numBytes);
    void writeMoov (juce::OutputStream& out);

    static void writeTrackHeader (juce::OutputStream& out, std::uint32_t time, std::uint32_t trackId,
                                  std::uint32_t duration, std::uint32_t volume, std::uint32_t trackWidth,
                                  std::uint32_t trackHeight);
    static void writeMediaHeader (juce::OutputStream& out, std::uint32_t time, std::uint32_t timeScale,
                                  std::uint32_t duration);
    static void writeSampleEntryStart (juce::OutputStream& out, std::uint32_t size, const char* format);
    static void writeHandler (juce::OutputStream& out, const char* componentType, const char* subtype,
                              const char* name);
    static void writeDataHandler (juce::OutputStream& out);
    static void writeMatrix (juce::OutputStream& out);
    static void writeZeros (juce::OutputStream& out, int numBytes);
    static void writeFourCC (juce::OutputStream& out, const char* code);
    static void writeU16 (juce::OutputStream& out, std::uint32_t value);
    static void writeU32 (juce::OutputStream& out, std::uint32_t value);

    std::unique_ptr<juce::FileOutputStream> stream;
    int width = 0;
    int height = 0;
    int fps = 30;
    int audioRate = 0;
    juce::int64 filePosition = 0;
    juce::int64 mdatStart = 0;
    juce::int64 audioFramesWritten = 0;
    bool failed = false;
    std::vector<std::uint8_t> previousFrame;
    std::vector<std::uint8_t> encodeBuffer;
    std::vector<VideoSample> videoSamples;
    std::vector<AudioChunk> audioChunks;

    JUCE_DECLARE_NON_COPYABLE (MovWriter)
};
