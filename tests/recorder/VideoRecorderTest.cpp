#include "recorder/VideoRecorderTestAccess.h"

#include "FileSizeLimit.h"
#include "MovieInspection.h"
#include "ScratchFolderTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace movie_inspection;
using Access = VideoRecorderTestAccess;
using Bytes = std::vector<std::uint8_t>;

// The recorder's clock in these tests: moved by the test, read by every thread.
std::atomic<double> fakeNow { 1000.0 };
std::atomic<bool> clockBlocks { false };

// Reads of the clock by a recorder thread. Each pass of a recording take reads it once, after
// publishing the bytes written and before judging the take's limits: a new read means a whole
// pass has looked at the take.
std::atomic<int> recorderClockReads { 0 };

double fakeClock()
{
    if (juce::Thread::getCurrentThread() != nullptr)
    {
        recorderClockReads.fetch_add (1);

        // A recorder thread that must hang (to be killed by the destructor) hangs here.
        while (clockBlocks.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return fakeNow.load();
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

Bytes noisePicture (int w, int h, unsigned seed)
{
    std::mt19937 rng (seed);
    Bytes p ((std::size_t) (w * h * 4));

    for (auto& b : p)
        b = (std::uint8_t) rng();

    return p;
}

// Drives one take the way the audio thread and the GL thread do, on the fake clock: audio in
// blocks that keep up with the clock, a claim per step, each claimed frame handed over.
struct TakeDriver
{
    VideoRecorder& recorder;
    double rate;
    int width, height;
    juce::int64 framesFed = 0;
    std::vector<float> fedLeft {}, fedRight {};
    std::vector<std::pair<int, Bytes>> handedOver {};
    double startMs = 0.0;

    void feedAudioUntil (double ms, int blockSize = 256)
    {
        const auto target = (juce::int64) std::ceil ((ms - startMs) * 0.001 * rate);

        while (framesFed < target)
        {
            const auto n = (int) std::min<juce::int64> (blockSize, target - framesFed);
            std::vector<float> l ((std::size_t) n), r ((std::size_t) n);

            for (int i = 0; i < n; ++i)
            {
                const auto t = (double) (framesFed + i) / rate;
                l[(std::size_t) i] = (float) (0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * t));
                r[(std::size_t) i] = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 147.0 * t));
            }

            recorder.pushAudio (l.data(), r.data(), n, rate, false, false);
            fedLeft.insert (fedLeft.end(), l.begin(), l.end());
            fedRight.insert (fedRight.end(), r.begin(), r.end());
            framesFed += n;
        }
    }

    // The first block starts the take at the clock's current time.
    void begin()
    {
        startMs = fakeNow.load();
        const std::vector<float> l (64, 0.1f), r (64, -0.1f);
        recorder.pushAudio (l.data(), r.data(), 64, rate, false, false);
        fedLeft.insert (fedLeft.end(), l.begin(), l.end());
        fedRight.insert (fedRight.end(), r.begin(), r.end());
        framesFed = 64;
    }

    // Moves the clock (audio keeping up), claims, and hands over a fresh picture if one is due.
    int step (double ms, unsigned seed)
    {
        feedAudioUntil (ms);
        fakeNow.store (ms);
        const auto index = recorder.claimFrameIndex();

        if (index >= 0)
        {
            auto picture = noisePicture (width, height, seed);
            // Wait for a free buffer, as a renderer that draws slower than the encoder would.
            waitUntil ([&] { return Access::freeFrameCount (recorder) > 0; });
            recorder.pushFrame (index, picture.data());
            handedOver.emplace_back (index, std::move (picture));
        }

        return index;
    }

    // One redraw of the renderer at this time of the clock, as the program draws: the picture
    // read back for the previous redraw's claim is handed over now, a frame late, and the frame
    // due now is claimed (and handed over at the next redraw). The last claim of a take is
    // never handed over.
    void redraw (double ms, unsigned seed)
    {
        feedAudioUntil (ms);
        fakeNow.store (ms);

        if (waitingClaim >= 0)
        {
            auto picture = noisePicture (width, height, seed);
            waitUntil ([&] { return Access::freeFrameCount (recorder) > 0; });
            recorder.pushFrame (waitingClaim, picture.data());
            handedOver.emplace_back (waitingClaim, std::move (picture));
        }

        waitingClaim = recorder.claimFrameIndex();
    }

    // Redraws 60 times a second of the clock until `ms` after the start, or until the take
    // has ended by itself.
    void redrawUntil (double ms, unsigned seed = 1)
    {
        for (int i = 1; i * 1000.0 / 60.0 <= ms + 1e-6 && recorder.getState() == RecorderState::recording; ++i)
            redraw (startMs + i * 1000.0 / 60.0, seed + (unsigned) i);
    }

    int waitingClaim = -1;

    std::vector<std::int16_t> expectedAudio() const
    {
        std::vector<std::int16_t> s;

        for (std::size_t i = 0; i < fedLeft.size(); ++i)
        {
            s.push_back (AudioFifo::toInt16 (fedLeft[i], 1));
            s.push_back (AudioFifo::toInt16 (fedRight[i], 1));
        }

        return s;
    }
};

class VideoRecorderTest : public ScratchFolderTest
{
protected:
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        fakeNow.store (1000.0);
        clockBlocks.store (false);
        recorder = std::make_unique<VideoRecorder>();
        Access::setClock (*recorder, &fakeClock);
    }

    void TearDown() override
    {
        recorder.reset();
        ScratchFolderTest::TearDown();
    }

    bool waitForIdle() { return waitUntil ([this] { return recorder->getState() == RecorderState::idle; }); }

    std::unique_ptr<VideoRecorder> recorder;
};

const RecordFormat small { 32, 16, 10 };

