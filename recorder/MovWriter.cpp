#include "recorder/MovWriter.h"

#include "core/WriteFully.h"
#include "recorder/AnimationEncoder.h"
#include "recorder/MovAtom.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int maxFrameSize = 16384;
constexpr int maxSoundRate = 65535;       // the sound description holds the rate as 16.16 fixed point
constexpr int streamBufferSize = 262144;
constexpr juce::int64 secondsFrom1904To1970 = 2082844800;
constexpr std::uint32_t movieTimeScale = 600;
constexpr std::uint32_t videoTicksPerFrame = 100;
} // namespace

MovWriter::~MovWriter()
{
    if (fd >= 0)
        finish();
}

bool MovWriter::open (const juce::File& file, int newWidth, int newHeight, int newFps, int sampleRate)
{
    nameTaken = false;

    if (fd >= 0
        || newWidth < 1 || newWidth > maxFrameSize
        || newHeight < 1 || newHeight > maxFrameSize
        || newFps < 1
        || sampleRate < 0 || sampleRate > maxSoundRate)
        return false;

    width = newWidth;
    height = newHeight;
    fps = newFps;
    audioRate = sampleRate;
    filePosition = 0;
    audioFramesWritten = 0;
    failed = false;
    failureError = 0;
    cutShort = false;
    videoSamples.clear();
    audioChunks.clear();
    previousFrame.clear();
    outBuffer.clear();

    auto releaseBuffers = [this]
    {
        std::vector<std::uint8_t>().swap (previousFrame);
        std::vector<std::uint8_t>().swap (encodeBuffer);
        std::vector<std::uint8_t>().swap (outBuffer);
    };

    // Both frame-sized buffers are taken now, so that a take that cannot have them fails here
    // instead of part-way through; previousFrame stays empty (the next frame is a key frame).
    try
    {
        encodeBuffer.resize (AnimationEncoder::worstCaseSize (width, height));
        previousFrame.reserve ((std::size_t) width * (std::size_t) height * 4);
        outBuffer.reserve ((std::size_t) streamBufferSize);
    }
    catch (const std::bad_alloc&)
    {
        releaseBuffers();
        return false;
    }

    file.getParentDirectory().createDirectory();

    // Exclusive creation: another take (this or another instance) that chose the same name, or
    // anything else already there (a FIFO, a device, a link), is never opened or truncated.
    const auto path = file.getFullPathName();
    fd = path.isEmpty() ? -1 : ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
    {
        nameTaken = errno == EEXIST;
        releaseBuffers();
        return false;
    }

    juce::MemoryOutputStream header (36);
    writeU32 (header, 20);
    writeFourCC (header, "ftyp");
    writeFourCC (header, "qt  ");
    writeU32 (header, 0x200);
    writeFourCC (header, "qt  ");
    writeU32 (header, 1); // the 64-bit size follows the type
    writeFourCC (header, "mdat");
    writeZeros (header, 8);
    mdatStart = 20;

    // The header goes to the file at once: a take whose file cannot even hold that has no file.
    if (! writeBytes (header.getData(), header.getDataSize()) || ! flushBuffer())
    {
        ::close (fd);
        fd = -1;
        ::unlink (path.toRawUTF8());
        releaseBuffers();
        return false;
    }

    return true;
}

bool MovWriter::isOutOfSpace (int errorNumber) noexcept
{
    return errorNumber == ENOSPC || errorNumber == EFBIG || errorNumber == EDQUOT;
}

bool MovWriter::writeAll (const void* data, std::size_t numBytes)
{
    return writeAllAt (data, numBytes, -1);
}

// Writes every byte, at `position` when it is 0 or more, else at the file's current offset.
bool MovWriter::writeAllAt (const void* data, std::size_t numBytes, juce::int64 position)
{
    const int error = writeFully (fd, data, numBytes, position);

    if (error != 0)
        failureError = error;

    return error == 0;
}

bool MovWriter::flushBuffer()
{
    if (fd < 0 || failed)
        return false;

    if (! outBuffer.empty() && ! writeAll (outBuffer.data(), outBuffer.size()))
        failed = true;

    outBuffer.clear();
    return ! failed;
}

bool MovWriter::writeBytes (const void* data, std::size_t numBytes)
{
    if (fd < 0 || failed)
        return false;

    if (outBuffer.size() + numBytes > (std::size_t) streamBufferSize && ! flushBuffer())
        return false;

    if (numBytes >= (std::size_t) streamBufferSize)
    {
        if (! writeAll (data, numBytes))
        {
            failed = true;
            return false;
        }
    }
    else
    {
        auto* bytes = static_cast<const std::uint8_t*> (data);
        outBuffer.insert (outBuffer.end(), bytes, bytes + numBytes);
    }

    filePosition += (juce::int64) numBytes;
    return true;
}

