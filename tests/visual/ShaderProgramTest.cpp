/*
 * Tests the renderer's shader programs on a live GL context. It covers how each program's sources
 * are built from a shared prelude and a fullscreen vertex shader, and how programs are built on
 * first use and kept per context. It also covers how compile and link failures become one error
 * text, and can be appended to a dump file. Most tests swap a program's sources through probe
 * before the renderer first asks for that program, then run GL work inside onGL. recreateContext
 * clears what was built, so a failed program is tried again. The helpers compile or link the same
 * broken sources directly, so the renderer's reported text can be compared with the driver's own
 * log.
 */
#include "GLTestHarness.h"

using namespace juce::gl;

namespace
{
// A missing semicolon after vec4 (1.0) makes this body fail to compile; it is appended to the
// prelude in place of a real fragment body.
const juce::String brokenBody = "\nout vec4 fragColor;\nvoid main() { fragColor = vec4 (1.0) }\n";
// Two undeclared names give a log with two errors, and tests search for "undefinedA" to tell
// whether this source is the one that was compiled.
const juce::String twoErrorBody = "\nout vec4 fragColor;\nvoid main() { fragColor = undefinedA + undefinedB; }\n";
// A complete vertex shader with its own version line, not prelude-based, that uses an undeclared
// name.
const juce::String brokenVertex = "#version 330 core\nvoid main() { gl_Position = nothing; }\n";

// Returns the program now in use, to check which program getProgram leaves bound.
GLuint currentProgram()
{
    GLint program = -1;
    glGetIntegerv (GL_CURRENT_PROGRAM, &program);
    return (GLuint) program;
}

// The compiler's own log for a source, to compare the renderer's report with.
juce::String compileLog (GLenum type, const juce::String& source)
{
    juce::String log;
    // Compiled apart from the renderer with the same helper, so the log should be the very text
    // the renderer puts after its prefix.
    const auto shader = compileShader (type, source, log);
    EXPECT_EQ (shader, 0u) << "expected a compile error";
    return log;
}

juce::String linkLog (const ProgramSources& sources)
{
    GLuint program = 0;
    juce::String log;
    // The link is expected to fail, so the handle is not used; only the log matters.
    EXPECT_FALSE (linkProgram (sources, program, log)) << "expected a link error";
    return log;
}

juce::String readFile (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    // The bytes are taken as they are on disk, so carriage returns can be compared exactly in the
    // dump test.
    return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
}
} // namespace

using ShaderProgramTest = RendererTest;

// Every fragment source but dust's begins with the prelude, and every program except dust and mesh
// uses the fullscreen vertex shader verbatim.
TEST_F (ShaderProgramTest, SourcesJoinThePreludeAndTheFullscreenVertexShader)
{
    const auto prelude = getShaderPrelude();
    EXPECT_TRUE (prelude.startsWith ("#version 330 core\n"));
    EXPECT_TRUE (prelude.endsWith ("\n"));
    EXPECT_TRUE (getFullscreenVertexShader().startsWith ("#version 330 core\n"));

    for (int i = 0; i < numShaderPrograms; ++i)
    {
        const auto id = static_cast<ShaderProgram> (i);
        const auto sources = getProgramSources (id);

        if (id == ShaderProgram::dust)
        {
            EXPECT_FALSE (sources.fragment.startsWith (prelude));
        }
        else
        {
            EXPECT_TRUE (sources.fragment.startsWith (prelude)) << programName (id);

            // mesh is left out of the vertex check.
            if (id != ShaderProgram::mesh)
            {
                EXPECT_EQ (sources.vertex, getFullscreenVertexShader()) << programName (id);
            }
        }
    }
}

// The prelude must declare these uniforms in exactly this order.
TEST_F (ShaderProgramTest, PreludeDeclaresTheUniformVocabularyInOrder)
{
    const char* const declarations[] {
        "uniform vec2 uRes;", "uniform float uTime;", "uniform float uSceneAge;", "uniform float uBass;",
        "uniform float uMid;", "uniform float uHigh;", "uniform float uLevel;", "uniform float uBeat;",
        "uniform float uBeatSlow;", "uniform float uBassAcc;", "uniform float uMidAcc;",
        "uniform float uHighAcc;", "uniform float uBeatCount;", "uniform float uAmount;",
        "uniform float uZoom;", "uniform int uMode;", "uniform sampler2D uAudio;", "uniform sampler2D uPrev;"
    };

    const auto prelude = getShaderPrelude();
    int previous = -1;

    for (auto* declaration : declarations)
    {
        const auto at = prelude.indexOf (declaration);
        // A missing declaration gives -1, which is never greater than previous (at least -1), so
        // it fails here as well as an out-of-order one.
        EXPECT_GT (at, previous) << declaration;
        previous = at;
    }

    // The search starts one past the start of the uPrev declaration, so it skips that match; -1
    // means no other "uniform" follows it.
    EXPECT_EQ (prelude.indexOf (prelude.indexOf ("uniform sampler2D uPrev;") + 1, "uniform"), -1)
        << "the prelude declares no further uniform";
}