//==============================================================================
TEST_F (VideoRecorderTest, RefusedStartsChangeNothing)
{
    const auto file = folder.getChildFile ("a.mov");

    for (const auto& bad : { RecordFormat { 15, 16, 10 }, RecordFormat { 16, 15, 10 }, RecordFormat { 16, 16, 0 } })
    {
        EXPECT_FALSE (recorder->start (file, bad));
        EXPECT_EQ (recorder->getState(), RecorderState::idle);
        EXPECT_EQ (recorder->getFormat(), RecordFormat {});
        EXPECT_FALSE (recorder->isThreadRunning());
    }

    ASSERT_TRUE (recorder->start (file, small));
    EXPECT_TRUE (recorder->isThreadRunning());

    // Armed, recording and saving each refuse a second start and keep the first format.
    for (const auto s : { RecorderState::armed, RecorderState::recording, RecorderState::saving })
    {
        Access::setState (*recorder, s);
        EXPECT_FALSE (recorder->start (folder.getChildFile ("b.mov"), RecordFormat { 64, 64, 25 }));
        EXPECT_EQ (recorder->getFormat(), small);
        EXPECT_EQ (recorder->getState(), s);
    }

    Access::setState (*recorder, RecorderState::armed);
    recorder->stop();
    EXPECT_EQ (recorder->getState(), RecorderState::idle);
}

TEST_F (VideoRecorderTest, ArmingCancellingAndHostTransport)
{
    const float block[32] = {};
    const auto file = folder.getChildFile ("take.mov");

    // Cancel while armed: straight back to idle, no text, no file.
    ASSERT_TRUE (recorder->start (file, small));
    EXPECT_EQ (recorder->getState(), RecorderState::armed);
    EXPECT_EQ (recorder->claimFrameIndex(), -1);
    recorder->stop();
    EXPECT_EQ (recorder->getState(), RecorderState::idle);
    EXPECT_EQ (recorder->getStatusMessage(), "");

    // A synced host that is stopped keeps the take armed, however many blocks come.
    ASSERT_TRUE (recorder->start (file, small));

    for (int i = 0; i < 50; ++i)
        recorder->pushAudio (block, nullptr, 32, 48000.0, true, false);

    EXPECT_EQ (recorder->getState(), RecorderState::armed);
    EXPECT_EQ (recorder->getRecordedSeconds(), 0.0);

    // It plays: the take starts with this block; it stops: the take ends without that block.
    recorder->pushAudio (block, nullptr, 32, 48000.0, true, true);
    EXPECT_EQ (recorder->getState(), RecorderState::recording);
    recorder->pushAudio (block, block, 32, 48000.0, true, true);
    EXPECT_DOUBLE_EQ (recorder->getRecordedSeconds(), 64.0 / 48000.0);
    recorder->pushAudio (block, nullptr, 32, 48000.0, true, false);
    EXPECT_NE (recorder->getState(), RecorderState::recording);
    EXPECT_DOUBLE_EQ (recorder->getRecordedSeconds(), 64.0 / 48000.0);
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (recorder->getStatusMessage(), VideoRecorder::nothingText);
    EXPECT_FALSE (file.exists());

    // Without a host transport the first block starts the take and nothing ends it but a stop.
    ASSERT_TRUE (recorder->start (file, small));
    EXPECT_EQ (recorder->getStatusMessage(), "");
    recorder->pushAudio (block, nullptr, 32, 48000.0, false, false);
    EXPECT_EQ (recorder->getState(), RecorderState::recording);
    recorder->pushAudio (block, nullptr, 32, 48000.0, false, false);
    EXPECT_EQ (recorder->getState(), RecorderState::recording);
    recorder->stop();
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (recorder->getStatusMessage(), VideoRecorder::nothingText);
}

