#include "recorder/VideoRecorder.h"

#include <cstring>
#include <cxxabi.h>
#include <limits>

#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    auto current = state.load();

    if (current == RecorderState::armed)
    {
        // A host that reports a position starts the take only once it plays.
        if (hostSynced && ! hostPlaying)
            return;

        hostSampleRate.store (sampleRate);
        syncedToHost.store (hostSynced);
        startTimeMs.store (clock());

        if (! state.compare_exchange_strong (current, RecorderState::recording))
            return;   // a stop came first

        current = RecorderState::recording;
    }

    if (current != RecorderState::recording || left == nullptr || numFrames < 1)
        return;

    // The host stopped, or the device now runs at another rate: later sound would play at the
    // wrong speed. Either way the take ends here, without this block. The recorder thread sees
    // the new state within its 4 ms wait (signalling it would take a lock).
    if ((syncedToHost.load() && ! hostPlaying) || sampleRate != hostSampleRate.load())
    {
        auto expected = RecorderState::recording;
        state.compare_exchange_strong (expected, RecorderState::saving);
        return;
    }

    audioFifo.write (left, right, numFrames);
    totalAudioFrames.fetch_add (numFrames);
}

int VideoRecorder::claimFrameIndex() noexcept
{
    if (state.load() != RecorderState::recording)
        return -1;

    const auto take = takeNumber.load();
    const auto rate = juce::jmax (hostSampleRate.load(), 1.0);
    const auto now = clock();

    if (clockTake != take)
    {
        clockTake = take;
        clockOffsetFrames = 0.0;
        clockLastMs = now;
    }

    // The picture follows the wall clock between audio blocks, but never runs ahead of the audio
    // received: offset is the lower edge of (audio received - wall time), which blocks arriving
    // in bursts lift only for a moment. It follows the edge down at once (a host that stops
    // calling, a slower audio clock) and up slowly (a faster audio clock), so picture and sound
    // stay together for the whole take without extra repeats.
    const auto wallFrames = (now - startTimeMs.load()) * 0.001 * rate;
    const auto audioFrames = (double) totalAudioFrames.load();
    const auto lead = audioFrames - wallFrames;
    const auto elapsedFrames = juce::jmax (0.0, now - clockLastMs) * 0.001 * rate;

    clockOffsetFrames = lead < clockOffsetFrames ? lead
                                                 : juce::jmin (lead, clockOffsetFrames + elapsedFrames * clockCatchUp);
    clockLastMs = now;

    const auto position = (juce::int64) juce::jmax (0.0, wallFrames + clockOffsetFrames);
    const auto index64 = (juce::int64) ((double) (position * (juce::int64) formatFps.load()) / rate);
    const auto index = (std::int32_t) juce::jmin (index64, (juce::int64) std::numeric_limits<std::int32_t>::max());

    if (index <= lastFrameIndex.load())
        return -1;

    lastFrameIndex.store (index);
    claimedTake.store (take);
    return index;
}

void VideoRecorder::pushFrame (int frameIndex, const std::uint8_t* pixels)
{
    {
        const juce::ScopedLock sl (frameLock);

        // Only a frame this take claimed: a read-back still waiting from an earlier take (ended
        // and followed by a new one between two rendered frames) is dropped.
        if (state.load() != RecorderState::recording || pixels == nullptr || frameIndex < 0
            || claimedTake.load() != takeNumber.load() || frameIndex > lastFrameIndex.load())
            return;

        if (freeFrames.empty())
        {
            heldFrames.fetch_add (1);
            return;
        }

        auto frame = std::move (freeFrames.back());
        freeFrames.pop_back();
        frame->frameIndex = frameIndex;
        std::memcpy (frame->pixels.data(), pixels, frame->pixels.size());
        pendingFrames.push_back (std::move (frame));
    }

    wakeEvent.signal();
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
    // Killed by force (the destructor's time-out ran out): the thread ends where it stands, its
    // locks released on the way out. Letting the cancellation unwind further would end the
    // whole program, and the writer it leaves behind is not touched again.
    try
    {
        while (! threadShouldExit())
        {
            wakeEvent.wait (4);
            runPass();
        }
    }
    catch (abi::__forced_unwind&)
    {
        syscall (SYS_exit, 0);
    }
}