TEST_F (ShaderProgramTest, EveryProgramReportsItsNameWhenItFails)
{
    // Listed in enum order: index i must be the name of ShaderProgram value i.
    const char* const names[] { "image", "tunnel", "ink", "kaleido", "metal", "fractal", "spectrum",
                                "model-background", "mesh", "dust", "accumulate", "post" };

    onGL ([&]
    {
        for (int i = 0; i < numShaderPrograms; ++i)
        {
            const auto id = static_cast<ShaderProgram> (i);
            EXPECT_STREQ (programName (id), names[i]);

            // Each program gets a broken fragment before its first use, so getProgram fails and
            // the error text must carry that program's name.
            probe.sources (id).fragment = getShaderPrelude() + brokenBody;
            EXPECT_EQ (renderer->getProgram (id), 0u);
            EXPECT_TRUE (renderer->getErrorText().startsWith ("Shader '" + juce::String (names[i]) + "' failed: "))
                << renderer->getErrorText();
        }
    });
}

TEST_F (ShaderProgramTest, SceneProgramTableMapsScenesToPrograms)
{
    // Scene 0 uses image and scene 1 mesh; scenes 2 to 7 each have their own screen program.
    const ShaderProgram expected[] { ShaderProgram::image, ShaderProgram::mesh, ShaderProgram::tunnel,
                                     ShaderProgram::ink, ShaderProgram::kaleido, ShaderProgram::metal,
                                     ShaderProgram::fractal, ShaderProgram::spectrum };

    for (size_t scene = 0; scene < sceneProgramTable.size(); ++scene)
        EXPECT_EQ (sceneProgramTable[scene], expected[scene]) << "scene " << scene;
}

TEST_F (ShaderProgramTest, ProgramIsBuiltOnceUsedAndKept)
{
    probe.sources (ShaderProgram::tunnel).fragment = getShaderPrelude() + testShader ("coverage.frag.glsl");

    onGL ([&]
    {
        // Creating the context builds nothing; tried is set only by the first getProgram.
        EXPECT_FALSE (probe.slot (ShaderProgram::tunnel).tried) << "nothing is built with the context";

        // The first call compiles, links, stores the program in the slot and binds it.
        const auto program = renderer->getProgram (ShaderProgram::tunnel);
        ASSERT_NE (program, 0u);
        EXPECT_TRUE (probe.slot (ShaderProgram::tunnel).tried);
        EXPECT_EQ (currentProgram(), program);
        EXPECT_TRUE (renderer->getErrorText().isEmpty());

        // The shader objects are given up once the program is linked: still attached to it,
        // but flagged for deletion, so they go with the program.
        GLuint shaders[4] {};
        GLsizei shaderCount = 0;
        // Room for four, but a program built from one vertex and one fragment shader has exactly
        // two attached.
        glGetAttachedShaders (program, 4, &shaderCount, shaders);
        EXPECT_EQ (shaderCount, 2);

        for (GLsizei i = 0; i < shaderCount; ++i)
        {
            GLint deleted = GL_FALSE;
            // GL_DELETE_STATUS is true once glDeleteShader has been called on a shader that is
            // still attached.
            glGetShaderiv (shaders[i], GL_DELETE_STATUS, &deleted);
            EXPECT_EQ (deleted, GL_TRUE) << "shader " << shaders[i];
        }

        // Unbound first, so the check below shows that the cached path binds the program again.
        glUseProgram (0);
        EXPECT_EQ (renderer->getProgram (ShaderProgram::tunnel), program) << "the same program again";
        EXPECT_EQ (currentProgram(), program);

        // The build step alone makes a new program without touching the slot or the current
        // program.
        GLuint built = 0;
        glUseProgram (0);
        // buildProgram hands the new program back through its argument and leaves it to the
        // caller, hence the glDeleteProgram below.
        EXPECT_TRUE (renderer->buildProgram (ShaderProgram::tunnel, built));
        EXPECT_NE (built, 0u);
        EXPECT_NE (built, program);
        EXPECT_EQ (currentProgram(), 0u);
        EXPECT_EQ (probe.slot (ShaderProgram::tunnel).program, program);
        glDeleteProgram (built);
    });
}