TEST_F (VideoRecorderTest, NoFrameWithinFiveSeconds)
{
    const float block[32] = {};
    ASSERT_TRUE (recorder->start (folder.getChildFile ("take.mov"), small));
    recorder->pushAudio (block, nullptr, 32, 48000.0, false, false);

    fakeNow.store (fakeNow.load() + 4999.0);
    juce::Thread::sleep (30);
    EXPECT_EQ (recorder->getState(), RecorderState::recording);

    fakeNow.store (fakeNow.load() + 2.0);
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (recorder->getStatusMessage(), "Nothing recorded. Keep this window open and visible.");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (VideoRecorderTest, AFileThatCannotBeCreatedNamesItsFolder)
{
    // The parent "folder" is a regular file, so nothing can be created below it.
    const auto notAFolder = folder.getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    const auto file = notAFolder.getChildFile ("take.mov");

    ASSERT_TRUE (recorder->start (file, small));
    TakeDriver take { *recorder, 8000.0, small.width, small.height };
    take.begin();
    take.step (fakeNow.load() + 150.0, 1);
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (recorder->getStatusMessage(), "Could not create a file in " + notAFolder.getFullPathName());
    EXPECT_EQ (recorder->getLastFile(), juce::File());
}

//==============================================================================
TEST_F (VideoRecorderTest, TimelineFillsGapsAndDropsLateFrames)
{
    const auto file = folder.getChildFile ("timeline.mov");
    ASSERT_TRUE (recorder->start (file, small));
    TakeDriver take { *recorder, 8000.0, small.width, small.height };
    take.begin();
    const auto t0 = take.startMs;

    // Claimed at 0.35 s, 0.45 s and 0.75 s of a 10 fps take: indices 3, 4 and 7.
    EXPECT_EQ (take.step (t0 + 350.0, 3), 3);
    EXPECT_EQ (take.step (t0 + 360.0, 99), -1) << "a second claim within one frame period";
    EXPECT_EQ (take.step (t0 + 450.0, 4), 4);
    EXPECT_EQ (take.step (t0 + 750.0, 7), 7);
    ASSERT_TRUE (waitUntil ([&] { return Access::pendingFrameIndices (*recorder).empty() && Access::freeFrameCount (*recorder) == 3; }));

    // A frame for an index the writer has passed is dropped without a sample.
    const auto late = noisePicture (small.width, small.height, 55);
    recorder->pushFrame (7, late.data());

    take.feedAudioUntil (t0 + 800.0);
    fakeNow.store (t0 + 800.0);
    juce::Thread::sleep (20);
    recorder->stop();
    ASSERT_TRUE (waitForIdle());

    const auto text = recorder->getStatusMessage();
    EXPECT_TRUE (text.startsWith ("Saved timeline.mov (")) << text;
    EXPECT_EQ (text, "Saved timeline.mov (" + juce::File::descriptionOfSizeInBytes (file.getSize()) + ")");
    EXPECT_EQ (recorder->getLastFile(), file);
    EXPECT_EQ (recorder->getBytesWritten(), file.getSize());

    const auto decoded = decode (file, true);
    EXPECT_EQ (decoded.err, "");
    const auto frameBytes = (std::size_t) (small.width * small.height * 4);
    ASSERT_EQ (decoded.video.size(), 8 * frameBytes);

    const int pictureOf[] = { 0, 0, 0, 0, 1, 1, 1, 2 };

    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (Bytes (decoded.video.begin() + (std::ptrdiff_t) ((std::size_t) k * frameBytes), decoded.video.begin() + (std::ptrdiff_t) ((std::size_t) (k + 1) * frameBytes)),
                   take.handedOver[(std::size_t) pictureOf[k]].second) << "sample " << k;

    // The sound is the fed audio, converted sample for sample, from the take's first block.
    const auto expected = take.expectedAudio();
    ASSERT_EQ (decoded.audio.size(), expected.size() * 2);
    EXPECT_EQ (0, std::memcmp (decoded.audio.data(), expected.data(), decoded.audio.size()));
}

TEST_F (VideoRecorderTest, HighRatesAreWrittenAveraged)
{
    const auto file = folder.getChildFile ("high.mov");
    ASSERT_TRUE (recorder->start (file, small));
    TakeDriver take { *recorder, 96000.0, small.width, small.height };
    take.begin();
    take.step (take.startMs + 120.0, 1);
    take.step (take.startMs + 320.0, 2);
    juce::Thread::sleep (20);
    recorder->stop();
    ASSERT_TRUE (waitForIdle());

    const auto probed = probe (file);
    EXPECT_TRUE (probed.errors.isEmpty()) << probed.errors;
    ASSERT_EQ (probed.streams.size(), 2);
    EXPECT_EQ (probed.streams[1]["sample_rate"].toString(), "48000");
    EXPECT_EQ (probed.streams[1]["duration_ts"].toString(), juce::String (take.framesFed / 2));
}

TEST_F (VideoRecorderTest, HeldFramesWhenEveryBufferIsBusy)
{
    // No recorder thread here: the three buffers stay with the writer's queue.
    Access::record (*recorder, small, 8000.0);
    Access::addAudioFrames (*recorder, 8000);
    const auto picture = noisePicture (small.width, small.height, 1);

    for (int i = 0; i < 5; ++i)
    {
        fakeNow.store (fakeNow.load() + 100.0);
        const auto index = recorder->claimFrameIndex();
        ASSERT_GE (index, 0);
        recorder->pushFrame (index, picture.data());
    }

    EXPECT_EQ (Access::pendingFrameIndices (*recorder).size(), 3u);
    EXPECT_EQ (recorder->getHeldFrames(), 2);
    EXPECT_EQ (Access::pendingFramePixels (*recorder, 0), picture);
}

//==============================================================================
// Two instances that start in the same second choose the same name: each must end with a
// complete movie of its own, and the text names the file really written.
TEST_F (VideoRecorderTest, TwoTakesNeverShareAFile)
{
    const auto file = folder.getChildFile ("Driftglow 2025-03-07 21-04-09.mov");
    VideoRecorder other;
    Access::setClock (other, &fakeClock);

    ASSERT_TRUE (recorder->start (file, small));
    ASSERT_TRUE (other.start (file, small));

    TakeDriver a { *recorder, 8000.0, small.width, small.height };
    TakeDriver b { other, 8000.0, small.width, small.height };
    a.begin();
    b.begin();

    for (int i = 1; i <= 6; ++i)
    {
        a.step (a.startMs + 100.0 * i + 1.0, (unsigned) i);
        b.step (b.startMs + 100.0 * i + 1.0, (unsigned) (100 + i));
    }

    juce::Thread::sleep (20);
    recorder->stop();
    other.stop();
    ASSERT_TRUE (waitForIdle());
    ASSERT_TRUE (waitUntil ([&] { return other.getState() == RecorderState::idle; }));

    const auto second = folder.getChildFile ("Driftglow 2025-03-07 21-04-09(2).mov");
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_TRUE (second.existsAsFile());

    const std::set<juce::File> written { recorder->getLastFile(), other.getLastFile() };
    EXPECT_EQ (written, (std::set<juce::File> { file, second }));

    for (auto* r : { recorder.get(), &other })
    {
        const auto last = r->getLastFile();
        EXPECT_EQ (r->getStatusMessage(), "Saved " + last.getFileName() + " ("
                                              + juce::File::descriptionOfSizeInBytes (last.getSize()) + ")");
        const auto decoded = decode (last, true);
        EXPECT_EQ (decoded.err, "");
        EXPECT_EQ (decoded.exitCode, 0);
        // Frames 1 to 6, the first also standing for frame 0.
        EXPECT_EQ (decoded.video.size(), (std::size_t) (7 * small.width * small.height * 4)) << last.getFileName();

        // Each movie holds its own take's first picture.
        const auto& driver = r == recorder.get() ? a : b;
        EXPECT_EQ (Bytes (decoded.video.begin(), decoded.video.begin() + small.width * small.height * 4),
                   driver.handedOver.front().second);
    }

    // A file already at the chosen name (a take of another program, say) is left untouched.
    const auto third = folder.getChildFile ("Driftglow 2025-03-07 21-04-09(3).mov");
    ASSERT_TRUE (third.replaceWithText ("not ours"));
    ASSERT_TRUE (recorder->start (third, small));
    TakeDriver c { *recorder, 8000.0, small.width, small.height };
    c.begin();
    c.step (c.startMs + 150.0, 7);
    juce::Thread::sleep (20);
    recorder->stop();
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (third.loadFileAsString(), "not ours");
    EXPECT_EQ (recorder->getLastFile(), folder.getChildFile ("Driftglow 2025-03-07 21-04-09(4).mov"));
    EXPECT_TRUE (recorder->getStatusMessage().startsWith ("Saved Driftglow 2025-03-07 21-04-09(4).mov ("));
}

//==============================================================================
juce::int64 lowFreeSpace (const juce::File&)     { return 1024 * 1024; }
juce::int64 unknownFreeSpace (const juce::File&) { return -1; }
juce::int64 ampleButNotForThreeSeconds (const juce::File&) { return (juce::int64) 400 * 1024 * 1024; }

TEST_F (VideoRecorderTest, LowFreeSpaceEndsTheTakeAndSaysSo)
{
    const auto file = folder.getChildFile ("low.mov");
    Access::setFreeSpaceReader (*recorder, &lowFreeSpace);
    ASSERT_TRUE (recorder->start (file, small));
    TakeDriver take { *recorder, 8000.0, small.width, small.height };
    take.begin();
    take.step (take.startMs + 150.0, 1);
    ASSERT_TRUE (waitUntil ([&] { return recorder->getBytesWritten() > 0; }));

    take.step (take.startMs + 450.0, 2);
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (recorder->getStatusMessage(), "Stopped, disk nearly full. Saved low.mov ("
                                                 + juce::File::descriptionOfSizeInBytes (file.getSize()) + ")");
    EXPECT_EQ (decode (file, true).err, "");
}

TEST_F (VideoRecorderTest, UnknownFreeSpaceIsNotAFullDisk)
{
    Access::setFreeSpaceReader (*recorder, &unknownFreeSpace);
    ASSERT_TRUE (recorder->start (folder.getChildFile ("unknown.mov"), small));
    TakeDriver take { *recorder, 8000.0, small.width, small.height };
    take.begin();

    for (int i = 1; i <= 12; ++i)
        take.step (take.startMs + 100.0 * i, (unsigned) i);

    juce::Thread::sleep (50);
    EXPECT_EQ (recorder->getState(), RecorderState::recording);
    recorder->stop();
    ASSERT_TRUE (waitForIdle());
    EXPECT_TRUE (recorder->getStatusMessage().startsWith ("Saved unknown.mov")) << recorder->getStatusMessage();

    // The real reader: a folder that exists has a figure, one that does not has none.
    EXPECT_GT (VideoRecorderTestAccess::readFreeSpace (folder), 0);
    EXPECT_EQ (VideoRecorderTestAccess::readFreeSpace (folder.getChildFile ("missing/deeper")), -1);
}

TEST_F (VideoRecorderTest, FastTakesKeepThreeSecondsOfRoom)
{
    // 400 MiB free is more than 300 MiB, but not three seconds of a take writing ~140 MB/s.
    const RecordFormat big { 1024, 1024, 40 };
    Access::setFreeSpaceReader (*recorder, &ampleButNotForThreeSeconds);
    ASSERT_TRUE (recorder->start (folder.getChildFile ("fast.mov"), big));
    TakeDriver take { *recorder, 8000.0, big.width, big.height };
    take.begin();

    for (int i = 1; i <= 20 && recorder->getState() == RecorderState::recording; ++i)
    {
        take.step (take.startMs + 25.0 * i, (unsigned) i);
        waitUntil ([&] { return Access::freeFrameCount (*recorder) == 3; });
    }

    ASSERT_TRUE (waitForIdle());
    EXPECT_TRUE (recorder->getStatusMessage().startsWith ("Stopped, disk nearly full. Saved fast.mov")) << recorder->getStatusMessage();
}

//==============================================================================
// A file-size limit (as a disk that fills up) strikes in the middle of a take: the movie is
// cut back to what fits and still plays, and the text says the disk was full.
TEST_F (VideoRecorderTest, AFileSizeLimitKeepsAPlayableMovie)
{
   #if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a child forked from a threaded program is beyond ThreadSanitizer";
   #endif

    const auto file = folder.getChildFile ("limited.mov");
    const auto report = folder.getChildFile ("report.txt");
    const RecordFormat format { 64, 64, 10 };
    std::vector<Bytes> pictures;

    for (unsigned i = 0; i < 40; ++i)
        pictures.push_back (noisePicture (format.width, format.height, 1000 + i));

    const auto pid = fork();

    if (pid == 0)
    {
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit {};
        getrlimit (RLIMIT_FSIZE, &limit);
        const auto unlimited = limit.rlim_cur;
        limit.rlim_cur = 300000;

        if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
            _exit (3);

        {
            VideoRecorder r;
            Access::setClock (r, &fakeClock);

            if (! r.start (file, format))
                _exit (4);

            TakeDriver take { r, 8000.0, format.width, format.height };
            take.begin();

            for (int i = 1; i <= 40 && r.getState() == RecorderState::recording; ++i)
            {
                take.feedAudioUntil (take.startMs + 100.0 * i);
                fakeNow.store (take.startMs + 100.0 * i);
                const auto index = r.claimFrameIndex();

                if (index >= 0)
                {
                    waitUntil ([&] { return Access::freeFrameCount (r) == 3; });
                    r.pushFrame (index, pictures[(std::size_t) i - 1].data());
                }
            }

            if (! waitUntil ([&] { return r.getState() == RecorderState::idle; }))
                _exit (5);

            // Make room for the report: the limit would refuse it.
            limit.rlim_cur = unlimited;
            setrlimit (RLIMIT_FSIZE, &limit);
            report.replaceWithText (r.getStatusMessage());
        }

        _exit (0);
    }

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_LE (file.getSize(), 300000);
    EXPECT_EQ (report.loadFileAsString(), "Stopped, disk nearly full. Saved limited.mov ("
                                              + juce::File::descriptionOfSizeInBytes (file.getSize()) + ")");

    const auto probed = probe (file);
    EXPECT_TRUE (probed.errors.isEmpty()) << probed.errors;
    const auto decoded = decode (file, true);
    EXPECT_EQ (decoded.exitCode, 0);
    EXPECT_EQ (decoded.err, "");

    // Decoded up to the cut: sample k shows the picture claimed as frame k (the first picture,
    // frame 1, also stands for frame 0).
    const auto frameBytes = (std::size_t) (format.width * format.height * 4);
    const auto samples = decoded.video.size() / frameBytes;
    EXPECT_GT (samples, 5u);
    EXPECT_LT (samples, 40u);

    for (std::size_t k = 0; k < samples; ++k)
        EXPECT_EQ (0, std::memcmp (decoded.video.data() + k * frameBytes, pictures[k == 0 ? 0 : k - 1].data(), frameBytes)) << k;
}

//==============================================================================
// Sound and picture together: the video clock follows the audio received, not the wall clock
// alone. Simulated hosts deliver blocks by their own (drifting) audio clock, in bursts and with
// stalls; the renderer claims at 60 Hz for a 30 fps take.
struct ClockCase
{
    const char* name;
    double drift;          // audio clock speed relative to the wall clock, minus 1
    int blockSize;
    int blocksPerBurst;
    double stallAtS, stallForS;
    double minutes;
};

TEST_F (VideoRecorderTest, PictureFollowsTheSound)
{
    const ClockCase cases[] = {
        { "steady blocks", 0.0, 512, 1, -1.0, 0.0, 1.0 },
        { "bursts of four 4096-frame blocks", 0.0, 4096, 4, -1.0, 0.0, 1.0 },
        { "fast audio clock over 40 minutes", 0.005, 4096, 1, -1.0, 0.0, 40.0 },
        { "slow audio clock over 40 minutes", -0.005, 1024, 2, -1.0, 0.0, 40.0 },
        { "host stalls for two seconds", 0.0, 512, 1, 10.0, 2.0, 0.5 },
    };

    const double rate = 48000.0;
    const int fps = 30;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VideoRecorder r;
        Access::setClock (r, &fakeClock);
        fakeNow.store (5000.0);
        Access::record (r, { 16, 16, fps }, rate);
        const auto start = fakeNow.load();

        // Wall time (in s since the start) at which the audio clock reaches a frame count.
        auto wallAt = [&] (double frames)
        {
            auto t = frames / rate / (1.0 + c.drift);

            if (c.stallAtS >= 0.0 && t > c.stallAtS)
                t += c.stallForS;

            return t;
        };

        const auto burstFrames = (double) c.blockSize * c.blocksPerBurst;
        double delivered = 0.0;
        int maxGap = 0, wallGaps = 0, gaps = 0, lastIndex = -1, lastWallIndex = -1;
        double worstAhead = -1e9, worstBehind = -1e9;

        for (double t = 0.0; t < c.minutes * 60.0; t += 1.0 / 60.0)
        {
            // Bursts are delivered once the audio clock has played the one before.
            while (wallAt (delivered) <= t)
            {
                Access::addAudioFrames (r, (juce::int64) burstFrames);
                delivered += burstFrames;
            }

            fakeNow.store (start + t * 1000.0);
            const auto index = r.claimFrameIndex();

            // What a plain wall clock would claim at the same moments.
            const auto wallIndex = (int) (t * fps);

            if (wallIndex > lastWallIndex)
            {
                wallGaps += wallIndex - lastWallIndex - 1;
                lastWallIndex = wallIndex;
            }

            if (index < 0)
                continue;

            gaps += index - lastIndex - 1;
            maxGap = std::max (maxGap, index - lastIndex - 1);
            lastIndex = index;

            // Where the sound being played stands (audio clock), against the picture.
            auto played = t;

            if (c.stallAtS >= 0.0 && t > c.stallAtS)
                played = t < c.stallAtS + c.stallForS ? c.stallAtS : t - c.stallForS;

            played *= (1.0 + c.drift);
            const auto picture = (double) index / fps;
            worstAhead = std::max (worstAhead, picture - delivered / rate);
            worstBehind = std::max (worstBehind, played - picture);
        }

        // Never ahead of the audio received; behind the sound played by at most about a frame
        // plus one burst of blocks.
        EXPECT_LE (worstAhead, 1.0 / fps + 1e-9);
        EXPECT_LE (worstBehind, 1.0 / fps + burstFrames / rate + 2.0 / 60.0);

        // No more repeats than wall-clock timing gives, except the frames the stall and the
        // clock drift themselves call for.
        const auto allowance = (c.stallAtS >= 0.0 ? 0 : 1) + (int) std::ceil (std::abs (c.drift) * c.minutes * 60.0 * fps) + 1;
        EXPECT_LE (gaps, wallGaps + allowance) << "max gap " << maxGap;
        EXPECT_LE (maxGap, 2);

        Access::setState (r, RecorderState::idle);
    }
}