juce::int64 MovWriter::sizeOnDisk() const
{
    struct stat info;
    return fstat (fd, &info) == 0 ? (juce::int64) info.st_size : -1;
}

bool MovWriter::appendVideoSample (const std::uint8_t* data, std::uint32_t size, bool keyFrame)
{
    videoSamples.push_back ({ filePosition, size, keyFrame });
    return writeBytes (data, size);
}

bool MovWriter::writeFrame (const std::uint8_t* pixels)
{
    if (fd < 0 || failed || pixels == nullptr)
        return false;

    const bool keyFrame = previousFrame.empty() || videoSamples.size() % (std::size_t) fps == 0;
    const auto size = AnimationEncoder::encodeFrame (pixels, keyFrame ? nullptr : previousFrame.data(),
                                                     width, height, encodeBuffer.data());

    previousFrame.assign (pixels, pixels + (std::size_t) width * (std::size_t) height * 4);

    return appendVideoSample (encodeBuffer.data(), size, keyFrame);
}

bool MovWriter::repeatFrame()
{
    if (fd < 0 || failed || previousFrame.empty())
        return false;

    // A frame coded against itself is always the 17-byte "nothing changed" sample; one row is
    // enough to get it.
    std::uint8_t scratch[32];
    const auto size = AnimationEncoder::encodeFrame (previousFrame.data(), previousFrame.data(), width, 1, scratch);

    return appendVideoSample (scratch, size, false);
}

bool MovWriter::writeAudio (const std::int16_t* interleavedSamples, int frames)
{
    if (fd < 0 || failed || audioRate <= 0 || frames <= 0 || interleavedSamples == nullptr)
        return false;

    audioChunks.push_back ({ filePosition, frames });
    audioFramesWritten += frames;

    // Samples are stored little-endian ("sowt"), which is the machine's own order.
    return writeBytes (interleavedSamples, (std::size_t) frames * 4);
}

bool MovWriter::finish()
{
    if (fd < 0)
        return false;

    bool ok = ! failed && finishComplete();

    // A full disk or the size limit: what reached the file can still become a shorter movie.
    if (! ok && failed && isOutOfSpace (failureError))
        ok = finishCutBack();

    if (::close (fd) != 0)
        ok = false;

    fd = -1;
    std::vector<std::uint8_t>().swap (previousFrame);
    std::vector<std::uint8_t>().swap (encodeBuffer);
    std::vector<std::uint8_t>().swap (outBuffer);

    return ok;
}

bool MovWriter::patchMdatSize (juce::int64 moovStart)
{
    std::uint8_t size[8];
    const auto value = (std::uint64_t) (moovStart - mdatStart);

    for (int i = 0; i < 8; ++i)
        size[i] = (std::uint8_t) (value >> (56 - 8 * i));

    return writeAllAt (size, sizeof (size), mdatStart + 8);
}

bool MovWriter::finishComplete()
{
    const auto moovStart = filePosition;

    juce::MemoryOutputStream moov;
    writeMoov (moov, videoSamples.size(), audioChunks.size());

    if (! writeBytes (moov.getData(), moov.getDataSize()) || ! flushBuffer())
        return false;

    if (! patchMdatSize (moovStart))
    {
        failed = true;
        return false;
    }

    // Every byte must really be there: the file is written strictly in sequence.
    return sizeOnDisk() == filePosition;
}

