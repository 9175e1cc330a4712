#pragma once

#include <juce_core/juce_core.h>

#include "recorder/AudioFifo.h"
#include "recorder/MovWriter.h"
#include "recorder/RecordFormat.h"
#include "recorder/RecorderState.h"
#include "recorder/VideoFrame.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// Records what the visual engine shows, with the instance's input audio, into a QuickTime movie.
// One per processor, living as long as it. Four threads meet here:
//   message thread: start, stop, the getters, the destructor;
//   audio thread:   pushAudio (lock-free, allocation-free), which also starts and ends takes;
//   GL thread:      getState, getFormat, claimFrameIndex, pushFrame;
//   recorder thread (this thread): encodes frames, drains the audio, writes and finishes the file.
// A take runs from start to the return to idle; its file is created when the first frame
// arrives, so a take without frames leaves no file.
class VideoRecorder : public juce::Thread
{
public:
    VideoRecorder();
    ~VideoRecorder() override;

    // Arms a take that will write `file` at this size and rate. Refused (false, nothing changed)
    // unless idle, with a size of at least 16 x 16 and at least 1 frame per second. Message thread.
    bool start (const juce::File& file, RecordFormat newFormat);

    // Cancels an armed take, or ends a running one (the thread then saves it). Message thread.
    void stop();

    // Audio thread, every real-time block while the state is not idle: starts an armed take
    // (with a host that reports a position, only once it plays), ends a synced take when the
    // host stops, and feeds the block. `right` may be null for a mono input.
    void pushAudio (const float* left, const float* right, int numFrames, double sampleRate,
                    bool hostSynced, bool hostPlaying) noexcept;

    // GL thread, once per drawn frame: the index of the video frame now due, or -1 when none is
    // new since the last claim (or no take is recording).
    int claimFrameIndex() noexcept;

    // GL thread: one captured frame of width x height x 4 bytes (alpha, red, green, blue, top
    // row first) for an index this take handed out. Copied under the frame lock; dropped when
    // the take has ended, counted as held when no buffer is free.
    void pushFrame (int frameIndex, const std::uint8_t* pixels);

    RecorderState getState() const noexcept          { return state.load(); }
    RecordFormat getFormat() const noexcept;
    double getRecordedSeconds() const noexcept;
    juce::int64 getBytesWritten() const noexcept     { return bytesWritten.load(); }
    int getHeldFrames() const noexcept               { return heldFrames.load(); }
    juce::String getStatusMessage() const;
    juce::File getLastFile() const;

    // The recorder thread's body.
    void run() override;

    // The state is shared: the editor's Record button moves it by compare-and-swap only (armed
    // -> idle, recording -> saving) and then signals wakeEvent, exactly as stop() does.
    std::atomic<RecorderState> state { RecorderState::idle };
    juce::WaitableEvent wakeEvent;

    // Millisecond clock used for the take's timing (the high-resolution counter by default).
    using Clock = double (*)();

    // Free bytes on the volume of a folder, or -1 when they cannot be read.
    using FreeSpaceReader = juce::int64 (*) (const juce::File& folder);

    // The result texts of a take.
    static constexpr const char* savedPrefix = "Saved ";
    static constexpr const char* diskFullPrefix = "Stopped, disk nearly full. ";
    static constexpr const char* writeFailedPrefix = "Recording failed: could not write ";
    static constexpr const char* createFailedPrefix = "Could not create a file in ";
    static constexpr const char* noFrameText = "Nothing recorded. Keep this window open and visible.";
    static constexpr const char* nothingText = "Nothing recorded.";

    static constexpr double noFrameTimeoutMs = 5000.0;
    static constexpr double diskCheckIntervalMs = 250.0;
    static constexpr juce::int64 minimumFreeBytes = 314572800;   // 300 MiB
    static constexpr double clockCatchUp = 0.01;                 // how fast the video clock follows a faster audio clock

private:
    // Recorder thread helpers.
    void runPass();
    void prepareTake();
    void writePendingFrames();
    void writePendingAudio (bool final);
    void checkTakeLimits (double now);
    void endTakeEarly();
    juce::int64 diskReserve (double now) const;
    bool openMovie();
    void placeFrame (const VideoFrame& frame);
    void finishTake();
    void setStatusMessage (const juce::String& text);
    bool fieldLimitReached() const noexcept;

    static juce::int64 readFreeSpace (const juce::File& folder);

    // The take's format, written by start while idle and read by every thread.
    std::atomic<std::int32_t> formatWidth { 1920 }, formatHeight { 1080 }, formatFps { 30 };
    juce::File outputFile;      // message thread while idle; recorder thread during a take

    AudioFifo audioFifo;        // ring, 16-bit conversion and down-sampling of the take's audio

    std::atomic<juce::int64> totalAudioFrames { 0 };   // offered during the take, written or lost
    std::atomic<double> hostSampleRate { 48000.0 };
    std::atomic<double> startTimeMs { 0.0 };
    std::atomic<bool> syncedToHost { false };

    juce::CriticalSection frameLock;
    std::vector<std::unique_ptr<VideoFrame>> freeFrames;
    std::deque<std::unique_ptr<VideoFrame>> pendingFrames;

    std::atomic<std::int32_t> lastFrameIndex { -1 };
    std::atomic<std::int32_t> heldFrames { 0 };

    // Each take has its own number; a claimed frame belongs to the take that claimed it, so a
    // read-back still on its way when a take ends never lands in the next one.
    std::atomic<std::uint32_t> takeNumber { 0 };
    std::atomic<std::uint32_t> claimedTake { 0 };

    // The GL thread's video clock: wall time since the start, never ahead of the audio received
    // and following it when the audio pauses or runs at its own speed (GL thread only).
    std::uint32_t clockTake = 0;
    double clockLastMs = 0.0;
    double clockOffsetFrames = 0.0;

    // A new one for every take (nothing of an earlier take reaches a later one); released, never
    // touched, if the thread had to be killed.
    std::unique_ptr<MovWriter> writer;
    std::int32_t nextFrameIndex = 0;
    juce::int64 consumedAudioFrames = 0;  // offered frames the consumer has converted or taken as lost

    // Per-take flags (recorder thread).
    bool takePrepared = false;
    bool openFailed = false;
    bool noFrameTimeout = false;
    bool diskFull = false;
    double lastDiskCheckMs = 0.0;
    double fileOpenedMs = 0.0;

    std::atomic<juce::int64> bytesWritten { 0 };

    juce::CriticalSection statusLock;
    juce::String statusMessage;
    juce::File lastFile;
    juce::File writtenFile;     // the file this take really created (a "(n)" name if the first was taken)

    // Settings the tests lower or replace; fixed in the product.
    Clock clock = &juce::Time::getMillisecondCounterHiRes;
    FreeSpaceReader freeSpaceReader = &VideoRecorder::readFreeSpace;
    std::uint64_t fieldLimit = 0xffffffffull;   // the movie's 32-bit table fields
    int shutdownWaits = 2000;                   // 5 ms sleeps for a take to finish in the destructor
    int stopTimeoutMs = 10000;

    friend struct VideoRecorderTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VideoRecorder)
};
