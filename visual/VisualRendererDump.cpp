#include "visual/VisualRenderer.h"

#include "core/DriftglowProcessor.h"
#include "visual/DumpJobs.h"

using namespace juce::gl;

// Dump and screenshot modes: the settings from the environment, the fixed look, the test
// signal, the stills, "done.txt" and the quit at the end, and the one screenshot of a take.

namespace
{
juce::String readEnvironment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// A path from the environment, relative ones taken from the working folder.
juce::File fileFromEnvironment (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// juce::Image::rescaled with medium quality, but drawn onto a cleared image: for an image
// without alpha it draws onto uninitialised pixels, and the edge column and row that the
// scaled picture covers only by a hair would then take a trace of whatever memory held, so
// two dumps of the same frames would not give the same bytes.
juce::Image rescaledOntoBlack (const juce::Image& image, int newWidth, int newHeight)
{
    juce::Image scaled (image.getFormat(), newWidth, newHeight, true, juce::SoftwareImageType());
    juce::Graphics g (scaled);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) newWidth / (float) image.getWidth(),
                                                                 (float) newHeight / (float) image.getHeight()), false);
    return scaled;
}

// Seconds for a message: "60" for 60000 ms, "0.25" for 250 ms.
juce::String secondsText (double ms)
{
    return juce::String (ms / 1000.0, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}
} // namespace

// Ends the standalone application as a quit request from the system would (it saves its
// settings first). In the plug-in there is no application object and nothing happens.
void VisualRenderer::quitApplication (int exitStatus)
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
    {
        if (exitStatus != 0)
            app->setApplicationReturnValue (exitStatus);

        app->systemRequestedQuit();
    }
}

void VisualRenderer::readDumpSettings()
{
    if (const auto folder = readEnvironment ("DRIFTGLOW_DUMP"); folder.isNotEmpty())
    {
        dumpFolder = fileFromEnvironment (folder);
        dumpMode = dumpFolder.isDirectory();
    }

    dumpJobs = makeDumpJobs (readEnvironment ("DRIFTGLOW_DUMP_ONLY"));

    const auto model = readEnvironment ("DRIFTGLOW_DUMP_MODEL");
    const auto picture = readEnvironment ("DRIFTGLOW_DUMP_IMAGE");

    if (dumpMode)
    {
        if (model.isNotEmpty())
        {
            dumpModelFile = fileFromEnvironment (model);
            processor.loadModel (dumpModelFile);
        }

        if (picture.isNotEmpty())
            processor.loadImage (fileFromEnvironment (picture));

        // The first job starts only once the model is in (or the wait has run out).
        if (! dumpJobs.empty())
            holdDumpWhileModelLoads();
    }

    if (const auto shot = readEnvironment ("DRIFTGLOW_SHOT"); shot.isNotEmpty())
        shotFile = fileFromEnvironment (shot);
}

void VisualRenderer::applyCurrentDumpLook (FrameParams& frame, float& speed, float& sensitivity, float& smoothing) const
{
    if (! hasCurrentDumpJob())
        return;

    applyFixedLook (dumpJobs[(size_t) dumpJobIndex], frame);
    speed = dumpSpeed;
    sensitivity = dumpSensitivity;
    smoothing = dumpSmoothing;
}

void VisualRenderer::writeTestSignal (float dt)
{
    DumpTestSignal::append (testRing, testTime, testNoiseState, dt);
}

void VisualRenderer::stepDump (int width, int height, GLuint framebuffer)
{
    if (! hasCurrentDumpJob())
        return;

    if (dumpHolding)
    {
        endHeldDumpFrame();
        return;
    }

    if (++dumpFrameCount < dumpFramesPerJob)
        return;

    dumpFrameCount = 0;
    saveDumpStill (width, height, framebuffer);

    if (++dumpJobIndex < (int) dumpJobs.size())
    {
        holdDumpWhileModelLoads();
        return;
    }

    finishDump();
}