TEST_F (ShaderProgramTest, CompileErrorIsReportedOnceAndRetriedOnlyInANewContext)
{
    const auto source = getShaderPrelude() + brokenBody;
    probe.sources (ShaderProgram::tunnel).fragment = source;

    juce::String firstText;

    onGL ([&]
    {
        // The expected error text is "Shader 'tunnel' failed: " followed by the trimmed compiler
        // log.
        const auto expectedLog = compileLog (GL_FRAGMENT_SHADER, source);
        ASSERT_TRUE (expectedLog.trim().isNotEmpty());

        EXPECT_EQ (renderer->getProgram (ShaderProgram::tunnel), 0u);
        EXPECT_EQ (currentProgram(), 0u);
        firstText = renderer->getErrorText();
        EXPECT_EQ (firstText, "Shader 'tunnel' failed: " + expectedLog.trim());

        // Later frames neither compile again nor leave another program in use.
        probe.sources (ShaderProgram::tunnel).fragment = getShaderPrelude() + twoErrorBody;
        // Another program is bound, so the check after getProgram shows that the failed slot binds
        // program 0 rather than leaving whatever was current.
        const auto other = linkScreenProgram (testShader ("coverage.frag.glsl"));
        glUseProgram (other);
        EXPECT_EQ (renderer->getProgram (ShaderProgram::tunnel), 0u);
        EXPECT_EQ (currentProgram(), 0u);
        EXPECT_EQ (renderer->getErrorText(), firstText);
        glDeleteProgram (other);
    });

    // A new context tries again; the error text stays until a newer failure replaces it.
    recreateContext();
    EXPECT_EQ (renderer->getErrorText(), firstText);

    onGL ([&]
    {
        // The new context compiles the source in place by then, twoErrorBody, so the text now
        // names undefinedA instead of the missing semicolon.
        EXPECT_EQ (renderer->getProgram (ShaderProgram::tunnel), 0u);
        EXPECT_NE (renderer->getErrorText(), firstText);
        EXPECT_TRUE (renderer->getErrorText().contains ("undefinedA"));
    });

    recreateContext();
    // The working source is set after the second recreation, so that context builds it on first
    // use.
    probe.sources (ShaderProgram::tunnel).fragment = getShaderPrelude() + testShader ("coverage.frag.glsl");

    onGL ([&]
    {
        EXPECT_NE (renderer->getProgram (ShaderProgram::tunnel), 0u);
        EXPECT_TRUE (renderer->getErrorText().contains ("undefinedA")) << "a later success keeps the text";
    });
}

TEST_F (ShaderProgramTest, VertexShaderFailureReportsTheVertexLog)
{
    probe.sources (ShaderProgram::ink).vertex = brokenVertex;
    probe.sources (ShaderProgram::ink).fragment = getShaderPrelude() + twoErrorBody;

    onGL ([&]
    {
        // The expected text is exactly the vertex log, so a failed vertex compile ends the build
        // before any fragment log is added.
        const auto expectedLog = compileLog (GL_VERTEX_SHADER, brokenVertex);
        EXPECT_EQ (renderer->getProgram (ShaderProgram::ink), 0u);
        EXPECT_EQ (renderer->getErrorText(), "Shader 'ink' failed: " + expectedLog.trim());
        EXPECT_FALSE (renderer->getErrorText().contains ("undefinedA")) << "the fragment shader is not compiled";
    });
}

TEST_F (ShaderProgramTest, LinkFailureReportsTheLinkerLog)
{
    // A body that is not part of the build yet: the prelude compiles, but there is no main.
    ProgramSources sources { getFullscreenVertexShader(), getShaderPrelude() };
    probe.sources (ShaderProgram::kaleido) = sources;

    onGL ([&]
    {
        // The driver's link log for the same sources: the prelude compiles on its own, but the
        // link finds no main.
        const auto expectedLog = linkLog (sources);
        ASSERT_TRUE (expectedLog.trim().isNotEmpty());
        EXPECT_EQ (renderer->getProgram (ShaderProgram::kaleido), 0u);
        EXPECT_EQ (renderer->getErrorText(), "Shader 'kaleido' failed: " + expectedLog.trim());
    });
}