TEST_F (VideoRecorderTest, ASampleRateChangeEndsTheTake)
{
    const auto file = folder.getChildFile ("rate.mov");
    ASSERT_TRUE (recorder->start (file, small));
    TakeDriver take { *recorder, 8000.0, small.width, small.height };
    take.begin();
    take.step (take.startMs + 150.0, 1);
    take.step (take.startMs + 250.0, 2);
    const auto before = recorder->getRecordedSeconds();

    // The device now runs at another rate: the block is not written, the take ends normally.
    const std::vector<float> block (512, 0.9f);
    recorder->pushAudio (block.data(), nullptr, 512, 16000.0, false, false);
    EXPECT_NE (recorder->getState(), RecorderState::recording);
    EXPECT_EQ (recorder->getRecordedSeconds(), before);
    ASSERT_TRUE (waitForIdle());
    EXPECT_TRUE (recorder->getStatusMessage().startsWith ("Saved rate.mov")) << recorder->getStatusMessage();

    const auto decoded = decode (file, true);
    EXPECT_EQ (decoded.err, "");
    const auto expected = take.expectedAudio();
    ASSERT_EQ (decoded.audio.size(), expected.size() * 2);
    EXPECT_EQ (0, std::memcmp (decoded.audio.data(), expected.data(), decoded.audio.size()));
}

