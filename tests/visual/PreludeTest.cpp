#include "GLTestHarness.h"
#include "GlslReference.h"

#include <cmath>

using namespace juce::gl;

// Each shared GLSL function is drawn into a float target (one input per pixel) and compared
// with the same formula worked out here on the CPU in single precision.
namespace
{
constexpr int probeWidth = 16, probeHeight = 8, probeCount = probeWidth * probeHeight;
using namespace glslReference;

// Distance between two values of a function that wraps at 1 (fract), where 0.9999 and 0.0001
// are neighbours.
float wrappedDistance (float a, float b)
{
    const auto d = std::abs (a - b);
    return std::min (d, 1.0f - d);
}

using Inputs = std::vector<std::array<float, 4>>;
using Expected = std::function<std::array<float, 4> (const std::array<float, 4>&)>;

class PreludeTest : public RendererTest
{
protected:
    // Draws the probe body with function `func` over `inputs` (at most probeCount) and returns
    // the four results of each input.
    std::vector<std::array<float, 4>> evaluate (int func, const Inputs& inputs)
    {
        std::vector<std::array<float, 4>> results;

        onGL ([&]
        {
            // Made first: making it binds its texture to the active unit.
            FloatTarget target (probeWidth, probeHeight);

            std::vector<float> inputTexels ((size_t) probeCount * 4, 0.0f);

            for (size_t i = 0; i < inputs.size(); ++i)
                std::copy (inputs[i].begin(), inputs[i].end(), inputTexels.begin() + (std::ptrdiff_t) (i * 4));

            GLuint inputTexture = 0;
            glGenTextures (1, &inputTexture);
            glActiveTexture (GL_TEXTURE3);
            glBindTexture (GL_TEXTURE_2D, inputTexture);
            glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, probeWidth, probeHeight, 0, GL_RGBA, GL_FLOAT, inputTexels.data());
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

            glActiveTexture (GL_TEXTURE0);
            glBindTexture (GL_TEXTURE_2D, probe.audioTexture());
            glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, 512, 1, GL_RED, GL_FLOAT, spectrum.data());
            glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 1, 512, 1, GL_RED, GL_FLOAT, waveform.data());

            const auto program = linkScreenProgram (testShader ("prelude-probe.frag.glsl"));
            ASSERT_NE (program, 0u);

            target.bind();
            glUseProgram (program);
            FrameParams frame;
            frame.width = probeWidth;
            frame.height = probeHeight;
            renderer->setCommonUniforms (program, frame);
            setUniformInt (program, "uFunc", func);
            setUniformInt (program, "uInput", 3);
            renderer->drawFullscreenTriangle();

            const auto pixels = target.read();

            for (size_t i = 0; i < inputs.size(); ++i)
                results.push_back ({ pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2], pixels[i * 4 + 3] });

            glUseProgram (0);
            glBindVertexArray (0);
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
            glDeleteProgram (program);
            glDeleteTextures (1, &inputTexture);
        });

        return results;
    }

    // Inputs spread over [low, high) in every component, with a few fixed values first.
    static Inputs spread (float low, float high, std::initializer_list<std::array<float, 4>> fixed = {})
    {
        Inputs inputs (fixed);
        juce::Random random (0x5eed);

        while ((int) inputs.size() < probeCount)
        {
            std::array<float, 4> v;

            for (auto& c : v)
                c = low + (high - low) * random.nextFloat();

            inputs.push_back (v);
        }

        return inputs;
    }

    // Compares the GPU's results with `expected`: every value within `tolerance`, except at
    // most `outliers` per component, and the mean distance within a tenth of it.
    void check (const char* what, int func, const Inputs& inputs, const Expected& expected, int components,
                float tolerance, bool wraps = false, int outliers = 0)
    {
        const auto results = evaluate (func, inputs);
        ASSERT_EQ (results.size(), inputs.size());

        for (int c = 0; c < components; ++c)
        {
            int misses = 0;
            double sum = 0.0;

            for (size_t i = 0; i < inputs.size(); ++i)
            {
                const auto want = expected (inputs[i])[(size_t) c];
                const auto got = results[i][(size_t) c];
                const auto distance = wraps ? wrappedDistance (got, want) : std::abs (got - want);

                if (distance > tolerance)
                {
                    ++misses;
                    std::cout << what << ": component " << c << " of input " << i << " (" << inputs[i][0] << ", "
                              << inputs[i][1] << ", " << inputs[i][2] << ", " << inputs[i][3] << "): GPU " << got
                              << ", CPU " << want << "\n";
                }
                else
                {
                    sum += distance;
                }
            }

            EXPECT_LE (misses, outliers) << what << " component " << c;
            EXPECT_LE (sum / (double) inputs.size(), tolerance * 0.1) << what << " component " << c;
        }
    }

    std::vector<float> spectrum = makeRow (0.0f), waveform = makeRow (1.0f);

    static std::vector<float> makeRow (float phase)
    {
        std::vector<float> row (512);

        for (size_t i = 0; i < row.size(); ++i)
            row[i] = 0.5f + 0.45f * std::sin ((float) i * 0.021f + phase) + (float) i * 1.0e-4f;

        return row;
    }
};
} // namespace