// reportBuildFailure is called directly, with no GL work.
TEST_F (ShaderProgramTest, FailureTextTrimsTheLogAndKeepsAnEmptyOne)
{
    // An empty log still gives the prefix, trailing space included.
    probe.reportBuildFailure (ShaderProgram::metal, {});
    EXPECT_EQ (renderer->getErrorText(), "Shader 'metal' failed: ");

    // The log is trimmed at both ends, while its inner line breaks are kept.
    probe.reportBuildFailure (ShaderProgram::post, " \n0:1(2): error: one\n0:3(4): error: two\n\n");
    EXPECT_EQ (renderer->getErrorText(), "Shader 'post' failed: 0:1(2): error: one\n0:3(4): error: two");
}

// In dump mode each failure is appended to shader_errors.txt in the dump folder after what is
// already there. Its line feeds are turned into CRLF and it ends with CRLF.
TEST_F (ShaderProgramTest, DumpModeAppendsEveryFailureWithWindowsLineEnds)
{
    // The temporary file only supplies a unique path, which is then made a folder.
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto errorsFile = folder.getChildFile ("shader_errors.txt");
    // Text from an earlier run shows that the file is appended to, not replaced.
    ASSERT_TRUE (errorsFile.replaceWithText ("from an earlier run\r\n"));

    probe.enableDump (folder);
    probe.sources (ShaderProgram::fractal).fragment = getShaderPrelude() + twoErrorBody;
    probe.sources (ShaderProgram::spectrum) = { getFullscreenVertexShader(), getShaderPrelude() };

    juce::String first, second;

    onGL ([&]
    {
        EXPECT_EQ (renderer->getProgram (ShaderProgram::fractal), 0u);
        first = renderer->getErrorText();
        EXPECT_EQ (renderer->getProgram (ShaderProgram::spectrum), 0u);
        second = renderer->getErrorText();
    });

    ASSERT_TRUE (first.startsWith ("Shader 'fractal' failed: "));
    ASSERT_TRUE (first.containsChar ('\n')) << "a log of two errors has two lines";
    // Only the dump file gets CRLF; the error text itself keeps bare line feeds.
    ASSERT_FALSE (first.containsChar ('\r'));
    EXPECT_TRUE (second.startsWith ("Shader 'spectrum' failed: "));
    EXPECT_EQ (renderer->getErrorText(), second) << "the newer failure replaces the text";

    // A carriage return already in front of a line feed is not doubled.
    probe.reportBuildFailure (ShaderProgram::post, "a\r\nb\nc");

    // The expected file is the old line and then each failure in order. For example "a\r\nb\nc" is
    // written as "a\r\nb\r\nc\r\n", so its existing CRLF is not doubled.
    const auto crlf = [] (const juce::String& s) { return s.replace ("\n", "\r\n"); };
    EXPECT_EQ (readFile (errorsFile),
               "from an earlier run\r\n" + crlf (first) + "\r\n" + crlf (second) + "\r\n"
                   + "Shader 'post' failed: a\r\nb\r\nc\r\n");

    folder.deleteRecursively();
}

// Writing the dump file is separate from setting the text: neither being out of dump mode nor a
// failed write stops the text from being set.
TEST_F (ShaderProgramTest, FailuresOutsideDumpModeOrWithoutAWritableFolderStillSetTheText)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());

    // Not in dump mode: no file, even with a folder at hand.
    probe.reportBuildFailure (ShaderProgram::image, "log");
    EXPECT_EQ (renderer->getErrorText(), "Shader 'image' failed: log");
    EXPECT_FALSE (folder.getChildFile ("shader_errors.txt").exists());

    // Dump mode with a folder that cannot hold the file: the text is set all the same.
    probe.enableDump (folder.getChildFile ("missing").getChildFile ("deeper"));
    probe.reportBuildFailure (ShaderProgram::ink, "other log");
    EXPECT_EQ (renderer->getErrorText(), "Shader 'ink' failed: other log");
    EXPECT_FALSE (folder.getChildFile ("missing").exists());

    folder.deleteRecursively();
}

