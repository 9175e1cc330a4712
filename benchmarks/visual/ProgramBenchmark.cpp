/*
 * Times single scene passes of the renderer's programs through GLBenchmarkApplication's sequence
 * of calls. On the message thread, takeOption records the options and prepare loads any picture
 * and builds a Bench. On the GL thread, runOnGLThread calls setUp, optionally writeStills, then
 * registers and runs the cases and calls tearDown. Back on the message thread, finish reads the
 * renderer's error text and destroys the Bench. Bench holds one FrameParams template that every
 * draw copies and changes, so each case starts from the same audio, clocks and settings. The
 * renderer's internals are reached through VisualRendererProbe.
 */
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include "core/DriftglowProcessor.h"
#include "models/BuiltInKnot.h"
#include "models/MeshData.h"
#include "visual/RenderTarget.h"
#include "visual/VisualRenderer.h"
#include "visual/VisualView.h"
#include "GLBenchmarkApplication.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace juce::gl;

// Time per frame of the picture, scene and model programs at 808 x 680 on whatever OpenGL the
// display offers (Mesa's llvmpipe under Xvfb): the twelve image modes, the six scenes and the
// six model modes with the built-in knot and with a 700000-triangle mesh. Each timed frame is
// the scene pass alone, finished with glFinish.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" visual_program_benchmark [benchmark options]
//       [--png=<folder>] [--picture=<image file>] [--fit]
//
// --png writes one still per program and mode (colour clamped to 0..1, no trail or post pass)
// into the folder, to look at; --picture uses that picture instead of the placeholder; --fit
// places it with "Fit" instead of "Fill".

// The renderer lets a type of this name reach its GL-thread members.
struct VisualRendererProbe
{
    // Forwards to the renderer's context calls and private state; the two clocks come back by
    // reference so Bench can set them and step them directly.
    static void contextCreated (VisualRenderer& r) { r.newOpenGLContextCreated(); }
    static void contextClosing (VisualRenderer& r) { r.openGLContextClosing(); }
    static GLuint audioTexture (VisualRenderer& r) { return r.audioTexture; }
    static GLuint imageTexture (VisualRenderer& r) { return r.imageTexture; }
    static float imageAspect (VisualRenderer& r) { return r.imageAspect; }
    static float& animationTime (VisualRenderer& r) { return r.animationTime; }
    static float& sceneAge (VisualRenderer& r) { return r.sceneAge; }
};

namespace
{
// Used for both targets, for every viewport and for the read-back in writePng.
constexpr int frameWidth = 808, frameHeight = 680;

// Indexed by mode number; the loops elsewhere stop at 6 and 12, which must stay equal to these
// tables' lengths.
const char* const modelModeNames[] { "Chrome", "Shatter", "Dust", "Hologram", "Wire", "Iridescent" };

const char* const imageModeNames[] { "Liquid", "Ripple", "Swirl", "Kaleido", "Tunnel", "Flyover",
                                     "Relief", "Glitch", "Mosaic", "Echo", "Wave", "Prism" };

struct SceneProgram
{
    ShaderProgram id;
    const char* name;
};

// Each entry is drawn as a screen-space program with mode 0 and supplies the name for its still
// and its benchmark.
const SceneProgram scenePrograms[] {
    { ShaderProgram::tunnel, "Neon Tunnel" }, { ShaderProgram::ink, "Ink Flow" },
    { ShaderProgram::kaleido, "Kaleido Bloom" }, { ShaderProgram::metal, "Liquid Metal" },
    { ShaderProgram::fractal, "Fractal Dive" }, { ShaderProgram::spectrum, "Spectrum" },
    { ShaderProgram::modelBackground, "model-background" }
};

// A torus of 1000 x 350 quads: 700000 triangles, the most a model keeps.
std::shared_ptr<MeshData> makeLargeMesh()
{
    // Each of the 1000 x 350 quads becomes two triangles: 350000 quads x 2 = 700000. The reserve
    // allows six entries per quad.
    constexpr int around = 1000, sides = 350;
    RawMesh raw;
    raw.positions.reserve ((size_t) around * sides * 6);
    raw.normals.reserve ((size_t) around * sides * 6);

    // Maps grid indices to a torus with radius 1 around and 0.35 across; for example, (0, 0) gives
    // u = v = 0, r = 1.35 and the point (1.35, 0, 0).
    const auto vertex = [] (int a, int s)
    {
        const float u = (float) a / around * 6.2831855f, v = (float) s / sides * 6.2831855f;
        const float r = 1.0f + 0.35f * std::cos (v);
        return Float3 { r * std::cos (u), r * std::sin (u), 0.35f * std::sin (v) };
    };

    for (int a = 0; a < around; ++a)
        for (int s = 0; s < sides; ++s)
        {
            // On the last row and column, a + 1 or s + 1 reaches around or sides, so the angle
            // becomes 2π and the quad joins back to index 0.
            const auto p00 = vertex (a, s), p10 = vertex (a + 1, s), p11 = vertex (a + 1, s + 1), p01 = vertex (a, s + 1);
            raw.addTriangle (p00, p10, p11);
            raw.addTriangle (p00, p11, p01);
        }

    return finishMesh (raw, "torus-700k");
}

// Everything the GL thread works with: the renderer's GPU side on this program's context, a
// scene target of the real format, a second target for "Liquid"'s previous frame.
struct Bench
{
    // The processor and view are declared before the renderer, so they are built first and can be
    // handed to it.
    Bench()
        : renderer (std::make_unique<VisualRenderer> (processor, view))
    {
    }

