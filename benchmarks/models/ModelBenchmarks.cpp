#include "benchmarks/models/RatioReporter.h"

#include "models/MeshData.h"
#include "models/ModelLoader.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// A torus of 1000 x 500 quads: 1,000,000 triangles over 500,000 shared vertices, no normals.
constexpr int ringsAround = 1000, ringSides = 500;

Float3 torusVertex (int a, int s)
{
    const float u = (float) a / ringsAround * 6.2831855f, v = (float) s / ringSides * 6.2831855f;
    const float r = 1.0f + 0.3f * std::cos (v);
    return { r * std::cos (u), r * std::sin (u), 0.3f * std::sin (v) };
}

int torusIndex (int a, int s) { return (a % ringsAround) * ringSides + (s % ringSides); }

template <typename Visit>
void forEachTorusTriangle (Visit&& visit)
{
    for (int a = 0; a < ringsAround; ++a)
    {
        for (int s = 0; s < ringSides; ++s)
        {
            const int i00 = torusIndex (a, s), i10 = torusIndex (a + 1, s);
            const int i11 = torusIndex (a + 1, s + 1), i01 = torusIndex (a, s + 1);
            visit (i00, i10, i11);
            visit (i00, i11, i01);
        }
    }
}

template <typename T>
void append (juce::MemoryOutputStream& out, T value) { out.write (&value, sizeof (T)); }

struct TestFiles
{
    juce::File folder, ply, stl, obj;
    bool keep;

    // In a new temporary folder removed afterwards, or in the given folder, kept.
    explicit TestFiles (const juce::File& into = {}) : keep (into != juce::File())
    {
        folder = keep ? into : juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("driftglow-bench", "", false);
        folder.createDirectory();
        ply = folder.getChildFile ("torus.ply");
        stl = folder.getChildFile ("torus.stl");
        obj = folder.getChildFile ("torus.obj");

        std::vector<Float3> vertices;

        for (int a = 0; a < ringsAround; ++a)
            for (int s = 0; s < ringSides; ++s)
                vertices.push_back (torusVertex (a, s));

        {
            juce::MemoryOutputStream out;
            out << "ply\nformat binary_little_endian 1.0\nelement vertex " << (int) vertices.size()
                << "\nproperty float x\nproperty float y\nproperty float z\nelement face "
                << 2 * ringsAround * ringSides << "\nproperty list uchar int vertex_indices\nend_header\n";

            for (const auto& v : vertices)
            {
                append (out, v.x); append (out, v.y); append (out, v.z);
            }

            forEachTorusTriangle ([&] (int i, int j, int k)
            {
                append (out, (uint8_t) 3); append (out, (int32_t) i); append (out, (int32_t) j); append (out, (int32_t) k);
            });

            ply.replaceWithData (out.getData(), out.getDataSize());
        }

        {
            juce::MemoryOutputStream out;
            out.writeRepeatedByte (' ', 80);
            append (out, (uint32_t) (2 * ringsAround * ringSides));

            forEachTorusTriangle ([&] (int i, int j, int k)
            {
                for (int c = 0; c < 3; ++c)
                    append (out, 0.0f);

                for (int index : { i, j, k })
                {
                    append (out, vertices[(size_t) index].x); append (out, vertices[(size_t) index].y); append (out, vertices[(size_t) index].z);
                }

                append (out, (uint16_t) 0);
            });

            stl.replaceWithData (out.getData(), out.getDataSize());
        }

        {
            std::string text;
            char line[128];

            for (const auto& v : vertices)
                text.append (line, (size_t) std::snprintf (line, sizeof (line), "v %.6f %.6f %.6f\n", v.x, v.y, v.z));

            forEachTorusTriangle ([&] (int i, int j, int k)
            {
                text.append (line, (size_t) std::snprintf (line, sizeof (line), "f %d %d %d\n", i + 1, j + 1, k + 1));
            });

            obj.replaceWithData (text.data(), text.size());
        }
    }

    ~TestFiles()
    {
        if (! keep)
            folder.deleteRecursively();
    }

    const juce::File& get (int format) const { return format == 0 ? ply : (format == 1 ? stl : obj); }
};

const TestFiles& testFiles()
{
    static const TestFiles files;
    return files;
}

const char* formatName (int format) { return format == 0 ? "ply" : (format == 1 ? "stl" : "obj"); }

// One load through our loader; an empty text on success, else what went wrong.
std::string loadOurs (const juce::File& file)
{
    const auto mesh = loadModelFile (file);
    benchmark::DoNotOptimize (mesh->vertices.data());

    if (mesh->error.isNotEmpty())
        return mesh->error.toStdString();

    return mesh->totalTriangleCount == 2 * ringsAround * ringSides ? "" : "wrong triangle count";
}

// The nearest assimp equivalent of our loading: triangulate, drop degenerate triangles and make
// smooth normals where the file has none (assimp neither caps, normalises nor samples points).
// Its STL import copies each record's facet normal to the corners, so a file with zero facet
// normals (like ours, and many exporters') counts as having normals and would come out without
// any usable ones; we ignore STL facet normals and always make smooth normals. With
// forceNormals assimp regenerates them too, which is the comparable work.
std::string loadWithAssimp (const juce::File& file, bool forceNormals)
{
    auto flags = aiProcess_Triangulate | aiProcess_FindDegenerates | aiProcess_GenSmoothNormals;

    if (forceNormals)
        flags |= aiProcess_ForceGenNormals;

    Assimp::Importer importer;
    importer.SetPropertyBool (AI_CONFIG_PP_FD_REMOVE, true);
    const aiScene* scene = importer.ReadFile (file.getFullPathName().toStdString(), flags);

    if (scene == nullptr || scene->mNumMeshes == 0 || scene->mMeshes[0]->mNormals == nullptr)
        return "assimp could not load the file";

    benchmark::DoNotOptimize (scene->mMeshes[0]->mNormals);
    return forceNormals && scene->mMeshes[0]->mNormals[0].SquareLength() < 0.5f ? "assimp made no smooth normals" : "";
}