void VideoRecorder::runPass()
{
    const auto current = state.load();

    if (current != RecorderState::recording && current != RecorderState::saving)
        return;

    if (! takePrepared)
        prepareTake();

    writePendingAudio (false);
    writePendingFrames();
    bytesWritten.store (writer->getBytesWritten());

    if (current == RecorderState::recording)
        checkTakeLimits (clock());

    if (state.load() == RecorderState::saving)
    {
        writePendingFrames();
        writePendingAudio (true);
        finishTake();
        state.store (RecorderState::idle);
    }
}

void VideoRecorder::prepareTake()
{
    takePrepared = true;

    // A writer of its own: an earlier take's failure, tables, counts and size stay with the
    // earlier writer, so the checks of this take (failed writes, field limits, free space) and
    // its bytes figure, 0 until its file is open, are about this take's file only. The file
    // opens only with the first picture, well after this pass.
    writer = std::make_unique<MovWriter>();

    audioFifo.beginTake (hostSampleRate.load());
    consumedAudioFrames = 0;
    nextFrameIndex = 0;
    writtenFile = juce::File();
    lastDiskCheckMs = 0.0;
}

void VideoRecorder::endTakeEarly()
{
    auto expected = RecorderState::recording;
    state.compare_exchange_strong (expected, RecorderState::saving);
}

void VideoRecorder::checkTakeLimits (double now)
{
    const bool fileOpen = writer->isOpen();

    if (! fileOpen && ! openFailed && now - startTimeMs.load() > noFrameTimeoutMs)
        noFrameTimeout = true;

    if (openFailed || noFrameTimeout || writer->hasFailed())
    {
        endTakeEarly();
        return;
    }

    // The fields belong to the take's file: before it exists (and its sound rate is known)
    // there is nothing to wrap.
    if (fileOpen && fieldLimitReached())
    {
        endTakeEarly();
        return;
    }

    if (fileOpen && now - lastDiskCheckMs > diskCheckIntervalMs)
    {
        lastDiskCheckMs = now;
        const auto free = freeSpaceReader (outputFile.getParentDirectory());

        // Unknown free space (-1) is no reason to end a take.
        if (free >= 0 && free < diskReserve (now))
        {
            diskFull = true;
            endTakeEarly();
        }
    }
}

juce::int64 VideoRecorder::diskReserve (double now) const
{
    // The take keeps writing until the thread sees the stop, and the tables come last: keep
    // about three seconds at the rate this take writes, and room for its tables, free.
    const auto seconds = juce::jmax (0.25, (now - fileOpenedMs) * 0.001);
    const auto bytesPerSecond = (double) writer->getBytesWritten() / seconds;
    const auto tables = writer->getTableSizeEstimate();

    return juce::jmax (minimumFreeBytes, (juce::int64) (3.0 * bytesPerSecond) + 2 * tables);
}

bool VideoRecorder::fieldLimitReached() const noexcept
{
    // What may still arrive before the take is finished: everything offered and not yet
    // converted, with a second more of audio and of video on top.
    const auto rate = juce::jmax (hostSampleRate.load(), 1.0);
    const auto decimation = (juce::int64) audioFifo.getDecimation();
    const auto unconverted = juce::jmax ((juce::int64) 0, totalAudioFrames.load() - consumedAudioFrames);
    const auto moreAudio = (juce::int64) audioFifo.getOutputFrames() + (unconverted + (juce::int64) rate) / decimation + 1;
    const auto claimed = (juce::int64) juce::jmax (lastFrameIndex.load() + 1, nextFrameIndex);
    const auto moreVideo = claimed - writer->getNumVideoSamples() + formatFps.load() + 3;

    return writer->getLargestFieldValue ((std::uint64_t) juce::jmax ((juce::int64) 0, moreVideo),
                                         (std::uint64_t) moreAudio) >= fieldLimit;
}