TEST_F (PreludeTest, SpecAndWaveSampleTheAudioRowsWithClamping)
{
    const auto inputs = spread (-0.25f, 1.25f, { { -1.0f }, { 0.0f }, { 0.5f }, { 1.0f }, { 2.0f }, { 0.1234f }, { 0.999f } });

    check ("spec/wave", 0, inputs, [this] (const auto& p) -> std::array<float, 4>
    {
        return { sampleRow (spectrum, p[0]), sampleRow (waveform, p[0]), 0.0f, 0.0f };
    }, 2, 2.0e-4f);
}

TEST_F (PreludeTest, RotTurnsClockwise)
{
    const auto inputs = spread (-7.0f, 7.0f, { { 0.0f, 1.0f, 0.0f }, { 1.5707964f, 1.0f, 0.0f }, { 3.1415927f, 0.3f, -2.0f } });

    check ("rot", 1, inputs, [] (const auto& p) -> std::array<float, 4>
    {
        const auto r = rot (p[0], { p[1], p[2] });
        return { r.x, r.y, 0.0f, 0.0f };
    }, 2, 2.0e-5f);

    // A quarter turn takes (1, 0) to (0, -1): clockwise.
    const auto quarter = evaluate (1, { { 1.5707964f, 1.0f, 0.0f, 0.0f } });
    EXPECT_NEAR (quarter[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR (quarter[0][1], -1.0f, 1e-6f);
}

TEST_F (PreludeTest, HashesMatchTheirFormulas)
{
    const auto inputs = spread (-60.0f, 60.0f, { { 0.0f, 0.0f }, { 1.0f, 2.0f }, { -3.0f, 7.0f }, { 12.5f, -0.25f } });

    check ("hash11/hash21/hash22", 2, inputs, [] (const auto& p) -> std::array<float, 4>
    {
        const auto h = hash22 ({ p[0], p[1] });
        return { hash11 (p[0]), hash21 ({ p[0], p[1] }), h.x, h.y };
    }, 4, 1.0e-2f, true);

    for (const auto& r : evaluate (2, inputs))
        for (auto v : r)
            EXPECT_TRUE (v >= 0.0f && v < 1.0f) << v;
}

// The hashes multiply values near 100, so GPU and CPU round them a few steps of 1/1024 apart;
// at a lattice hash just below 1 that can wrap to just above 0 on one side only, so a sample
// or two of the noise may differ much more. A wrong formula misses nearly every sample.
TEST_F (PreludeTest, ValueNoiseAndFbmMatchTheirFormulas)
{
    const auto inputs = spread (-20.0f, 20.0f, { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 3.0f, -2.0f }, { 7.25f, 1.75f } });

    check ("vnoise/fbm", 3, inputs, [] (const auto& p) -> std::array<float, 4>
    {
        return { vnoise ({ p[0], p[1] }), fbm ({ p[0], p[1] }), 0.0f, 0.0f };
    }, 2, 1.0e-2f, false, 2);

    // At a lattice point the noise is the hash of that point.
    const auto lattice = evaluate (3, { { 3.0f, -2.0f, 0.0f, 0.0f } });
    EXPECT_NEAR (lattice[0][0], hash21 ({ 3.0f, -2.0f }), 1e-4f);
}

TEST_F (PreludeTest, PaletteRainbowAndLuma)
{
    const auto inputs = spread (-2.0f, 2.0f, { { 0.0f, 1.0f, 1.0f, 1.0f }, { 0.5f, 1.0f, 0.0f, 0.0f } });

    check ("pal", 4, inputs, [] (const auto& p) -> std::array<float, 4>
    {
        const auto c = pal (p[0], { 0.2f, 0.4f, 0.6f }, { 0.5f, -0.3f, 0.25f }, { 1.0f, 2.0f, 0.5f }, { 0.1f, 0.6f, 0.9f });
        return { c.x, c.y, c.z, 0.0f };
    }, 3, 2.0e-5f);

    check ("rainbow/luma", 5, inputs, [] (const auto& p) -> std::array<float, 4>
    {
        const auto c = rainbow (p[0]);
        return { c.x, c.y, c.z, luma ({ p[1], p[2], p[3] }) };
    }, 4, 2.0e-5f);
}

TEST_F (PreludeTest, ConstantsPiAndTau)
{
    const auto result = evaluate (6, { { 0.0f, 0.0f, 0.0f, 0.0f } });
    EXPECT_FLOAT_EQ (result[0][0], 3.14159265f);
    EXPECT_FLOAT_EQ (result[0][1], 6.28318531f);
}