void loadWithDriftglow (benchmark::State& state)
{
    const auto& file = testFiles().get ((int) state.range (0));

    for (auto _ : state)
    {
        const auto problem = loadOurs (file);

        if (! problem.empty())
            state.SkipWithError (problem.c_str());
    }

    state.SetLabel (formatName ((int) state.range (0)));
}

// Argument 1: 1 makes assimp regenerate STL normals (the comparable work), 0 shows it without.
void loadWithAssimp (benchmark::State& state)
{
    const auto format = (int) state.range (0);
    const bool forceNormals = state.range (1) != 0;
    const auto& file = testFiles().get (format);

    for (auto _ : state)
    {
        const auto problem = loadWithAssimp (file, forceNormals);

        if (! problem.empty())
        {
            state.SkipWithError (problem.c_str());
            break;
        }
    }

    state.SetLabel (std::string (formatName (format)) + (forceNormals ? ", smooth normals made" : ", file normals kept"));
}

RawMesh makeFinishInput (int triangles)
{
    RawMesh raw;
    int made = 0;

    forEachTorusTriangle ([&] (int i, int j, int k)
    {
        if (made++ < triangles)
            raw.addTriangle (torusVertex (i / ringSides, i % ringSides), torusVertex (j / ringSides, j % ringSides),
                             torusVertex (k / ringSides, k % ringSides));
    });

    return raw;
}

// Finishing 700000 triangles (the cap) without normals, so that welding and smoothing run.
void finish700k (benchmark::State& state)
{
    const RawMesh input = makeFinishInput (700000);

    for (auto _ : state)
    {
        state.PauseTiming();
        RawMesh raw = input;
        state.ResumeTiming();

        const auto mesh = finishMesh (raw, "torus");
        benchmark::DoNotOptimize (mesh->points.data());
    }
}

} // namespace

// Single loads, repeated, in random order across the benchmarks so that the machine's load
// falls on both sides alike; the first load of a process also pays for memory that the system
// has not handed out before, which the median leaves aside.
constexpr int repetitions = 9;

BENCHMARK (loadWithDriftglow)->DenseRange (0, 2)->Iterations (1)->Repetitions (repetitions)
    ->DisplayAggregatesOnly()->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (loadWithAssimp)->Args ({ 0, 1 })->Args ({ 1, 1 })->Args ({ 1, 0 })->Args ({ 2, 1 })->Iterations (1)
    ->Repetitions (repetitions)->DisplayAggregatesOnly()->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (finish700k)->Iterations (1)->Repetitions (repetitions)->DisplayAggregatesOnly()->UseRealTime()
    ->Unit (benchmark::kMillisecond);

// The first load in a process also pays for memory the system has not handed out before; on
// virtual machines that can cost more than the rest. These modes measure such loads, one per
// fresh process:
//   models_benchmarks --write-files <folder>
//   models_benchmarks --load-once <folder>/torus.stl ours|assimp|assimp-smooth   (prints ms)
int runSingleMode (int argc, char** argv)
{
    const std::string mode = argv[1];

    if (mode == "--write-files" && argc == 3)
    {
        TestFiles files (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
        std::printf ("%s\n%s\n%s\n", files.ply.getFullPathName().toRawUTF8(), files.stl.getFullPathName().toRawUTF8(),
                     files.obj.getFullPathName().toRawUTF8());
        return 0;
    }

    const std::string loader = argc == 4 ? argv[3] : "";

    if (mode != "--load-once" || (loader != "ours" && loader != "assimp" && loader != "assimp-smooth"))
    {
        std::fprintf (stderr, "usage: %s --write-files <folder> | --load-once <file> ours|assimp|assimp-smooth\n", argv[0]);
        return 2;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    const auto start = std::chrono::steady_clock::now();
    const auto problem = loader == "ours" ? loadOurs (file) : loadWithAssimp (file, loader == "assimp-smooth");
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;

    if (! problem.empty())
    {
        std::fprintf (stderr, "%s\n", problem.c_str());
        return 1;
    }

    std::printf ("%.1f\n", elapsed.count());
    return 0;
}

int main (int argc, char** argv)
{
    if (argc > 1 && (std::string (argv[1]) == "--write-files" || std::string (argv[1]) == "--load-once"))
        return runSingleMode (argc, argv);

    // Random interleaving unless the command line says otherwise.
    std::vector<char*> args (argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert (args.begin() + 1, interleave.data());
    int count = (int) args.size();
    args.push_back (nullptr);

    benchmark::Initialize (&count, args.data());
    testFiles();
    RatioReporter reporter ("load + finish of 1,000,000 triangles, ours vs assimp, medians (target: at least 3x faster;\n"
                            "stl*: assimp keeps the file's zero facet normals, less work than ours)",
                            { { "ply", "loadWithDriftglow/0", "loadWithAssimp/0/1" },
                              { "stl", "loadWithDriftglow/1", "loadWithAssimp/1/1" },
                              { "stl*", "loadWithDriftglow/1", "loadWithAssimp/1/0" },
                              { "obj", "loadWithDriftglow/2", "loadWithAssimp/2/1" },
                              { "finish 700k", "finish700k", "" } });
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