bool VideoRecorder::openMovie()
{
    const auto rate = AudioFifo::writtenRateFor (hostSampleRate.load());
    auto file = outputFile;

    // The name was chosen free at the start, but another take may have created it since: the
    // next free "(n)" name then, by the same rule.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        if (writer->open (file, formatWidth.load(), formatHeight.load(), formatFps.load(), rate))
        {
            writtenFile = file;
            fileOpenedMs = clock();
            return true;
        }

        if (! writer->wasNameTaken())
            break;

        file = file.getNonexistentSibling (true);
    }

    openFailed = true;
    return false;
}

void VideoRecorder::writePendingFrames()
{
    for (;;)
    {
        std::unique_ptr<VideoFrame> frame;

        {
            const juce::ScopedLock sl (frameLock);

            if (pendingFrames.empty())
                return;

            frame = std::move (pendingFrames.front());
            pendingFrames.pop_front();
        }

        if (! writer->isOpen() && ! openFailed)
            openMovie();

        if (writer->isOpen())
            placeFrame (*frame);

        const juce::ScopedLock sl (frameLock);
        freeFrames.push_back (std::move (frame));
    }
}

void VideoRecorder::placeFrame (const VideoFrame& frame)
{
    // Video sample k always shows frame index k: gaps become repeats of the picture before, and
    // the first frame of a take (whatever its index) also covers the indices before it.
    const auto c = frame.frameIndex;
    auto n = nextFrameIndex;

    if (c < n)
        return;

    if (writer->getNumVideoSamples() > 0)
        for (; n < c; ++n)
            writer->repeatFrame();

    if (! writer->hasFailed())
        writer->writeFrame (frame.pixels.data());

    ++n;

    for (; n <= c; ++n)
        writer->repeatFrame();

    nextFrameIndex = n;
}

void VideoRecorder::writePendingAudio (bool final)
{
    const auto drained = audioFifo.drain();
    consumedAudioFrames += drained;

    if (! writer->isOpen())
        return;

    const auto frames = audioFifo.getOutputFrames();

    if (frames == 0)
        return;

    const auto quarterSecond = juce::jmax (hostSampleRate.load() / audioFifo.getDecimation() * 0.25, 1.0);

    if (! final && frames < quarterSecond)
        return;

    writer->writeAudio (audioFifo.getOutput().data(), frames);
    audioFifo.clearOutput();
}

void VideoRecorder::finishTake()
{
    juce::String text;

    if (writer->isOpen())
    {
        const bool ok = writer->finish();
        bytesWritten.store (writer->getBytesWritten());
        const auto name = writtenFile.getFileName();

        if (ok)
        {
            text = savedPrefix + name + " (" + juce::File::descriptionOfSizeInBytes (bytesWritten.load()) + ")";

            // A take cut back after its disk filled up says so as well.
            if (diskFull || writer->wasCutShort())
                text = diskFullPrefix + text;

            const juce::ScopedLock sl (statusLock);
            lastFile = writtenFile;
        }
        else
        {
            text = writeFailedPrefix + name;
        }
    }
    else if (openFailed)
    {
        text = createFailedPrefix + outputFile.getParentDirectory().getFullPathName();
    }
    else
    {
        text = noFrameTimeout ? noFrameText : nothingText;
    }

    setStatusMessage (text);

    {
        const juce::ScopedLock sl (frameLock);

        while (! pendingFrames.empty())
        {
            freeFrames.push_back (std::move (pendingFrames.front()));
            pendingFrames.pop_front();
        }
    }

    audioFifo.releaseOutput();
    takePrepared = false;
    openFailed = false;
    noFrameTimeout = false;
    diskFull = false;
    lastDiskCheckMs = 0.0;
}

juce::int64 VideoRecorder::readFreeSpace (const juce::File& folder)
{
    struct statvfs info;

    if (statvfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;

    return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
}