bool MovWriter::finishCutBack()
{
    // Bytes still in the buffer never reached the file; what did is judged by its real size,
    // since a write that failed part-way may have stored only the start of a sample.
    outBuffer.clear();
    auto limit = sizeOnDisk();

    for (int attempt = 0; attempt < 12 && limit > 0; ++attempt)
    {
        std::size_t keptVideo = 0, keptAudio = 0;
        auto cut = mdatStart + 16;

        while (keptVideo < videoSamples.size()
               && videoSamples[keptVideo].fileOffset + (juce::int64) videoSamples[keptVideo].size <= limit)
        {
            cut = std::max (cut, videoSamples[keptVideo].fileOffset + (juce::int64) videoSamples[keptVideo].size);
            ++keptVideo;
        }

        while (keptAudio < audioChunks.size()
               && audioChunks[keptAudio].fileOffset + (juce::int64) audioChunks[keptAudio].frames * 4 <= limit)
        {
            cut = std::max (cut, audioChunks[keptAudio].fileOffset + (juce::int64) audioChunks[keptAudio].frames * 4);
            ++keptAudio;
        }

        // Without a picture there is no movie to keep.
        if (keptVideo == 0)
            return false;

        audioFramesWritten = 0;

        for (std::size_t i = 0; i < keptAudio; ++i)
            audioFramesWritten += audioChunks[i].frames;

        juce::MemoryOutputStream moov;
        writeMoov (moov, keptVideo, keptAudio);

        if (::ftruncate (fd, (off_t) cut) != 0)
            return false;

        if (writeAllAt (moov.getData(), moov.getDataSize(), cut) && patchMdatSize (cut)
            && sizeOnDisk() == cut + (juce::int64) moov.getDataSize())
        {
            videoSamples.resize (keptVideo);
            audioChunks.resize (keptAudio);
            filePosition = cut + (juce::int64) moov.getDataSize();
            cutShort = true;
            return true;
        }

        if (! isOutOfSpace (failureError))
            return false;

        // The tables did not fit: give up enough samples to make room for them, with a margin
        // for the file system's blocks that grows with every try.
        const auto reached = sizeOnDisk();
        limit = std::min (reached < 0 ? cut : reached, cut) - (juce::int64) moov.getDataSize() - ((juce::int64) 4096 << attempt);
    }

    return false;
}

juce::int64 MovWriter::getTableSizeEstimate() const noexcept
{
    // Per video sample a size (4 bytes), an offset (8) and at most a key-frame entry (4); per
    // audio chunk an offset (8) and at most a chunk run (12); the rest is small and fixed.
    return 2048 + (juce::int64) videoSamples.size() * 16 + (juce::int64) audioChunks.size() * 20;
}

std::uint64_t MovWriter::getLargestFieldValue (std::uint64_t moreVideoSamples, std::uint64_t moreAudioFrames) const noexcept
{
    const auto v = (std::uint64_t) videoSamples.size() + moreVideoSamples;
    const auto a = (std::uint64_t) audioFramesWritten + moreAudioFrames;
    const auto rate = (std::uint64_t) std::max (audioRate, 1);

    // Video: media duration in ticks, movie and track durations; sound: media duration, sample
    // counts (one sample per frame) and its movie duration; the "moov" atom's own size, with
    // 4 + 8 + 4 table bytes per video sample and 8 + 12 per audio chunk of a quarter second.
    const auto chunks = (std::uint64_t) audioChunks.size() + moreAudioFrames / std::max<std::uint64_t> (rate / 4, 1) + 1;
    const auto moovSize = 2048 + v * 16 + chunks * 20;   // as getTableSizeEstimate

    return std::max ({ v * videoTicksPerFrame, v * movieTimeScale / (std::uint64_t) fps, a,
                       a * movieTimeScale / rate, moovSize });
}

