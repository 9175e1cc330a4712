#include "GLTestHarness.h"

#include "ScratchFolderTest.h"
#include "core/PictureDecoding.h"

#include <cstdlib>

// The screenshot mode: with "DRIFTGLOW_SHOT" set, a renderer drawing in its window writes one
// PNG of its view once a take has recorded more than two seconds of audio, and no more.
using ScreenshotTest = ScratchFolderTest;

namespace
{
// Sets an environment variable for as long as it lives (the renderer reads it when built).
struct ScopedEnvironment
{
    ScopedEnvironment (const char* n, const juce::String& value) : name (n)
    {
        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment() { ::unsetenv (name); }

    const char* name;
};

// Audio as the audio thread hands it over: blocks of 480 frames at 48 kHz.
void feedAudio (VideoRecorder& recorder, double seconds)
{
    std::vector<float> block (480, 0.1f);

    for (int i = 0; i < juce::roundToInt (seconds * 100.0); ++i)
        recorder.pushAudio (block.data(), block.data(), 480, 48000.0, false, false);
}
} // namespace

TEST_F (ScreenshotTest, OneShotOnceATakeHasRecordedTwoSeconds)
{
    const auto shot = folder.getChildFile ("shot.png");
    std::unique_ptr<LiveRenderer> live;

    {
        const ScopedEnvironment environment ("DRIFTGLOW_SHOT", shot.getFullPathName());
        live = std::make_unique<LiveRenderer> (160, 96);
    }

    auto& recorder = live->processor.recorder;

    // Drawing without a take: no shot.
    pumpMessagesUntil ([] { return false; }, 400);
    EXPECT_FALSE (shot.exists());

    ASSERT_TRUE (recorder.start (folder.getChildFile ("take.mov"), { 64, 48, 30 }));
    feedAudio (recorder, 1.5);
    ASSERT_EQ (recorder.getState(), RecorderState::recording);

    // 1.5 s recorded: frames go on, no shot.
    pumpMessagesUntil ([] { return false; }, 600);
    EXPECT_FALSE (shot.exists()) << "shot before two seconds of recorded audio";

    feedAudio (recorder, 0.6);
    EXPECT_GT (recorder.getRecordedSeconds(), 2.0);
    // The file appears when the GL thread opens it; it is whole once it decodes.
    juce::Image image;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return (image = decodePictureFile (shot)).isValid(); }, 10000));

    // The view as drawn, at its size (below 720 wide, so not scaled).
    EXPECT_EQ (image.getWidth(), 160);
    EXPECT_EQ (image.getHeight(), 96);

    // One shot per renderer: drawing on with the take still running writes no other.
    ASSERT_TRUE (shot.deleteFile());
    feedAudio (recorder, 0.5);
    pumpMessagesUntil ([] { return false; }, 600);
    EXPECT_FALSE (shot.exists()) << "a second shot";

    recorder.stop();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return recorder.getState() == RecorderState::idle; }, 20000));
    live.reset();
}
