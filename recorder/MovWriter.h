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
// Per take: open, then any mix of writeFrame, repeatFrame and writeAudio, then finish. The file
// is created exclusively: a name that is already taken is never opened, let alone truncated.
// The first failed write marks the file as failed and later writes are skipped. When it failed
// because the disk (or the file-size limit) is full, finish cuts the file back to its last
// complete samples, further back if the tables need the room, and writes the tables for what
// stays, so the shorter movie still plays; after any other failure finish reports false and
// leaves the file as far as it got. Used from one thread at a time.
//
// Everything the writer knows describes one file. After finish, the results of that file stay
// readable until the next open: hasFailed, wasCutShort, getBytesWritten (the size of the file
// as finished, tables included), the sample counts and getLargestFieldValue. An open starts
// from nothing (failure, tables, counts, bytes, cut-short flag) once its size and rate are
// accepted, whether or not the file can then be created; an open refused for its size or rate,
// or while a file is open, changes none of them. A caller that judges each take by its own file
// alone, from before that file exists, therefore uses a new writer per take (as VideoRecorder
// does).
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

    // Creates the file, which must not exist yet (wasNameTaken tells when that was the reason),
    // and writes its header. Refused with no file for a size outside 1..16384, fps below 1, a
    // sample rate outside 0..65535 (0: no sound track) or a file that cannot be created; a file
    // it created whose header could not be written is removed again.
    bool open (const juce::File& file, int width, int height, int fps, int sampleRate);

    // One new picture of width * height * 4 bytes (alpha, red, green, blue).
    bool writeFrame (const std::uint8_t* pixels);

    // One more sample showing the previous picture again.
    bool repeatFrame();

    // A chunk of interleaved left/right 16-bit samples, frames stereo frames long.
    bool writeAudio (const std::int16_t* interleavedSamples, int frames);

    // Writes the tables, patches the "mdat" size and closes the file. True when the file on disk
    // is a complete movie: every sample written, or after a full disk the samples that fit
    // (wasCutShort then tells so).
    bool finish();

    bool isOpen() const noexcept                 { return fd >= 0; }
    bool hasFailed() const noexcept              { return failed; }
    bool wasNameTaken() const noexcept           { return nameTaken; }
    bool wasCutShort() const noexcept            { return cutShort; }
    juce::int64 getBytesWritten() const noexcept { return filePosition; }
    int getNumVideoSamples() const noexcept      { return (int) videoSamples.size(); }
    juce::int64 getAudioFramesWritten() const noexcept { return audioFramesWritten; }

    // The largest value any 32-bit field of the finished movie (durations, sample counts, atom
    // sizes) would hold with this many more video samples and audio frames.
    std::uint64_t getLargestFieldValue (std::uint64_t moreVideoSamples, std::uint64_t moreAudioFrames) const noexcept;

    // About how many bytes the tables ("moov") of what is written so far will take.
    juce::int64 getTableSizeEstimate() const noexcept;

    // Failures that mean the file cannot grow any further: the disk, a quota or the size limit.
    static bool isOutOfSpace (int errorNumber) noexcept;

private:
    bool appendVideoSample (const std::uint8_t* data, std::uint32_t size, bool keyFrame);
    bool writeBytes (const void* data, std::size_t numBytes);
    bool flushBuffer();
    bool writeAll (const void* data, std::size_t numBytes);
    bool writeAllAt (const void* data, std::size_t numBytes, juce::int64 position);
    bool patchMdatSize (juce::int64 moovStart);
    bool finishComplete();
    bool finishCutBack();
    juce::int64 sizeOnDisk() const;
    void writeMoov (juce::OutputStream& out, std::size_t numVideoSamples, std::size_t numAudioChunks);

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

    int fd = -1;
    std::vector<std::uint8_t> outBuffer;   // bytes accepted but not yet handed to the system
    int failureError = 0;                  // errno of the first failed write
    bool nameTaken = false;
    bool cutShort = false;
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
