#include "GLTestHarness.h"
#include "recorder/VideoRecorderTestAccess.h"

#include <atomic>

using namespace juce::gl;

// Programs that fail to build, in the whole frame: the pass of the broken program is left out,
// and the other passes go on. While a take records, the recorder is held in place (no thread,
// no file), so the frames handed over wait in its queue.

namespace
{
using Access = VideoRecorderTestAccess;

const juce::String brokenBody = "\nout vec4 fragColor;\nvoid main() { fragColor = vec4 (1.0) }\n";

std::atomic<double> takeNow { 10000.0 };
double takeClock() { return takeNow.load(); }

constexpr Rgba sceneColour { 0.5f, 0.25f, 0.125f, 1.0f };

bool isOpaqueBlack (const std::vector<float>& screen)
{
    for (size_t i = 0; i < screen.size(); i += 4)
        if (! (screen[i] == 0.0f && screen[i + 1] == 0.0f && screen[i + 2] == 0.0f && screen[i + 3] == 1.0f))
            return false;

    return true;
}

void expectColour (Rgba actual, Rgba expected, float tolerance, const char* what)
{
    EXPECT_NEAR (actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR (actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR (actual.b, expected.b, tolerance) << what;
    EXPECT_NEAR (actual.a, expected.a, tolerance) << what;
}
} // namespace

class ProgramFailureTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        Access::setClock (processor.recorder, &takeClock);
        setScene (ShaderProgram::tunnel, 0, sceneColour);
    }

    void TearDown() override
    {
        Access::setState (processor.recorder, RecorderState::idle);
        FrameTest::TearDown();
    }

    void breakProgram (ShaderProgram id)
    {
        probe.sources (id).fragment = getShaderPrelude() + brokenBody;
    }

    // One frame after the take's clock has moved on by `ms`, with the audio keeping up, over a
    // screen painted red first (so that black is the frame's own).
    void renderAfter (double ms)
    {
        takeNow.store (takeNow.load() + ms);
        Access::addAudioFrames (processor.recorder, (juce::int64) (ms * 48.0) + 1);
        onGL ([this] { host->bind(); glClearColor (1, 0, 0, 1); glClear (GL_COLOR_BUFFER_BIT); });
        renderFrames();
    }

    Rgba sceneCentre()
    {
        Rgba centre {};
        onGL ([&]
        {
            const auto& target = probe.sceneTarget();
            centre = pixelAt (readTextureFloat (target.texture, 0), target.width, target.width / 2, target.height / 2);
        });
        return centre;
    }

    Rgba trailCentre()
    {
        return pixelAt (readTrail(), probe.sceneTarget().width, probe.sceneTarget().width / 2, probe.sceneTarget().height / 2);
    }
};

//==============================================================================
// A broken "post": the screen is opaque black, letterbox and all, and a take captures nothing
// (no frame is claimed, none handed over); the scene and the trail are drawn all the same.
TEST_F (ProgramFailureTest, BrokenPostLeavesTheScreenOpaqueBlackAndCapturesNothing)
{
    breakProgram (ShaderProgram::post);
    setView (120, 64);
    Access::record (processor.recorder, { 96, 64, 30 });

    for (int frame = 0; frame < 3; ++frame)
    {
        renderAfter (40.0);
        SCOPED_TRACE ("frame " + std::to_string (frame));
        EXPECT_TRUE (isOpaqueBlack (readScreen()));
        EXPECT_EQ (probe.pendingFrameIndex(), -1);
        EXPECT_TRUE (Access::pendingFrameIndices (processor.recorder).empty());
        expectColour (sceneCentre(), sceneColour, 1.0e-3f, "the scene pass goes on");
        expectColour (trailCentre(), { sceneColour.r, sceneColour.g, sceneColour.b, 0.0f }, 1.0e-3f, "the trail pass goes on");
    }

    EXPECT_TRUE (renderer->getErrorText().startsWith ("Shader 'post' failed: ")) << renderer->getErrorText();
    EXPECT_EQ (probe.sceneTarget().width, 96) << "the frames drew at the take's size";

    // No frame was claimed: the take's newest due frame is still there to claim.
    EXPECT_EQ (processor.recorder.claimFrameIndex(), 3);
}