TEST_F (VideoRecorderTest, AFrameClaimedInOneTakeNeverLandsInTheNext)
{
    const auto picture = noisePicture (small.width, small.height, 3);

    // Take one claims frame 5; its read-back is still on the way when the take ends and the
    // next one starts (between two rendered frames).
    Access::record (*recorder, small, 8000.0);
    Access::addAudioFrames (*recorder, 8000);
    fakeNow.store (fakeNow.load() + 550.0);
    ASSERT_EQ (recorder->claimFrameIndex(), 5);

    Access::setState (*recorder, RecorderState::idle);
    Access::record (*recorder, small, 8000.0);
    Access::addAudioFrames (*recorder, 8000);

    recorder->pushFrame (5, picture.data());
    EXPECT_TRUE (Access::pendingFrameIndices (*recorder).empty()) << "the old take's frame reached the new take";

    // The new take's own frames go through from index 0.
    EXPECT_EQ (recorder->claimFrameIndex(), 0);
    recorder->pushFrame (0, picture.data());
    fakeNow.store (fakeNow.load() + 100.0);
    EXPECT_EQ (recorder->claimFrameIndex(), 1);
    recorder->pushFrame (1, picture.data());
    EXPECT_EQ (Access::pendingFrameIndices (*recorder), (std::vector<int> { 0, 1 }));

    // And an index this take never handed out is not taken either.
    recorder->pushFrame (9, picture.data());
    EXPECT_EQ (Access::pendingFrameIndices (*recorder).size(), 2u);
}