// Every field gets a distinct value, so each uniform's read-back value shows which source it came
// from.
TEST_F (ShaderProgramTest, CommonUniformsCarryTheFrameValues)
{
    FrameParams frame;
    frame.width = 320;
    frame.height = 180;
    frame.mode = 3;
    frame.amount = 0.25f;
    frame.zoom = 1.75f;
    frame.level = 0.11f;
    frame.bass = 0.12f;
    frame.mid = 0.13f;
    frame.high = 0.14f;
    frame.beat = 0.15f;
    frame.beatSlow = 0.16f;
    frame.bassAcc = 17.5f;
    frame.midAcc = 18.5f;
    frame.highAcc = 19.5f;
    frame.beatCount = 42.0f;
    // Time and scene age come from the renderer's own state, not from FrameParams.
    probe.animationTime() = 1234.5f;
    probe.sceneAge() = 2.25f;

    onGL ([&]
    {
        const auto program = linkScreenProgram (testShader ("prelude-probe.frag.glsl"));
        ASSERT_NE (program, 0u);
        glUseProgram (program);

        const std::pair<const char*, float> floats[] {
            { "uTime", 1234.5f }, { "uSceneAge", 2.25f }, { "uBass", 0.12f }, { "uMid", 0.13f },
            { "uHigh", 0.14f }, { "uLevel", 0.11f }, { "uBeat", 0.15f }, { "uBeatSlow", 0.16f },
            { "uBassAcc", 17.5f }, { "uMidAcc", 18.5f }, { "uHighAcc", 19.5f }, { "uBeatCount", 42.0f },
            { "uAmount", 0.25f }, { "uZoom", 1.75f }
        };
        // The samplers are bound to texture units 0 and 1.
        const std::pair<const char*, int> ints[] { { "uMode", 3 }, { "uAudio", 0 }, { "uPrev", 1 } };

        // Start from values that differ from the expected ones.
        for (auto& [name, value] : floats)
            glUniform1f (glGetUniformLocation (program, name), value + 100.0f);

        for (auto& [name, value] : ints)
            glUniform1i (glGetUniformLocation (program, name), value + 7);

        // Program 0 sets nothing.
        renderer->setCommonUniforms (0, frame);
        float before = 0.0f;
        glGetUniformfv (program, glGetUniformLocation (program, "uTime"), &before);
        EXPECT_EQ (before, 1334.5f);

        renderer->setCommonUniforms (program, frame);

        float res[2] {};
        ASSERT_GE (glGetUniformLocation (program, "uRes"), 0);
        glGetUniformfv (program, glGetUniformLocation (program, "uRes"), res);
        EXPECT_EQ (res[0], 320.0f);
        EXPECT_EQ (res[1], 180.0f);

        for (auto& [name, value] : floats)
        {
            const auto location = glGetUniformLocation (program, name);
            ASSERT_GE (location, 0) << name;
            float actual = 0.0f;
            glGetUniformfv (program, location, &actual);
            EXPECT_EQ (actual, value) << name;
        }

        for (auto& [name, value] : ints)
        {
            const auto location = glGetUniformLocation (program, name);
            ASSERT_GE (location, 0) << name;
            GLint actual = -1;
            glGetUniformiv (program, location, &actual);
            EXPECT_EQ (actual, value) << name;
        }

        glUseProgram (0);
        glDeleteProgram (program);
    });
}

