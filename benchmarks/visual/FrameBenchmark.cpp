#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include "core/DriftglowProcessor.h"
#include "core/Parameters.h"
#include "visual/VisualRenderer.h"
#include "visual/VisualView.h"
#include "GLBenchmarkApplication.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace juce::gl;

// Time of the whole frame (renderOpenGL: analysis, effects, scene, accumulate and post passes)
// on whatever OpenGL the display offers (Mesa's llvmpipe under Xvfb), for every scene and mode,
// at a view of 808 x 680 and of 1920 x 1080, with "trails" at 0.5 and the default glow. One
// benchmark iteration is one frame, finished with glFinish; the "median_ms" counter is the
// median frame time.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" visual_frame_benchmark [benchmark options]
//       [--png=<folder>] [--frames=<frames per case>]
//
// --png writes the screen of each case's last frame into the folder, to look at.

// The renderer lets a type of this name reach its GL-thread members.
struct VisualRendererProbe
{
    static void contextCreated (VisualRenderer& r) { r.newOpenGLContextCreated(); }
    static void contextClosing (VisualRenderer& r) { r.openGLContextClosing(); }
};

namespace
{
struct Case
{
    int scene;
    int mode;
    bool allEffects;
    std::string name;
};

std::vector<Case> makeCases()
{
    std::vector<Case> cases;

    for (int mode = 0; mode < imageModeNames.size(); ++mode)
        cases.push_back ({ 0, mode, false, ("Image " + imageModeNames[mode]).toStdString() });

    for (int mode = 0; mode < modelModeNames.size(); ++mode)
        cases.push_back ({ 1, mode, false, ("Model 3D " + modelModeNames[mode]).toStdString() });

    for (int scene = 2; scene < sceneNames.size(); ++scene)
        cases.push_back ({ scene, 0, false, sceneNames[scene].toStdString() });

    // The post pass with every effect's branch taken.
    cases.push_back ({ 0, 0, true, "Image Liquid, all effects" });
    cases.push_back ({ 1, 0, true, "Model 3D Chrome, all effects" });
    return cases;
}

// A steady beat with a bass tone and hiss, fed to the processor's analysis ring as the audio
// callback would.
struct Music
{
    void feed (AudioRing& ring, int samples)
    {
        std::vector<float> block ((size_t) samples);

        for (auto& s : block)
        {
            const auto t = (double) sample++ / 48000.0;
            const auto c = std::fmod (t, 0.5);
            noise = noise * 1664525u + 1013904223u;
            s = (float) (0.8 * std::sin (6.2831853 * 55.0 * t) * std::exp (-8.0 * c)
                         + 0.1 * std::sin (6.2831853 * 660.0 * t)
                         + 0.05 * ((double) (noise >> 8) / 16777216.0 - 0.5));
        }

        ring.write (block.data(), nullptr, samples);
    }

    juce::int64 sample = 0;
    juce::uint32 noise = 1;
};

struct Bench
{
    Bench() : renderer (std::make_unique<VisualRenderer> (processor, view))
    {
        processor.prepareToPlay (48000.0, 800);
        setParameter ("trails", 0.5f);
        setParameter ("fxSync", 1.0f);
    }

    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void use (const Case& c, int width, int height)
    {
        setParameter ("scene", (float) c.scene);
        setParameter (c.scene == 1 ? "modelMode" : "imageMode", (float) c.mode);

        for (const auto& id : fxParamIds)
            setParameter (id, c.allEffects ? 1.0f : 0.0f);

        if (width != screenWidth || height != screenHeight)
        {
            deleteScreen();
            screenWidth = width;
            screenHeight = height;
            glGenTextures (1, &screenTexture);
            glBindTexture (GL_TEXTURE_2D, screenTexture);
            glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glGenFramebuffers (1, &screen);
            glBindFramebuffer (GL_FRAMEBUFFER, screen);
            glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, screenTexture, 0);
        }

        renderer->setViewSize (width, height);
    }