TEST_F (VideoRecorderTest, TheTakeEndsBeforeA32BitFieldWouldWrap)
{
    // The limit lowered from 2^32 so that a short take reaches it: here the sound's sample count
    // (at 1000 Hz) and the video's duration in ticks (100 per frame) both near 30000.
    Access::setFieldLimit (*recorder, 30000);
    const auto file = folder.getChildFile ("limit.mov");
    ASSERT_TRUE (recorder->start (file, small));
    TakeDriver take { *recorder, 1000.0, small.width, small.height };
    take.begin();

    for (int i = 1; i <= 600 && recorder->getState() == RecorderState::recording; ++i)
    {
        take.step (take.startMs + 100.0 * i, (unsigned) i);
        waitUntil ([&] { return Access::freeFrameCount (*recorder) == 3; });
    }

    ASSERT_TRUE (waitForIdle());
    EXPECT_TRUE (recorder->getStatusMessage().startsWith ("Saved limit.mov (")) << recorder->getStatusMessage();

    const auto probed = probe (file);
    EXPECT_TRUE (probed.errors.isEmpty()) << probed.errors;
    ASSERT_EQ (probed.streams.size(), 2);
    const auto videoTicks = probed.streams[0]["duration_ts"].toString().getLargeIntValue();
    const auto audioFrames = probed.streams[1]["duration_ts"].toString().getLargeIntValue();
    EXPECT_LT (videoTicks, 30000);
    EXPECT_LT (audioFrames, 30000);
    EXPECT_GT (audioFrames, 20000) << "ended far too early";
}

//==============================================================================
// Whatever way a take ends, the next take on the same recorder is judged by its own file only:
// it records about a second, is saved and plays, picture by picture and sample for sample. This
// is what a user does after a failed or cut-short take (frees space, say, and records again).
// The first picture of each take reaches the recorder as late as the renderer hands it over:
// the recorder thread has looked at the take by then.
juce::int64 realFreeSpace (const juce::File& folder) { return VideoRecorderTestAccess::readFreeSpace (folder); }

