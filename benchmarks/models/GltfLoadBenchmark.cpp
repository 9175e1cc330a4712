#include "models/GltfReader.h"
#include "tests/models/GltfFixture.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <benchmark/benchmark.h>

// Load time of glTF files by our reader against the model library's own glTF import of the
// same file: the largest sample model of assimp-testmodels and a generated binary file of
// 1,000,000 triangles (a 500 x 1000 grid of quads with normals and 32-bit indices).
namespace
{
const juce::File largestSample ("/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb");

juce::File generatedGrid()
{
    static const juce::File file = []
    {
        constexpr uint32_t columns = 500, rows = 1000;
        std::vector<float> positions, normals;
        std::vector<uint32_t> indices;

        for (uint32_t y = 0; y <= rows; ++y)
        {
            for (uint32_t x = 0; x <= columns; ++x)
            {
                positions.insert (positions.end(), { (float) x, (float) y, std::sin ((float) (x + y) * 0.05f) });
                normals.insert (normals.end(), { 0.0f, 0.0f, 1.0f });
            }
        }

        for (uint32_t y = 0; y < rows; ++y)
        {
            for (uint32_t x = 0; x < columns; ++x)
            {
                const uint32_t a = y * (columns + 1) + x, b = a + 1, c = a + columns + 1, d = c + 1;
                indices.insert (indices.end(), { a, b, d, a, d, c });
            }
        }

        GltfFixture f;
        f.addVec3 (positions);
        f.addVec3 (normals);
        f.addAccessor (f.addView (indices.data(), indices.size() * 4), 5125, indices.size(), "SCALAR");
        f.meshes = R"([{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":2}]}])";
        f.nodes = R"([{"mesh":0}])";

        const auto out = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("driftglow-grid-1m.glb");
        const auto bytes = f.glb();
        out.replaceWithData (bytes.getData(), bytes.getSize());
        return out;
    }();

    return file;
}

void ours (benchmark::State& state, const juce::File& file)
{
    size_t triangles = 0;

    for (auto _ : state)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        RawMesh mesh;
        juce::String error;

        if (! readGltf (file, bytes, mesh, error))
            state.SkipWithError (error.toRawUTF8());

        triangles = mesh.triangleCount();
        benchmark::DoNotOptimize (mesh.positions.data());
    }

    state.counters["triangles"] = (double) triangles;
}

// The same with one RawMesh kept across iterations: its memory is already mapped, so this
// shows the reading alone, without the first touch of fresh pages for the corner arrays
// (which costs several hundred ms per 100 MB on a virtual machine).
void oursIntoWarmMesh (benchmark::State& state, const juce::File& file)
{
    RawMesh mesh;

    for (auto _ : state)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        mesh.positions.clear();
        mesh.normals.clear();
        juce::String error;

        if (! readGltf (file, bytes, mesh, error))
            state.SkipWithError (error.toRawUTF8());

        benchmark::DoNotOptimize (mesh.positions.data());
    }

    state.counters["triangles"] = (double) mesh.triangleCount();
}

void theirs (benchmark::State& state, const juce::File& file)
{
    size_t triangles = 0;

    for (auto _ : state)
    {
        Assimp::Importer importer;
        const auto* scene = importer.ReadFile (file.getFullPathName().toStdString(), aiProcess_Triangulate);

        if (scene == nullptr)
            state.SkipWithError (importer.GetErrorString());
        else
            for (unsigned int i = 0; i < scene->mNumMeshes; ++i)
                triangles = i == 0 ? scene->mMeshes[i]->mNumFaces : triangles + scene->mMeshes[i]->mNumFaces;
    }

    state.counters["triangles"] = (double) triangles;
}
} // namespace

BENCHMARK_CAPTURE (ours, largestSample, largestSample)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (oursIntoWarmMesh, largestSample, largestSample)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (theirs, largestSample, largestSample)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (ours, grid1M, generatedGrid())->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (oursIntoWarmMesh, grid1M, generatedGrid())->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (theirs, grid1M, generatedGrid())->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
