#include "recorder/VideoRecorder.h"

VideoRecorder::VideoRecorder()
    : juce::Thread ("Driftglow recorder")
{
}

VideoRecorder::~VideoRecorder()
{
    stop();

    for (int i = 0; i < shutdownWaits && isThreadRunning() && state.load() != RecorderState::idle; ++i)
        juce::Thread::sleep (5);

    signalThreadShouldExit();
    wakeEvent.signal();

    if (! stopThread (stopTimeoutMs))
    {
        // A thread killed by force may have been anywhere inside the writer: leave it as it is.
        writer.release();
        return;
    }

    if (writer != nullptr && writer->isOpen())
        writer->finish();
}

bool VideoRecorder::start (const juce::File& file, RecordFormat newFormat)
{
    if (state.load() != RecorderState::idle || newFormat.width < 16 || newFormat.height < 16 || newFormat.fps < 1)
        return false;

    formatWidth.store (newFormat.width);
    formatHeight.store (newFormat.height);
    formatFps.store (newFormat.fps);
    outputFile = file;

    {
        const juce::ScopedLock sl (frameLock);
        pendingFrames.clear();
        freeFrames.clear();

        for (int i = 0; i < 3; ++i)
        {
            auto frame = std::make_unique<VideoFrame>();
            frame->pixels.assign ((std::size_t) newFormat.width * (std::size_t) newFormat.height * 4, 0);
            freeFrames.push_back (std::move (frame));
        }
    }

    audioFifo.reset();
    totalAudioFrames.store (0);
    lastFrameIndex.store (-1);
    heldFrames.store (0);
    bytesWritten.store (0);
    takeNumber.fetch_add (1);

    setStatusMessage ({});

    if (! isThreadRunning())
        startThread();

    state.store (RecorderState::armed);
    return true;
}

void VideoRecorder::stop()
{
    auto expected = RecorderState::armed;

    if (! state.compare_exchange_strong (expected, RecorderState::idle))
    {
        expected = RecorderState::recording;
        state.compare_exchange_strong (expected, RecorderState::saving);
    }

    wakeEvent.signal();
}

void VideoRecorder::pushAudio (const float* left, const float* right, int numFrames, double sampleRate,
                               bool hostSynced, bool hostPlaying) noexcept
{
    juce::ignoreUnused (left, right, numFrames, sampleRate, hostSynced, hostPlaying);
}

int VideoRecorder::claimFrameIndex() noexcept
{
    return -1;
}

void VideoRecorder::pushFrame (int frameIndex, const std::uint8_t* pixels)
{
    juce::ignoreUnused (frameIndex, pixels);
}

RecordFormat VideoRecorder::getFormat() const noexcept
{
    return { formatWidth.load(), formatHeight.load(), formatFps.load() };
}

double VideoRecorder::getRecordedSeconds() const noexcept
{
    return (double) totalAudioFrames.load() / juce::jmax (hostSampleRate.load(), 1.0);
}

juce::String VideoRecorder::getStatusMessage() const
{
    const juce::ScopedLock sl (statusLock);
    return statusMessage;
}

juce::File VideoRecorder::getLastFile() const
{
    const juce::ScopedLock sl (statusLock);
    return lastFile;
}

void VideoRecorder::setStatusMessage (const juce::String& text)
{
    const juce::ScopedLock sl (statusLock);
    statusMessage = text;
}

void VideoRecorder::run()
{
    while (! threadShouldExit())
        wakeEvent.wait (4);
}

juce::int64 VideoRecorder::readFreeSpace (const juce::File&)
{
    return -1;
}