TEST_F (VideoRecorderTest, EveryWayATakeEndsLeavesTheNextTakeWhole)
{
    const RecordFormat format { 64, 64, 10 };
    const double rate = 8000.0;
    const std::uint64_t noFieldLimit = 0xffffffffull;

    auto savedText = [] (const juce::File& file)
    {
        return VideoRecorder::savedPrefix + file.getFileName() + " (" + juce::File::descriptionOfSizeInBytes (file.getSize()) + ")";
    };

    // Draws until the take ends by itself (within `ms` of its clock), and gives its text.
    auto textOnceItEnds = [&] (TakeDriver& take, double ms)
    {
        take.redrawUntil (ms);
        EXPECT_NE (recorder->getState(), RecorderState::recording) << "the take did not end by itself";
        recorder->stop();
        EXPECT_TRUE (waitForIdle());
        return recorder->getStatusMessage();
    };

    struct Ending
    {
        const char* name;
        std::uint64_t fieldLimit;   // for both takes of the row
        std::function<void (const juce::File&)> endFirstTake;
    };

    const Ending endings[] = {
        { "saved normally", noFieldLimit, [&] (const juce::File& file)
          {
              ASSERT_TRUE (recorder->start (file, format));
              TakeDriver take { *recorder, rate, format.width, format.height };
              take.begin();
              take.redrawUntil (300.0);
              recorder->stop();
              ASSERT_TRUE (waitForIdle());
              EXPECT_EQ (recorder->getStatusMessage(), savedText (file));
          } },
        { "cancelled while armed", noFieldLimit, [&] (const juce::File& file)
          {
              ASSERT_TRUE (recorder->start (file, format));
              recorder->stop();
              EXPECT_EQ (recorder->getState(), RecorderState::idle);
              EXPECT_EQ (recorder->getStatusMessage(), "");
          } },
        { "free space below the reserve", noFieldLimit, [&] (const juce::File& file)
          {
              Access::setFreeSpaceReader (*recorder, &lowFreeSpace);
              ASSERT_TRUE (recorder->start (file, format));
              TakeDriver take { *recorder, rate, format.width, format.height };
              take.begin();
              const auto text = textOnceItEnds (take, 2000.0);
              EXPECT_EQ (text, VideoRecorder::diskFullPrefix + savedText (file));
              // Space was made before the next take.
              Access::setFreeSpaceReader (*recorder, &realFreeSpace);
          } },
        { "a write failing under a file-size limit", noFieldLimit, [&] (const juce::File& file)
          {
              juce::String text;

              {
                  // Noise pictures fill the writer's buffer within about 1.4 s; its first
                  // write to the file crosses the limit.
                  const FileSizeLimit limit (100000);
                  ASSERT_TRUE (limit.ok);
                  ASSERT_TRUE (recorder->start (file, format));
                  TakeDriver take { *recorder, rate, format.width, format.height };
                  take.begin();
                  text = textOnceItEnds (take, 5000.0);
              }

              EXPECT_LE (file.getSize(), 100000);
              EXPECT_EQ (text, VideoRecorder::diskFullPrefix + savedText (file));
          } },
        { "the 32-bit field limit", 20000, [&] (const juce::File& file)
          {
              // Lowered so that the sound's sample count reaches it after about 1.5 s at 8000 Hz;
              // the next take, a second long, stays below it.
              ASSERT_TRUE (recorder->start (file, format));
              TakeDriver take { *recorder, rate, format.width, format.height };
              take.begin();
              const auto text = textOnceItEnds (take, 5000.0);
              EXPECT_EQ (text, savedText (file));
          } },
        { "the folder cannot be created", noFieldLimit, [&] (const juce::File& file)
          {
              const auto plain = folder.getChildFile ("plain");
              ASSERT_TRUE (plain.replaceWithText ("x"));
              ASSERT_TRUE (recorder->start (plain.getChildFile (file.getFileName()), format));
              TakeDriver take { *recorder, rate, format.width, format.height };
              take.begin();
              EXPECT_EQ (textOnceItEnds (take, 1000.0), VideoRecorder::createFailedPrefix + plain.getFullPathName());
          } },
        { "no frame within 5000 ms", noFieldLimit, [&] (const juce::File& file)
          {
              // The window is hidden: sound arrives, no picture is drawn.
              ASSERT_TRUE (recorder->start (file, format));
              TakeDriver take { *recorder, rate, format.width, format.height };
              take.begin();
              take.feedAudioUntil (take.startMs + 5001.0);
              fakeNow.store (take.startMs + 5001.0);
              ASSERT_TRUE (waitForIdle());
              EXPECT_EQ (recorder->getStatusMessage(), VideoRecorder::noFrameText);
              EXPECT_FALSE (file.exists());
          } },
        { "a sample-rate change", noFieldLimit, [&] (const juce::File& file)
          {
              // The device moves from 16000 Hz to the next take's rate.
              ASSERT_TRUE (recorder->start (file, format));
              TakeDriver take { *recorder, 16000.0, format.width, format.height };
              take.begin();
              take.redrawUntil (300.0);
              const std::vector<float> block (256, 0.5f);
              recorder->pushAudio (block.data(), nullptr, 256, rate, false, false);
              EXPECT_NE (recorder->getState(), RecorderState::recording);
              ASSERT_TRUE (waitForIdle());
              EXPECT_EQ (recorder->getStatusMessage(), savedText (file));
          } },
    };

    auto recordNextTake = [&] (const juce::File& file)
    {
        ASSERT_TRUE (recorder->start (file, format));
        TakeDriver take { *recorder, rate, format.width, format.height };
        take.begin();

        // A pass of the recorder thread over the new take, before any picture exists.
        const auto reads = recorderClockReads.load();
        ASSERT_TRUE (waitUntil ([&] { return recorderClockReads.load() > reads; }));
        EXPECT_EQ (recorder->getBytesWritten(), 0) << "the size of the take before";

        take.redrawUntil (1000.0);
        EXPECT_EQ (recorder->getState(), RecorderState::recording) << "ended early";
        recorder->stop();
        ASSERT_TRUE (waitForIdle());

        EXPECT_EQ (recorder->getStatusMessage(), savedText (file));
        EXPECT_EQ (recorder->getLastFile(), file);
        EXPECT_EQ (recorder->getBytesWritten(), file.getSize());

        const auto decoded = decode (file, true);
        EXPECT_EQ (decoded.exitCode, 0);
        EXPECT_EQ (decoded.err, "");

        // Sample k shows the picture handed over last for index k or before; the claim of the
        // last redraw was never handed over.
        ASSERT_FALSE (take.handedOver.empty());
        const auto frameBytes = (std::size_t) (format.width * format.height * 4);
        const auto frames = take.handedOver.back().first + 1;
        EXPECT_NEAR (frames, format.fps, 1) << "about a second";
        ASSERT_EQ (decoded.video.size(), (std::size_t) frames * frameBytes);

        for (std::size_t k = 0, shown = 0; k < (std::size_t) frames; ++k)
        {
            while (shown + 1 < take.handedOver.size() && (std::size_t) take.handedOver[shown + 1].first <= k)
                ++shown;

            EXPECT_EQ (0, std::memcmp (decoded.video.data() + k * frameBytes, take.handedOver[shown].second.data(), frameBytes))
                << "sample " << k;
        }

        const auto expected = take.expectedAudio();
        ASSERT_EQ (decoded.audio.size(), expected.size() * 2);
        EXPECT_EQ (0, std::memcmp (decoded.audio.data(), expected.data(), decoded.audio.size()));
    };

    int row = 0;

    for (const auto& ending : endings)
    {
        SCOPED_TRACE (ending.name);
        ++row;
        Access::setFieldLimit (*recorder, ending.fieldLimit);
        ending.endFirstTake (folder.getChildFile ("first-" + juce::String (row) + ".mov"));
        ASSERT_TRUE (waitForIdle());
        recordNextTake (folder.getChildFile ("next-" + juce::String (row) + ".mov"));
        ASSERT_TRUE (waitForIdle());
        Access::setFieldLimit (*recorder, noFieldLimit);
    }
}