// The post program gone while a read-back waits (the state a failed build leaves its slot in):
// the waiting frame is dropped, not handed over, and no new one is claimed.
TEST_F (ProgramFailureTest, PostProgramGoneMidTakeDropsTheWaitingReadBack)
{
    setView (96, 64);
    Access::record (processor.recorder, { 96, 64, 30 });

    renderAfter (40.0);   // claims frame 1
    renderAfter (35.0);   // hands frame 1 over, claims frame 2
    ASSERT_EQ (Access::pendingFrameIndices (processor.recorder), (std::vector<int> { 1 }));
    ASSERT_EQ (probe.pendingFrameIndex(), 2);
    ASSERT_FALSE (isOpaqueBlack (readScreen()));

    onGL ([this]
    {
        auto& slot = probe.slot (ShaderProgram::post);
        ASSERT_TRUE (slot.tried);
        glDeleteProgram (slot.program);
        slot.program = 0;
    });

    for (int frame = 0; frame < 2; ++frame)
    {
        renderAfter (35.0);
        SCOPED_TRACE ("frame " + std::to_string (frame));
        EXPECT_TRUE (isOpaqueBlack (readScreen()));
        EXPECT_EQ (probe.pendingFrameIndex(), -1);
        EXPECT_EQ (Access::pendingFrameIndices (processor.recorder), (std::vector<int> { 1 }));
        expectColour (sceneCentre(), sceneColour, 1.0e-3f, "the scene pass goes on");
    }
}

// A broken "accumulate": each trail target keeps what it held, so the frame shows whatever its
// new trail held from two frames before; the scene pass goes on, and so does the post pass,
// which shows that trail.
TEST_F (ProgramFailureTest, BrokenAccumulateLeavesEachTrailWithWhatItHeldTwoFramesBefore)
{
    breakProgram (ShaderProgram::accumulate);
    setView (32, 32);
    renderFrames();
    EXPECT_TRUE (renderer->getErrorText().startsWith ("Shader 'accumulate' failed: ")) << renderer->getErrorText();

    // What the two trail targets hold from now on; nothing clears them while the scene stays.
    const Rgba held[2] { { 0.5f, 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.625f, 0.0f } };

    onGL ([&]
    {
        for (int i = 0; i < 2; ++i)
        {
            glBindFramebuffer (GL_FRAMEBUFFER, probe.trailTarget (i).framebuffer);
            glClearColor (held[i].r, held[i].g, held[i].b, held[i].a);
            glClear (GL_COLOR_BUFFER_BIT);
        }

        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });

    const Rgba scenes[] { { 0.25f, 0.5f, 0.125f, 1.0f }, { 0.125f, 0.25f, 0.5f, 1.0f }, { 0.5f, 0.5f, 0.5f, 1.0f }, sceneColour };
    constexpr float dither = 0.5f / 255.0f;

    for (int frame = 0; frame < 4; ++frame)
    {
        SCOPED_TRACE ("frame " + std::to_string (frame));
        setScene (ShaderProgram::tunnel, 0, scenes[frame]);
        const auto newTrail = 1 - probe.trailIndex();
        renderFrames();

        ASSERT_EQ (probe.trailIndex(), newTrail);
        expectColour (trailCentre(), held[newTrail], 0.0f, "the new trail is left as it was");
        expectColour (screenCentre(), { held[newTrail].r, held[newTrail].g, held[newTrail].b, 1.0f }, dither + 1.0e-6f,
                      "the screen shows it");
        expectColour (sceneCentre(), scenes[frame], 1.0e-3f, "the scene pass goes on");
    }
}