void MovWriter::writeMoov (juce::OutputStream& out, std::size_t numVideo, std::size_t numAudioChunks)
{
    const auto now = (std::uint32_t) (juce::Time::currentTimeMillis() / 1000 + secondsFrom1904To1970);
    const auto numVideoSamples = (std::uint64_t) numVideo;
    const auto numAudioFrames = (std::uint64_t) audioFramesWritten;
    const bool hasSound = audioRate > 0 && numAudioFrames > 0;

    const auto videoDuration = (std::uint32_t) (numVideoSamples * movieTimeScale / (std::uint64_t) fps);
    const auto audioDuration = hasSound ? (std::uint32_t) (numAudioFrames * movieTimeScale / (std::uint64_t) audioRate)
                                        : 0u;

    MovAtom moov (out, "moov");

    {
        MovAtom mvhd (out, "mvhd");
        writeU32 (out, 0);
        writeU32 (out, now);
        writeU32 (out, now);
        writeU32 (out, movieTimeScale);
        writeU32 (out, std::max (videoDuration, audioDuration));
        writeU32 (out, 0x10000); // preferred rate 1.0
        writeU16 (out, 0x0100);  // preferred volume 1.0
        writeZeros (out, 10);
        writeMatrix (out);
        writeZeros (out, 24);    // preview, poster, selection and current times
        writeU32 (out, hasSound ? 3 : 2);
    }

    {
        MovAtom trak (out, "trak");

        writeTrackHeader (out, now, 1, videoDuration, 0, (std::uint32_t) width, (std::uint32_t) height);

        MovAtom mdia (out, "mdia");
        writeMediaHeader (out, now, (std::uint32_t) fps * videoTicksPerFrame,
                          (std::uint32_t) (numVideoSamples * videoTicksPerFrame));
        writeHandler (out, "mhlr", "vide", "VideoHandler");

        MovAtom minf (out, "minf");

        {
            MovAtom vmhd (out, "vmhd");
            writeU32 (out, 1);
            writeU16 (out, 0x0040);
            writeU16 (out, 0x8000);
            writeU16 (out, 0x8000);
            writeU16 (out, 0x8000);
        }

        writeDataHandler (out);

        MovAtom stbl (out, "stbl");

        {
            MovAtom stsd (out, "stsd");
            writeU32 (out, 0);
            writeU32 (out, 1);
            writeSampleEntryStart (out, 86, "rle ");
            writeFourCC (out, "dgfx");  // vendor
            writeU32 (out, 512);        // temporal quality
            writeU32 (out, 512);        // spatial quality
            writeU16 (out, (std::uint32_t) width);
            writeU16 (out, (std::uint32_t) height);
            writeU32 (out, 0x480000);   // 72 dpi
            writeU32 (out, 0x480000);
            writeU32 (out, 0);          // data size
            writeU16 (out, 1);          // frames per sample
            out.writeByte (9);
            out.write ("Animation", 9);
            writeZeros (out, 22);
            writeU16 (out, 32);         // depth: 32 bits with alpha
            writeU16 (out, 0xffff);     // no colour table
        }

        {
            MovAtom stts (out, "stts");
            writeU32 (out, 0);
            writeU32 (out, 1);
            writeU32 (out, (std::uint32_t) numVideoSamples);
            writeU32 (out, videoTicksPerFrame);
        }

        {
            const auto numKeys = std::count_if (videoSamples.begin(), videoSamples.begin() + (std::ptrdiff_t) numVideo,
                                                [] (const VideoSample& s) { return s.keyFrame; });
            MovAtom stss (out, "stss");
            writeU32 (out, 0);
            writeU32 (out, (std::uint32_t) numKeys);

            for (std::size_t i = 0; i < numVideo; ++i)
                if (videoSamples[i].keyFrame)
                    writeU32 (out, (std::uint32_t) (i + 1));
        }

        {
            // Every video sample is a chunk of its own. A movie without samples has no chunks,
            // and readers reject a chunk run that points at chunks the offset table lacks.
            MovAtom stsc (out, "stsc");
            writeU32 (out, 0);
            writeU32 (out, numVideoSamples > 0 ? 1 : 0);

            if (numVideoSamples > 0)
            {
                writeU32 (out, 1);
                writeU32 (out, 1);
                writeU32 (out, 1);
            }
        }

        {
            MovAtom stsz (out, "stsz");
            writeU32 (out, 0);
            writeU32 (out, 0);
            writeU32 (out, (std::uint32_t) numVideoSamples);

            for (std::size_t i = 0; i < numVideo; ++i)
                writeU32 (out, videoSamples[i].size);
        }

        {
            MovAtom co64 (out, "co64");
            writeU32 (out, 0);
            writeU32 (out, (std::uint32_t) numVideoSamples);

            for (std::size_t i = 0; i < numVideo; ++i)
                out.writeInt64BigEndian (videoSamples[i].fileOffset);
        }
    }

    if (! hasSound)
        return;

    MovAtom trak (out, "trak");

    writeTrackHeader (out, now, 2, audioDuration, 0x0100, 0, 0);

    MovAtom mdia (out, "mdia");
    writeMediaHeader (out, now, (std::uint32_t) audioRate, (std::uint32_t) numAudioFrames);
    writeHandler (out, "mhlr", "soun", "SoundHandler");

    MovAtom minf (out, "minf");

    {
        MovAtom smhd (out, "smhd");
        writeU32 (out, 0);
        writeU16 (out, 0); // balance
        writeU16 (out, 0);
    }

    writeDataHandler (out);

    MovAtom stbl (out, "stbl");

    {
        MovAtom stsd (out, "stsd");
        writeU32 (out, 0);
        writeU32 (out, 1);
        writeSampleEntryStart (out, 36, "sowt");
        writeU32 (out, 0);  // vendor
        writeU16 (out, 2);  // channels
        writeU16 (out, 16); // bits per sample
        writeU16 (out, 0);  // compression ID
        writeU16 (out, 0);  // packet size
        writeU16 (out, (std::uint32_t) audioRate);
        writeU16 (out, 0);
    }

    {
        MovAtom stts (out, "stts"); // one sample is one stereo frame
        writeU32 (out, 0);
        writeU32 (out, 1);
        writeU32 (out, (std::uint32_t) numAudioFrames);
        writeU32 (out, 1);
    }

    {
        // A chunk whose length differs from the run before it starts a new run.
        struct Run { std::uint32_t firstChunk, samplesPerChunk; };
        std::vector<Run> runs;

        for (std::size_t i = 0; i < numAudioChunks; ++i)
            if (runs.empty() || runs.back().samplesPerChunk != (std::uint32_t) audioChunks[i].frames)
                runs.push_back ({ (std::uint32_t) (i + 1), (std::uint32_t) audioChunks[i].frames });

        MovAtom stsc (out, "stsc");
        writeU32 (out, 0);
        writeU32 (out, (std::uint32_t) runs.size());

        for (const auto& run : runs)
        {
            writeU32 (out, run.firstChunk);
            writeU32 (out, run.samplesPerChunk);
            writeU32 (out, 1);
        }
    }

    {
        MovAtom stsz (out, "stsz");
        writeU32 (out, 0);
        writeU32 (out, 4); // every sample is 4 bytes, so no table follows
        writeU32 (out, (std::uint32_t) numAudioFrames);
    }

    {
        MovAtom co64 (out, "co64");
        writeU32 (out, 0);
        writeU32 (out, (std::uint32_t) numAudioChunks);

        for (std::size_t i = 0; i < numAudioChunks; ++i)
            out.writeInt64BigEndian (audioChunks[i].fileOffset);
    }
}