    // This must run on the GL thread with the context current: contextCreated comes first so that
    // the targets, image upload and audio texture have the renderer's GL objects. If no valid
    // picture was loaded, the processor's own image is used.
    void setUp (const juce::Image& picture)
    {
        VisualRendererProbe::contextCreated (*renderer);
        createRenderTarget (scene, frameWidth, frameHeight, true);
        createRenderTarget (previous, frameWidth, frameHeight, true);
        renderer->uploadImage (picture.isValid() ? picture : processor.getImage());
        large = makeLargeMesh();
        setAudio();
    }

    // The targets are deleted while the context is still open, and only then does the renderer
    // release its objects.
    void tearDown()
    {
        deleteRenderTarget (scene);
        deleteRenderTarget (previous);
        VisualRendererProbe::contextClosing (*renderer);
    }

    // A steady, moderately loud moment of music.
    void setAudio()
    {
        // Two rows of 512: row 0 falls off like a spectrum and row 1 swings like a waveform. With
        // 4-byte floats, each row is 2048 bytes, which suits the alignment of 4.
        std::vector<float> texels (1024);

        for (int i = 0; i < 512; ++i)
        {
            texels[(size_t) i] = 0.15f + 0.75f * std::exp (-(float) i / 140.0f) + 0.1f * std::sin ((float) i * 0.21f);
            texels[(size_t) (512 + i)] = 0.5f * std::sin ((float) i * 0.06f) + 0.2f * std::sin ((float) i * 0.31f);
        }

        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, VisualRendererProbe::audioTexture (*renderer));
        glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, 512, 2, GL_RED, GL_FLOAT, texels.data());