//==============================================================================
TEST_F (VideoRecorderTest, TheDestructorFinishesASavingTake)
{
    const auto file = folder.getChildFile ("closing.mov");
    ASSERT_TRUE (recorder->start (file, small));
    TakeDriver take { *recorder, 8000.0, small.width, small.height };
    take.begin();

    for (int i = 1; i <= 5; ++i)
        take.step (take.startMs + 100.0 * i, (unsigned) i);

    recorder.reset();

    const auto decoded = decode (file, true);
    EXPECT_EQ (decoded.exitCode, 0);
    EXPECT_EQ (decoded.err, "");
    EXPECT_GE (decoded.video.size(), (std::size_t) (4 * small.width * small.height * 4));
}

TEST_F (VideoRecorderTest, AKilledThreadLeavesItsWriterAlone)
{
   #if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a thread ended by force is beyond the sanitizers' bookkeeping";
   #endif

    const auto file = folder.getChildFile ("killed.mov");

    // In a child process: the thread hangs for good, and is killed by the destructor.
    const auto pid = fork();

    if (pid == 0)
    {
        juce::int64 sizeBefore = 0;

        {
            VideoRecorder r;
            Access::setClock (r, &fakeClock);
            Access::setShutdownLimits (r, 4, 200);

            if (! r.start (file, small))
                _exit (3);

            TakeDriver take { r, 8000.0, small.width, small.height };
            take.begin();
            take.step (take.startMs + 150.0, 1);

            if (! waitUntil ([&] { return r.getBytesWritten() > 0 && Access::freeFrameCount (r) == 3; }))
                _exit (4);

            clockBlocks.store (true);
            juce::Thread::sleep (50);
            sizeBefore = file.getSize();
        }

        // The destructor returned; the file is as the killed thread left it, without tables
        // written on top of a writer in an unknown state.
        _exit (file.getSize() == sizeBefore ? 0 : 5);
    }

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status)) << "the child died of signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0) << "3: no start; 4: no frame written; 5: the writer was finished anyway";
}
} // namespace

namespace
{
//==============================================================================
// All four threads at once on the real clock: an audio thread feeding blocks, a GL thread
// claiming and handing over frames, the message thread starting and stopping takes and
// reading the getters, and the recorder's own thread writing. Run under ThreadSanitizer too.
TEST (VideoRecorderThreads, TakesComeAndGoWhileEveryThreadRuns)
{
    juce::TemporaryFile holder;
    const auto folder = holder.getFile();
    ASSERT_TRUE (folder.createDirectory());

    {
        VideoRecorder recorder;
        std::atomic<bool> running { true };

        std::thread audio ([&]
        {
            std::vector<float> left (256, 0.25f), right (256, -0.25f);

            while (running.load())
            {
                if (recorder.getState() != RecorderState::idle)
                    recorder.pushAudio (left.data(), right.data(), 256, 48000.0, false, false);

                std::this_thread::sleep_for (std::chrono::microseconds (1500));
            }
        });

        std::thread gl ([&]
        {
            const auto picture = noisePicture (32, 16, 9);
            int pending = -1;

            while (running.load())
            {
                // As the renderer does: hand over last frame's claim, then claim anew.
                if (recorder.getState() == RecorderState::recording)
                {
                    if (pending >= 0)
                        recorder.pushFrame (pending, picture.data());

                    pending = recorder.claimFrameIndex();
                    const auto format = recorder.getFormat();
                    EXPECT_EQ (format.width, 32);
                }
                else
                {
                    pending = -1;
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        });

        int saved = 0;

        for (int take = 0; take < 8; ++take)
        {
            ASSERT_TRUE (recorder.start (folder.getChildFile ("take.mov"), { 32, 16, 30 }));
            const auto until = juce::Time::getMillisecondCounterHiRes() + 60.0 + 20.0 * (take % 3);

            while (juce::Time::getMillisecondCounterHiRes() < until)
            {
                recorder.getRecordedSeconds();
                recorder.getBytesWritten();
                recorder.getHeldFrames();
                recorder.getStatusMessage();
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }

            recorder.stop();
            ASSERT_TRUE (waitUntil ([&] { return recorder.getState() == RecorderState::idle; }));
            const auto text = recorder.getStatusMessage();
            EXPECT_TRUE (text.startsWith ("Saved take") || text == VideoRecorder::nothingText) << text;
            saved += text.startsWith ("Saved") ? 1 : 0;
        }

        running = false;
        audio.join();
        gl.join();
        EXPECT_GT (saved, 0);
    }

    EXPECT_GT (folder.getNumberOfChildFiles (juce::File::findFiles, "*.mov"), 0);
    folder.deleteRecursively();
}
} // namespace
