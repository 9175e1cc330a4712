#include "benchmarks/models/RatioReporter.h"

#include "models/MeshData.h"
#include "models/ModelLoader.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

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

    TestFiles()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("driftglow-bench", "", false);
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

    ~TestFiles() { folder.deleteRecursively(); }

    const juce::File& get (int format) const { return format == 0 ? ply : (format == 1 ? stl : obj); }
};

const TestFiles& testFiles()
{
    static const TestFiles files;
    return files;
}

const char* formatName (int format) { return format == 0 ? "ply" : (format == 1 ? "stl" : "obj"); }

void loadWithDriftglow (benchmark::State& state)
{
    const auto& file = testFiles().get ((int) state.range (0));

    for (auto _ : state)
    {
        const auto mesh = loadModelFile (file);

        if (mesh->error.isNotEmpty() || mesh->totalTriangleCount != 2 * ringsAround * ringSides)
            state.SkipWithError (mesh->error.toRawUTF8());

        benchmark::DoNotOptimize (mesh->vertices.data());
    }

    state.SetLabel (formatName ((int) state.range (0)));
}

// The nearest assimp equivalent of our loading: triangulate, drop degenerate triangles and make
// smooth normals where the file has none (assimp neither caps, normalises nor samples points).
void loadWithAssimp (benchmark::State& state)
{
    const auto& file = testFiles().get ((int) state.range (0));

    for (auto _ : state)
    {
        Assimp::Importer importer;
        importer.SetPropertyBool (AI_CONFIG_PP_FD_REMOVE, true);
        const aiScene* scene = importer.ReadFile (file.getFullPathName().toStdString(),
                                                  aiProcess_Triangulate | aiProcess_FindDegenerates | aiProcess_GenSmoothNormals);

        if (scene == nullptr || scene->mNumMeshes == 0)
            state.SkipWithError ("assimp could not load the file");
        else
            benchmark::DoNotOptimize (scene->mMeshes[0]->mNormals);
    }

    state.SetLabel (formatName ((int) state.range (0)));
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

BENCHMARK (loadWithDriftglow)->DenseRange (0, 2)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (loadWithAssimp)->DenseRange (0, 2)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (finish700k)->Iterations (5)->UseRealTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    testFiles();
    RatioReporter reporter ("load + finish of 1,000,000 triangles, ours vs assimp (target: at least 3x faster)",
                            { { "ply", "loadWithDriftglow/0", "loadWithAssimp/0" },
                              { "stl", "loadWithDriftglow/1", "loadWithAssimp/1" },
                              { "obj", "loadWithDriftglow/2", "loadWithAssimp/2" } });
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