        // These fields and the two clocks stay fixed for every case, so each program renders the
        // same moment; drawScreen and drawModel copy the template and change only the mode and
        // view.
        frame.width = frameWidth;
        frame.height = frameHeight;
        frame.amount = 0.7f;
        frame.zoom = 1.0f;
        frame.level = 0.45f;
        frame.bass = 0.55f;
        frame.mid = 0.4f;
        frame.high = 0.3f;
        frame.beat = 0.35f;
        frame.beatSlow = 0.5f;
        frame.bassAcc = 4.2f;
        frame.midAcc = 3.1f;
        frame.highAcc = 2.2f;
        frame.beatCount = 3.0f;
        VisualRendererProbe::animationTime (*renderer) = 11.5f;
        VisualRendererProbe::sceneAge (*renderer) = 3.0f;
    }

    // One scene pass of a screen-space program.
    void drawScreen (ShaderProgram id, int mode)
    {
        // Unit 1 holds the previous frame and unit 2 the picture; unit 0 is made active again so
        // that later binds do not replace these.
        glActiveTexture (GL_TEXTURE1);
        glBindTexture (GL_TEXTURE_2D, previous.texture);
        glActiveTexture (GL_TEXTURE2);
        glBindTexture (GL_TEXTURE_2D, VisualRendererProbe::imageTexture (*renderer));
        glActiveTexture (GL_TEXTURE0);

        glBindFramebuffer (GL_FRAMEBUFFER, scene.framebuffer);
        glViewport (0, 0, frameWidth, frameHeight);
        glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
        glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        // A copy, so that the mode does not stay in the shared template.
        auto f = frame;
        f.mode = mode;
        const auto program = renderer->getProgram (id);

        // When getProgram yields 0, nothing is drawn, and the iteration times only the clear and
        // glFinish.
        if (program != 0)
        {
            renderer->setCommonUniforms (program, f);
            setUniformInt (program, "uImage", 2);
            setUniformFloat (program, "uImageAspect", VisualRendererProbe::imageAspect (*renderer));
            setUniformInt (program, "uFit", f.imageFit);
            renderer->drawFullscreenTriangle();
        }

        // Waiting for the GPU puts its work inside the timed iteration rather than leaving it
        // queued.
        glFinish();
    }

    // The scene pass of "Model 3D": the backdrop, then the model pass.
    void drawModel (int mode)
    {
        glActiveTexture (GL_TEXTURE1);
        glBindTexture (GL_TEXTURE_2D, previous.texture);
        glActiveTexture (GL_TEXTURE0);

        glBindFramebuffer (GL_FRAMEBUFFER, scene.framebuffer);
        glViewport (0, 0, frameWidth, frameHeight);
        // glClear skips the depth buffer while the depth mask is off, so it is turned on before
        // the clear.
        glDepthMask (GL_TRUE);
        glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
        glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        // A fixed turn and tilt, so the knot and the large mesh are seen from the same angle in
        // every mode.
        auto f = frame;
        f.scene = 1;
        f.mode = mode;
        f.turn = 20.0f;
        f.tilt = 15.0f;
        const auto background = renderer->getProgram (ShaderProgram::modelBackground);

        if (background != 0)
        {
            renderer->setCommonUniforms (background, f);
            renderer->drawFullscreenTriangle();
        }

        renderer->drawModel (f);
        glFinish();
    }

    // Compared by pointer: the first call uploads because uploaded starts empty, and further calls
    // with the same mesh skip the upload.
    void useMesh (const std::shared_ptr<MeshData>& mesh)
    {
        if (mesh != uploaded)
            renderer->uploadMesh (*mesh);

        uploaded = mesh;
    }

    // "Liquid" feeds on its own past: a second of frames, each reading the one before.
    void runLiquid()
    {
        // After each draw, the swap makes the new frame the next draw's previous. The last swap
        // puts the final frame back in scene for writePng. The clocks, which have advanced to 1.0
        // and 12.5, are then returned to setAudio's values.
        VisualRendererProbe::sceneAge (*renderer) = 0.0f;

        for (int i = 0; i < 60; ++i)
        {
            drawScreen (ShaderProgram::image, 0);
            std::swap (scene, previous);
            VisualRendererProbe::sceneAge (*renderer) += 1.0f / 60.0f;
            VisualRendererProbe::animationTime (*renderer) += 1.0f / 60.0f;
        }

        std::swap (scene, previous);
        VisualRendererProbe::sceneAge (*renderer) = 3.0f;
        VisualRendererProbe::animationTime (*renderer) = 11.5f;
    }

    void writePng (const juce::File& file)
    {
        // Read as floats so that values above 1 survive until level clamps them. For example, 1.2
        // becomes 306 and is clamped to 255, and 0.5 becomes lround (127.5), which is 128.
        std::vector<float> pixels ((size_t) frameWidth * frameHeight * 4);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, scene.framebuffer);
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glReadPixels (0, 0, frameWidth, frameHeight, GL_RGBA, GL_FLOAT, pixels.data());
        glBindFramebuffer (GL_READ_FRAMEBUFFER, 0);

        juce::Image image (juce::Image::RGB, frameWidth, frameHeight, false);
        const auto level = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * 255.0f)); };

        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < frameWidth; ++x)
            {
                // GL rows start at the bottom, so image row 0 reads row 679.
                const auto* p = pixels.data() + ((size_t) (frameHeight - 1 - y) * frameWidth + (size_t) x) * 4;
                image.setPixelAt (x, y, juce::Colour (level (p[0]), level (p[1]), level (p[2])));
            }

        // The old file is removed first because juce::FileOutputStream appends to an existing
        // file.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    DriftglowProcessor processor;
    VisualView view;
    std::unique_ptr<VisualRenderer> renderer;
    RenderTarget scene, previous;
    FrameParams frame;
    // The knot is built with the Bench, while the large mesh is built in setUp; uploaded tracks
    // which mesh the renderer holds.
    std::shared_ptr<MeshData> knot = makeBuiltInKnot(), large;
    std::shared_ptr<MeshData> uploaded;
};