    // One frame as the context would run it, with a sixtieth of a second of new audio.
    double frame()
    {
        music.feed (processor.audioRing, 800);
        const auto start = std::chrono::steady_clock::now();
        glBindFramebuffer (GL_FRAMEBUFFER, screen);
        renderer->renderOpenGL();
        glFinish();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    void writePng (const juce::File& file)
    {
        std::vector<juce::uint8> pixels ((size_t) screenWidth * (size_t) screenHeight * 4);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, screen);
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (0, 0, screenWidth, screenHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

        juce::Image image (juce::Image::RGB, screenWidth, screenHeight, false);

        for (int y = 0; y < screenHeight; ++y)
            for (int x = 0; x < screenWidth; ++x)
            {
                const auto* p = pixels.data() + ((size_t) (screenHeight - 1 - y) * (size_t) screenWidth + (size_t) x) * 4;
                image.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2]));
            }

        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    void deleteScreen()
    {
        if (screen != 0)
            glDeleteFramebuffers (1, &screen);

        if (screenTexture != 0)
            glDeleteTextures (1, &screenTexture);

        screen = screenTexture = 0;
    }

    DriftglowProcessor processor;
    VisualView view;
    std::unique_ptr<VisualRenderer> renderer;
    Music music;
    GLuint screen = 0, screenTexture = 0;
    int screenWidth = 0, screenHeight = 0;
};

void registerBenchmarks (Bench& bench, int frames, const juce::File& pngFolder)
{
    for (const auto& [width, height] : { std::pair { 808, 680 }, std::pair { 1920, 1080 } })
    {
        for (const auto& c : makeCases())
        {
            const auto name = std::to_string (width) + "x" + std::to_string (height) + "/" + c.name;

            benchmark::RegisterBenchmark (name.c_str(), [&bench, c, width = width, height = height, pngFolder, name] (benchmark::State& state)
            {
                bench.use (c, width, height);

                // Builds the programs and fills the trail before timing.
                for (int i = 0; i < 5; ++i)
                    bench.frame();

                std::vector<double> times;

                for (auto _ : state)
                {
                    const auto ms = bench.frame();
                    state.SetIterationTime (ms * 0.001);
                    times.push_back (ms);
                }

                std::sort (times.begin(), times.end());
                state.counters["median_ms"] = times[times.size() / 2];

                if (pngFolder != juce::File())
                    bench.writePng (pngFolder.getChildFile (juce::String (name).replaceCharacters ("/ ,", "_--") + ".png"));
            })
                ->Iterations (frames)->UseManualTime()->Unit (benchmark::kMillisecond);
        }
    }
}

class BenchmarkApplication : public GLBenchmarkApplication
{
public:
    const juce::String getApplicationName() override { return "visual_frame_benchmark"; }

protected:
    bool takeOption (const juce::String& arg) override
    {
        if (arg.startsWith ("--png="))
            pngFolder = fileOption (arg);
        else if (arg.startsWith ("--frames="))
            frames = juce::jmax (1, arg.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        else
            return false;

        return true;
    }

    void prepare() override
    {
        if (pngFolder != juce::File())
            pngFolder.createDirectory();

        bench = std::make_unique<Bench>();
    }

    void runOnGLThread() override
    {
        VisualRendererProbe::contextCreated (*bench->renderer);
        registerBenchmarks (*bench, frames, pngFolder);
        benchmark::RunSpecifiedBenchmarks();
        bench->deleteScreen();
        VisualRendererProbe::contextClosing (*bench->renderer);
    }

    juce::String finish() override
    {
        const auto error = bench->renderer->getErrorText();
        bench.reset();
        return error;
    }

private:
    juce::File pngFolder;
    int frames = 60;
    std::unique_ptr<Bench> bench;
};

} // namespace

// The program shares the plug-in's module configuration, in which START_JUCE_APPLICATION is
// reserved for the standalone wrapper; these are the two halves it would expand to.
JUCE_CREATE_APPLICATION_DEFINE (BenchmarkApplication)
JUCE_MAIN_FUNCTION_DEFINITION
