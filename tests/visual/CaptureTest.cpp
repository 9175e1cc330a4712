#include "GLTestHarness.h"
#include "recorder/VideoRecorderTestAccess.h"

#include <atomic>

using namespace juce::gl;

// Frame capture on Mesa: the renderer's frames while the recorder records, with the recorder
// held in place (no thread, no file) so that the frames handed over wait in its queue.

namespace
{
using Access = VideoRecorderTestAccess;

std::atomic<double> captureNow { 10000.0 };
double captureClock() { return captureNow.load(); }
} // namespace

class CaptureTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        renderer->setViewSize (96, 64);
        onGL ([this] { host = std::make_unique<FloatTarget> (96, 64); });
        Access::setClock (processor.recorder, &captureClock);
        setParameter ("scene", 1.0f);   // "Model 3D": the built-in knot, no backdrop while recording
        setParameter ("glow", 0.0f);
    }

    void TearDown() override
    {
        Access::setState (processor.recorder, RecorderState::idle);
        onGL ([this] { host.reset(); });
        RendererTest::TearDown();
    }

    void setParameter (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // One frame after the clock has moved on by `ms`, with the audio keeping up.
    void renderAfter (double ms)
    {
        captureNow.store (captureNow.load() + ms);
        Access::addAudioFrames (processor.recorder, (juce::int64) (ms * 48.0) + 1);

        onGL ([&]
        {
            glBindFramebuffer (GL_FRAMEBUFFER, host->framebuffer);
            renderer->renderOpenGL();
        });
    }

    std::unique_ptr<FloatTarget> host;
};

TEST_F (CaptureTest, FramesArriveOneFrameLateAsArgbTopRowFirst)
{
    const RecordFormat format { 160, 90, 30 };
    Access::record (processor.recorder, format, 48000.0);

    // Frame 1 claims index 1 and starts its read-back; nothing is handed over yet.
    renderAfter (40.0);
    EXPECT_TRUE (Access::pendingFrameIndices (processor.recorder).empty());

    // Frame 2 hands it over before claiming its own (index 2).
    renderAfter (35.0);
    ASSERT_EQ (Access::pendingFrameIndices (processor.recorder), (std::vector<int> { 1 }));

    // No new index due: the frame hands over index 2 and claims nothing.
    renderAfter (5.0);
    ASSERT_EQ (Access::pendingFrameIndices (processor.recorder), (std::vector<int> { 1, 2 }));

    const auto pixels = Access::pendingFramePixels (processor.recorder, 1);
    ASSERT_EQ (pixels.size(), (std::size_t) (format.width * format.height * 4));

    // Around the model nothing is drawn: four zero bytes at every corner (the first four bytes
    // are the top-left pixel). On the model, opaque pixels with straight colour.
    auto at = [&] (int x, int y) { return pixels.data() + ((std::size_t) y * (std::size_t) format.width + (std::size_t) x) * 4; };

    for (const auto& corner : { std::pair { 0, 0 }, std::pair { format.width - 1, 0 }, std::pair { 0, format.height - 1 },
                                std::pair { format.width - 1, format.height - 1 } })
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (at (corner.first, corner.second)[i], 0) << corner.first << ", " << corner.second;

    int opaque = 0, invisibleButColoured = 0;

    for (int y = 0; y < format.height; ++y)
    {
        for (int x = 0; x < format.width; ++x)
        {
            const auto* p = at (x, y);
            opaque += p[0] == 255 ? 1 : 0;
            invisibleButColoured += p[0] == 0 && (p[1] | p[2] | p[3]) != 0 ? 1 : 0;
        }
    }

    EXPECT_GT (opaque, 100) << "the model is missing from the video frame";
    EXPECT_EQ (invisibleButColoured, 0);

    // The model sits in the middle of the picture.
    auto rowAlpha = [&] (int y)
    {
        int sum = 0;

        for (int x = 0; x < format.width; ++x)
            sum += at (x, y)[0];

        return sum;
    };

    EXPECT_GT (rowAlpha (format.height / 2), 0);
}

TEST_F (CaptureTest, TheFrameClaimedLastBeforeAStopIsDropped)
{
    const RecordFormat format { 64, 36, 30 };
    Access::record (processor.recorder, format, 48000.0);

    renderAfter (40.0);    // claims 1
    renderAfter (35.0);    // hands over 1, claims 2
    ASSERT_EQ (Access::pendingFrameIndices (processor.recorder), (std::vector<int> { 1 }));

    // Stop pressed: the next frame starts outside recording and drops the waiting read-back.
    processor.recorder.stop();
    EXPECT_EQ (processor.recorder.getState(), RecorderState::saving);
    renderAfter (40.0);
    EXPECT_EQ (Access::pendingFrameIndices (processor.recorder), (std::vector<int> { 1 }));

    // Rendering faster than the take's rate: only the newest due index is claimed, and the gap
    // is the recorder's to fill; a frame with nothing new due claims nothing.
    Access::record (processor.recorder, { 64, 36, 60 }, 48000.0);
    renderAfter (5.0);      // index 0
    renderAfter (40.0);     // hands over 0, claims 2 (index 1 skipped)
    renderAfter (1.0);      // hands over 2
    EXPECT_EQ (Access::pendingFrameIndices (processor.recorder), (std::vector<int> { 0, 2 }));
}