void VisualRenderer::saveDumpStill (int width, int height, GLuint framebuffer)
{
    const auto name = dumpJobFileName (dumpJobIndex, dumpJobs[(size_t) dumpJobIndex]);
    const auto file = dumpFolder.getChildFile (name);

    if (! saveFramebufferPng (file, width, height, framebuffer))
        dumpProblems.add ("Could not write " + file.getFullPathName());
}

void VisualRenderer::holdDumpWhileModelLoads()
{
    if (dumpWaitOver || ! processor.isModelLoadPending())
        return;

    // Frames until the load ends draw but must not move the dump on: the clocks are put back
    // after each of them, and the test signal and the analysis stand still, so the stills do
    // not depend on how long the load took.
    dumpHolding = true;
    heldClocks = { animationTime, sceneAge, spinAngle, beatPosition, lastScene, lastMode };

    if (dumpWaitStartMs < 0.0)
        dumpWaitStartMs = juce::Time::getMillisecondCounterHiRes();
}

void VisualRenderer::endHeldDumpFrame()
{
    animationTime = heldClocks.animationTime;
    sceneAge = heldClocks.sceneAge;
    spinAngle = heldClocks.spinAngle;
    beatPosition = heldClocks.beatPosition;
    lastScene = heldClocks.lastScene;
    lastMode = heldClocks.lastMode;

    if (! processor.isModelLoadPending())
    {
        dumpHolding = false;
        return;
    }

    if (juce::Time::getMillisecondCounterHiRes() - dumpWaitStartMs >= dumpModelWaitCapMs)
    {
        dumpHolding = false;
        dumpWaitOver = true;
        dumpProblems.add ("Model not loaded within " + secondsText (dumpModelWaitCapMs) + " s: "
                          + dumpModelFile.getFullPathName());
    }
}

void VisualRenderer::finishDump()
{
    dumpMode = false;

    const auto doneFile = dumpFolder.getChildFile ("done.txt");
    const auto text = makeDumpDoneText (fps, getErrorText(), dumpProblems);
    bool written = doneFile.replaceWithText (text, false, false, "\r\n");

    // replaceWithText does not report a failed write into its temporary file: read it back.
    const auto unifyLineEnds = [] (const juce::String& s) { return s.replace ("\r\n", "\n"); };
    written = written && unifyLineEnds (doneFile.loadFileAsString()) == unifyLineEnds (text);

    const int exitStatus = written && dumpProblems.isEmpty() ? 0 : 1;
    juce::MessageManager::callAsync ([quit = dumpQuit, exitStatus] { quit (exitStatus); });
}

bool VisualRenderer::saveFramebufferPng (const juce::File& file, int width, int height, GLuint framebuffer)
{
    if (width <= 0 || height <= 0)
        return false;

    std::vector<juce::uint8> pixels ((size_t) width * (size_t) height * 4, 0);

    GLint packAlignment = 4;
    glGetIntegerv (GL_PACK_ALIGNMENT, &packAlignment);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei (GL_PACK_ALIGNMENT, packAlignment);

    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());

    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        // GL's rows start at the bottom; the image's at the top. Alpha is dropped.
        for (int y = 0; y < height; ++y)
        {
            const auto* row = pixels.data() + (size_t) (height - 1 - y) * (size_t) width * 4;

            for (int x = 0; x < width; ++x)
                data.setPixelColour (x, y, juce::Colour (row[4 * x], row[4 * x + 1], row[4 * x + 2]));
        }
    }

    const auto size = DumpStillSize::forFrame (width, height);

    if (size.width != width || size.height != height)
        image = rescaledOntoBlack (image, size.width, size.height);

    // Encoded first, so the file is only opened (never through a link, never unless it is a
    // regular file) for one write of the whole still.
    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return false;

    return writeDumpFile (file, png.getData(), png.getDataSize(), DumpWrite::replace);
}

void VisualRenderer::stepScreenshot (int width, int height, GLuint framebuffer, RecorderState state)
{
    if (shotFile == juce::File() || state != RecorderState::recording)
        return;

    if (processor.recorder.getRecordedSeconds() <= 2.0)
        return;

    saveFramebufferPng (shotFile, width, height, framebuffer);
    shotFile = juce::File();   // one shot per renderer, written or not
}