void MovWriter::writeTrackHeader (juce::OutputStream& out, std::uint32_t time, std::uint32_t trackId,
                                  std::uint32_t duration, std::uint32_t volume, std::uint32_t trackWidth,
                                  std::uint32_t trackHeight)
{
    MovAtom tkhd (out, "tkhd");
    writeU32 (out, 0x0000000f); // enabled, in movie, in preview, in poster
    writeU32 (out, time);
    writeU32 (out, time);
    writeU32 (out, trackId);
    writeZeros (out, 4);
    writeU32 (out, duration);
    writeZeros (out, 8);
    writeU16 (out, 0);          // layer
    writeU16 (out, 0);          // alternate group
    writeU16 (out, volume);
    writeU16 (out, 0);
    writeMatrix (out);
    writeU32 (out, trackWidth << 16);  // 16.16 fixed point
    writeU32 (out, trackHeight << 16);
}

void MovWriter::writeMediaHeader (juce::OutputStream& out, std::uint32_t time, std::uint32_t timeScale,
                                  std::uint32_t duration)
{
    MovAtom mdhd (out, "mdhd");
    writeU32 (out, 0);
    writeU32 (out, time);
    writeU32 (out, time);
    writeU32 (out, timeScale);
    writeU32 (out, duration);
    writeU16 (out, 0); // language
    writeU16 (out, 0); // quality
}

void MovWriter::writeSampleEntryStart (juce::OutputStream& out, std::uint32_t size, const char* format)
{
    writeU32 (out, size);
    writeFourCC (out, format);
    writeZeros (out, 6);
    writeU16 (out, 1); // data reference index
    writeU16 (out, 0); // version
    writeU16 (out, 0); // revision level
}

void MovWriter::writeHandler (juce::OutputStream& out, const char* componentType, const char* subtype,
                              const char* name)
{
    const auto nameLength = std::strlen (name);

    MovAtom hdlr (out, "hdlr");
    writeU32 (out, 0);
    writeFourCC (out, componentType);
    writeFourCC (out, subtype);
    writeZeros (out, 12); // manufacturer, flags, flags mask
    out.writeByte ((char) nameLength);
    out.write (name, nameLength);
}

void MovWriter::writeDataHandler (juce::OutputStream& out)
{
    writeHandler (out, "dhlr", "alis", "DataHandler");

    MovAtom dinf (out, "dinf");
    MovAtom dref (out, "dref");
    writeU32 (out, 0);
    writeU32 (out, 1);
    writeU32 (out, 12);
    writeFourCC (out, "alis");
    writeU32 (out, 1); // flag 1: the media is in this file
}

void MovWriter::writeMatrix (juce::OutputStream& out)
{
    for (auto value : { 0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u })
        writeU32 (out, value);
}

void MovWriter::writeZeros (juce::OutputStream& out, int numBytes)  { out.writeRepeatedByte (0, (std::size_t) numBytes); }
void MovWriter::writeFourCC (juce::OutputStream& out, const char* code) { out.write (code, 4); }
void MovWriter::writeU16 (juce::OutputStream& out, std::uint32_t value) { out.writeShortBigEndian ((short) (std::uint16_t) value); }
void MovWriter::writeU32 (juce::OutputStream& out, std::uint32_t value) { out.writeIntBigEndian ((int) value); }
