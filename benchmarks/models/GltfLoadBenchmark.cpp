#include "benchmarks/models/RatioReporter.h"

#include "models/GltfReader.h"
#include "models/ModelLoader.h"
#include "tests/models/GltfFixture.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>

// Load time of glTF files as the program loads them (read, flatten, finish: the 700000-triangle
// cap, normalising, smooth normals where missing, the surface points) against the model
// library's own glTF import of the same file with its nearest post-processing, for the largest
// sample model of assimp-testmodels and a generated binary file of 1,000,000 triangles (a
// 500 x 1000 grid of quads with normals and 32-bit indices). The reader alone is timed as well.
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

// The whole load, as the model-load job runs it.
void loadModel (benchmark::State& state, const juce::File& file)
{
    int triangles = 0;

    for (auto _ : state)
    {
        const auto mesh = loadModelFile (file);

        if (mesh->error.isNotEmpty())
            state.SkipWithError (mesh->error.toRawUTF8());

        triangles = mesh->totalTriangleCount;
        benchmark::DoNotOptimize (mesh->points.data());
    }

    state.counters["triangles"] = (double) triangles;
}

// The library's glTF import with the post-processing nearest to ours: triangulate, bake the node
// transforms into the vertices, drop degenerate triangles and make smooth normals where the
// file has none (it neither caps, normalises nor samples points).
void loadWithAssimp (benchmark::State& state, const juce::File& file)
{
    unsigned int triangles = 0;

    for (auto _ : state)
    {
        Assimp::Importer importer;
        importer.SetPropertyBool (AI_CONFIG_PP_FD_REMOVE, true);
        const auto* scene = importer.ReadFile (file.getFullPathName().toStdString(),
                                               aiProcess_Triangulate | aiProcess_PreTransformVertices
                                                   | aiProcess_FindDegenerates | aiProcess_GenSmoothNormals);

        if (scene == nullptr)
        {
            state.SkipWithError (importer.GetErrorString());
            break;
        }

        triangles = 0;

        for (unsigned int i = 0; i < scene->mNumMeshes; ++i)
            triangles += scene->mMeshes[i]->mNumFaces;
    }

    state.counters["triangles"] = (double) triangles;
}

// Our reader alone, into a fresh mesh: the file read and flattened, nothing finished.
void readOnly (benchmark::State& state, const juce::File& file)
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

// The reader into one mesh kept across iterations: its memory is already mapped, so this shows
// the reading alone, without the first touch of fresh pages for the corner arrays (which costs
// several hundred ms per 100 MB on a virtual machine).
void readIntoWarmMesh (benchmark::State& state, const juce::File& file)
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
} // namespace

BENCHMARK_CAPTURE (loadModel, largestSample, largestSample)->Iterations (10)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (loadWithAssimp, largestSample, largestSample)->Iterations (10)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (loadModel, grid1M, generatedGrid())->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (loadWithAssimp, grid1M, generatedGrid())->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readOnly, largestSample, largestSample)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readIntoWarmMesh, largestSample, largestSample)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readOnly, grid1M, generatedGrid())->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readIntoWarmMesh, grid1M, generatedGrid())->UseRealTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter ("glTF load (read + finish) ours vs assimp (triangulate, pre-transform, degenerates, smooth normals)",
                            { { "largest sample", "loadModel/largestSample", "loadWithAssimp/largestSample" },
                              { "1M-triangle GLB", "loadModel/grid1M", "loadWithAssimp/grid1M" } });
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