// The setters write uniforms the program has and skip names whose location is -1, without raising
// a GL error.
TEST_F (ShaderProgramTest, UniformSettersSetDeclaredUniformsAndSkipOthers)
{
    onGL ([&]
    {
        const auto program = linkScreenProgram (testShader ("prelude-probe.frag.glsl"));
        ASSERT_NE (program, 0u);
        glUseProgram (program);

        float matrix[16];

        // Values 0.5 to 15.5, all different, so a transposed upload would show in the
        // element-by-element comparison.
        for (int i = 0; i < 16; ++i)
            matrix[i] = (float) i + 0.5f;

        setUniformMat4 (program, "uTestMatrix", matrix);
        setUniformVec2 (program, "uTestVec", 3.0f, -4.0f);
        setUniformFloat (program, "uTestFloat", 0.625f);
        setUniformInt (program, "uFunc", 5);
        // setCameraUniform writes the three values to the vec3 uCam.
        setCameraUniform (program, 7.0f, 8.0f, 9.0f);

        float readMatrix[16] {};
        glGetUniformfv (program, glGetUniformLocation (program, "uTestMatrix"), readMatrix);

        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (readMatrix[i], matrix[i]) << "element " << i << " (column-major, not transposed)";

        float vec[2] {}, single = 0.0f, cam[3] {};
        GLint func = 0;
        glGetUniformfv (program, glGetUniformLocation (program, "uTestVec"), vec);
        glGetUniformfv (program, glGetUniformLocation (program, "uTestFloat"), &single);
        glGetUniformiv (program, glGetUniformLocation (program, "uFunc"), &func);
        glGetUniformfv (program, glGetUniformLocation (program, "uCam"), cam);
        EXPECT_EQ (vec[0], 3.0f);
        EXPECT_EQ (vec[1], -4.0f);
        EXPECT_EQ (single, 0.625f);
        EXPECT_EQ (func, 5);
        EXPECT_EQ (cam[0], 7.0f);
        EXPECT_EQ (cam[1], 8.0f);
        EXPECT_EQ (cam[2], 9.0f);
        glDeleteProgram (program);

        // A program that declares none of these, and reads no prelude uniform but uRes, so the
        // compiler drops the rest: every set is skipped without a GL error (the harness checks).
        const auto coverage = linkScreenProgram (testShader ("coverage.frag.glsl"));
        ASSERT_NE (coverage, 0u);
        glUseProgram (coverage);
        // This shows the compiler dropped an unused prelude uniform, so the setters below really
        // meet location -1.
        EXPECT_EQ (glGetUniformLocation (coverage, "uBeatSlow"), -1);

        setUniformInt (coverage, "uImage", 2);
        setUniformFloat (coverage, "uImageAspect", 1.5f);
        setUniformInt (coverage, "uFit", 1);
        setUniformFloat (coverage, "uBeatSlow", 0.5f);
        setUniformMat4 (coverage, "uModel", matrix);
        setUniformVec2 (coverage, "uNothing", 1.0f, 2.0f);
        setCameraUniform (coverage, 1.0f, 2.0f, 3.0f);
        renderer->setCommonUniforms (coverage, FrameParams {});

        glUseProgram (0);
        glDeleteProgram (coverage);
    });
}

// The triangle must cover every pixel, with uv at each pixel centre. The coverage shader writes
// (u, v, u, v), so with w = 8 pixel x = 0 gives u = 0.5 / 8 = 0.0625 and x = 7 gives u = 0.9375.
TEST_F (ShaderProgramTest, FullscreenTriangleCoversTheViewportWithUvFromZeroToOne)
{
    constexpr int w = 8, h = 4;

    onGL ([&]
    {
        const auto program = linkScreenProgram (testShader ("coverage.frag.glsl"));
        ASSERT_NE (program, 0u);

        FloatTarget target (w, h);
        target.bind();
        // Cleared to -1, outside any uv, so a pixel the triangle misses fails the comparison.
        glClearColor (-1.0f, -1.0f, -1.0f, -1.0f);
        glClear (GL_COLOR_BUFFER_BIT);

        FrameParams frame;
        frame.width = w;
        frame.height = h;
        glUseProgram (program);
        renderer->setCommonUniforms (program, frame);
        renderer->drawFullscreenTriangle();

        GLint vao = -1;
        glGetIntegerv (GL_VERTEX_ARRAY_BINDING, &vao);
        // Drawing leaves the renderer's fullscreen vertex array bound.
        EXPECT_EQ ((GLuint) vao, probe.fullscreenVao());

        const auto pixels = target.read();

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                // Four floats per pixel, rows of w pixels each.
                const auto* p = &pixels[(size_t) ((y * w + x) * 4)];
                const auto u = ((float) x + 0.5f) / (float) w;
                const auto v = ((float) y + 0.5f) / (float) h;
                EXPECT_NEAR (p[0], u, 1e-5f) << x << ", " << y;
                EXPECT_NEAR (p[1], v, 1e-5f) << x << ", " << y;
                EXPECT_NEAR (p[2], u, 1e-5f) << x << ", " << y;
                EXPECT_NEAR (p[3], v, 1e-5f) << x << ", " << y;
            }
        }

        // The default program, vertex array and framebuffer are restored so later GL work starts
        // clean.
        glUseProgram (0);
        glBindVertexArray (0);
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        glDeleteProgram (program);
    });
}
