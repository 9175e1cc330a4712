#pragma once

#include "recorder/VideoRecorder.h"

#include <vector>

// Reaches into a recorder for tests: puts it into a state with a chosen format without a real
// take (no thread, no file), replaces its clock, lowers its limits, and looks at the frames
// handed over. Shared by every test program that needs it (one definition).
struct VideoRecorderTestAccess
{
    // Arms a take in place: the format, three zeroed frame buffers, counters reset, state
    // armed. Unlike VideoRecorder::start, no thread is started and nothing checks the state.
    static void arm (VideoRecorder& r, RecordFormat format)
    {
        r.formatWidth.store (format.width);
        r.formatHeight.store (format.height);
        r.formatFps.store (format.fps);

        {
            const juce::ScopedLock sl (r.frameLock);
            r.pendingFrames.clear();
            r.freeFrames.clear();

            for (int i = 0; i < 3; ++i)
            {
                auto frame = std::make_unique<VideoFrame>();
                frame->pixels.assign ((std::size_t) format.width * (std::size_t) format.height * 4, 0);
                r.freeFrames.push_back (std::move (frame));
            }
        }

        r.audioFifo.reset();
        r.totalAudioFrames.store (0);
        r.lastFrameIndex.store (-1);
        r.heldFrames.store (0);
        r.takeNumber.fetch_add (1);
        r.state.store (RecorderState::armed);
    }

    // Arms as above, then switches to recording as the first audio block would: the take's
    // clock starts now (the recorder's clock) at this sample rate.
    static void record (VideoRecorder& r, RecordFormat format, double sampleRate = 48000.0)
    {
        arm (r, format);
        r.hostSampleRate.store (sampleRate);
        r.syncedToHost.store (false);
        r.startTimeMs.store (r.clock());
        r.state.store (RecorderState::recording);
    }

    static void setState (VideoRecorder& r, RecorderState s) { r.state.store (s); }

    static void setFormat (VideoRecorder& r, RecordFormat format)
    {
        r.formatWidth.store (format.width);
        r.formatHeight.store (format.height);
        r.formatFps.store (format.fps);
    }

    // Adds audio frames to the take's count as the audio thread would, without storing them:
    // the video clock never runs ahead of the audio received.
    static void addAudioFrames (VideoRecorder& r, juce::int64 frames) { r.totalAudioFrames.fetch_add (frames); }

    static void setClock (VideoRecorder& r, VideoRecorder::Clock clock)                    { r.clock = clock; }
    static void setFreeSpaceReader (VideoRecorder& r, VideoRecorder::FreeSpaceReader reader) { r.freeSpaceReader = reader; }
    static void setFieldLimit (VideoRecorder& r, std::uint64_t limit)                      { r.fieldLimit = limit; }

    static void setShutdownLimits (VideoRecorder& r, int waits, int stopTimeoutMs)
    {
        r.shutdownWaits = waits;
        r.stopTimeoutMs = stopTimeoutMs;
    }

    static juce::File outputFile (VideoRecorder& r) { return r.outputFile; }

    static juce::int64 readFreeSpace (const juce::File& folder) { return VideoRecorder::readFreeSpace (folder); }

    // Frames handed over and not yet taken by the recorder thread, oldest first.
    static std::vector<int> pendingFrameIndices (VideoRecorder& r)
    {
        const juce::ScopedLock sl (r.frameLock);
        std::vector<int> indices;

        for (const auto& frame : r.pendingFrames)
            indices.push_back (frame->frameIndex);

        return indices;
    }

    static std::vector<std::uint8_t> pendingFramePixels (VideoRecorder& r, std::size_t position)
    {
        const juce::ScopedLock sl (r.frameLock);
        return position < r.pendingFrames.size() ? r.pendingFrames[position]->pixels : std::vector<std::uint8_t>();
    }

    static int freeFrameCount (VideoRecorder& r)
    {
        const juce::ScopedLock sl (r.frameLock);
        return (int) r.freeFrames.size();
    }
};