// Runs before any benchmark, and mode 0 goes through runLiquid so that its still shows a second of
// feedback rather than one frame.
void writeStills (Bench& bench, const juce::File& folder)
{
    folder.createDirectory();

    for (int mode = 0; mode < 12; ++mode)
    {
        if (mode == 0)
            bench.runLiquid();
        else
            bench.drawScreen (ShaderProgram::image, mode);

        bench.writePng (folder.getChildFile (juce::String ("image-") + imageModeNames[mode] + ".png"));
    }

    for (const auto& scene : scenePrograms)
    {
        bench.drawScreen (scene.id, 0);
        bench.writePng (folder.getChildFile (juce::String ("scene-") + scene.name + ".png"));
    }

    for (const auto& [mesh, meshName] : { std::pair (bench.knot, "knot"), std::pair (bench.large, "700k") })
    {
        bench.useMesh (mesh);

        for (int mode = 0; mode < 6; ++mode)
        {
            bench.drawModel (mode);
            bench.writePng (folder.getChildFile (juce::String ("model-") + meshName + "-" + modelModeNames[mode] + ".png"));
        }
    }
}

// Each lambda holds the Bench by reference, which is valid because RunSpecifiedBenchmarks returns
// before tearDown and finish.
void registerBenchmarks (Bench& bench)
{
    for (int mode = 0; mode < 12; ++mode)
        benchmark::RegisterBenchmark ((std::string ("image/") + imageModeNames[mode]).c_str(),
                                      [&bench, mode] (benchmark::State& state)
                                      {
                                          bench.drawScreen (ShaderProgram::image, mode);  // builds the program

                                          for (auto _ : state)
                                              bench.drawScreen (ShaderProgram::image, mode);
                                      })
            ->Unit (benchmark::kMillisecond)->UseRealTime();

    for (const auto& scene : scenePrograms)
        benchmark::RegisterBenchmark ((std::string ("scene/") + scene.name).c_str(),
                                      [&bench, id = scene.id] (benchmark::State& state)
                                      {
                                          bench.drawScreen (id, 0);  // builds the program

                                          for (auto _ : state)
                                              bench.drawScreen (id, 0);
                                      })
            ->Unit (benchmark::kMillisecond)->UseRealTime();

    // useMesh is called before the first, untimed draw, so switching between the knot and the 700k
    // mesh uploads once per case, outside the timed loop.
    for (const auto& [mesh, meshName] : { std::pair (bench.knot, "knot"), std::pair (bench.large, "700k") })
        for (int mode = 0; mode < 6; ++mode)
            benchmark::RegisterBenchmark ((std::string ("model-") + meshName + "/" + modelModeNames[mode]).c_str(),
                                          [&bench, mesh = mesh, mode] (benchmark::State& state)
                                          {
                                              bench.useMesh (mesh);
                                              bench.drawModel (mode);  // builds the programs

                                              for (auto _ : state)
                                                  bench.drawModel (mode);
                                          })
                ->Unit (benchmark::kMillisecond)->UseRealTime();
}

class BenchmarkApplication : public GLBenchmarkApplication
{
public:
    const juce::String getApplicationName() override { return "visual_program_benchmark"; }

protected:
    // --fit must match exactly, while the two file options match by prefix and resolve against the
    // working directory. Unmatched arguments go to Google Benchmark.
    bool takeOption (const juce::String& arg) override
    {
        if (arg.startsWith ("--png="))
            pngFolder = fileOption (arg);
        else if (arg == "--fit")
            fit = true;
        else if (arg.startsWith ("--picture="))
            pictureFile = fileOption (arg);
        else
            return false;

        return true;
    }

    void prepare() override
    {
        // The picture is read on the message thread; if it does not yield a valid image, setUp
        // falls back to the processor's image.
        if (pictureFile != juce::File())
            picture = juce::ImageFileFormat::loadFrom (pictureFile).convertedToFormat (juce::Image::ARGB);

        bench = std::make_unique<Bench>();
    }

    void runOnGLThread() override
    {
        bench->setUp (picture);
        // Set on the template before the stills and the runs, so every copy of the frame carries
        // it.
        bench->frame.imageFit = fit ? 1 : 0;

        if (pngFolder != juce::File())
            writeStills (*bench, pngFolder);

        registerBenchmarks (*bench);
        benchmark::RunSpecifiedBenchmarks();
        bench->tearDown();
    }

    juce::String finish() override
    {
        // The error text is read before the reset, because the reset destroys the renderer.
        const auto error = bench->renderer->getErrorText();
        bench.reset();
        return error;
    }

private:
    // The two files stay default-constructed unless their options are given, and prepare and
    // runOnGLThread compare against juce::File() to detect this.
    juce::File pngFolder, pictureFile;
    juce::Image picture;
    bool fit = false;
    std::unique_ptr<Bench> bench;
};

} // namespace

// The program shares the plug-in's module configuration, in which START_JUCE_APPLICATION is
// reserved for the standalone wrapper; these are the two halves it would expand to.
JUCE_CREATE_APPLICATION_DEFINE (BenchmarkApplication)
JUCE_MAIN_FUNCTION_DEFINITION
