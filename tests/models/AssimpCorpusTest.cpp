#include <gtest/gtest.h>

#include "models/ModelLoader.h"
#include "models/ObjReader.h"
#include "models/PlyReader.h"
#include "models/StlReader.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <functional>
#include <map>
#include <set>

namespace
{
// Triangles assimp makes of a file: every 3-index face of every mesh placed in the scene,
// optionally after its own removal of degenerate triangles (equal corners or no area).
int countAssimpTriangles (const juce::File& file, bool dropDegenerates)
{
    Assimp::Importer importer;
    importer.SetPropertyBool (AI_CONFIG_PP_FD_REMOVE, true);
    importer.SetPropertyBool (AI_CONFIG_PP_FD_CHECKAREA, true);
    const aiScene* scene = importer.ReadFile (file.getFullPathName().toStdString(),
                                              aiProcess_Triangulate | (dropDegenerates ? (unsigned int) aiProcess_FindDegenerates : 0u));
    if (scene == nullptr || scene->mRootNode == nullptr)
        return 0;

    std::function<int (const aiNode*)> countNode = [&] (const aiNode* node)
    {
        int count = 0;

        for (unsigned m = 0; m < node->mNumMeshes; ++m)
        {
            const aiMesh* mesh = scene->mMeshes[node->mMeshes[m]];

            for (unsigned f = 0; f < mesh->mNumFaces; ++f)
                count += mesh->mFaces[f].mNumIndices == 3 ? 1 : 0;
        }

        for (unsigned c = 0; c < node->mNumChildren; ++c)
            count += countNode (node->mChildren[c]);

        return count;
    };

    return countNode (scene->mRootNode);
}

// Triangles our reader produces, before mesh finishing.
int countReaderTriangles (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    RawMesh mesh;
    juce::String error;
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".ply")      readPly (bytes, mesh, error);
    else if (extension == ".stl") readStl (bytes, mesh, error);
    else                          readObj (bytes, mesh, error);

    return (int) mesh.triangleCount();
}

// The files where we and assimp part ways, and why. Every other file must agree: our reader
// makes as many triangles as assimp (triangulating its polygons), and mesh finishing keeps as many
// as assimp does after removing its degenerate triangles.
struct Expected
{
    int readerTriangles;    // triangles our reader makes
    int usableTriangles;    // triangles left after mesh finishing
    const char* error;      // our error text, empty when the file loads
    const char* reason;
};

const std::map<juce::String, Expected> differences = {
    { "invalid/malformed.obj", { 8, 7, "",
      "assimp rejects the whole file for the face index 12 (of 8 vertices); we drop that face and "
      "the one with index 0, and mesh finishing drops the degenerate triangle of \"f 5 8 8 1\"" } },
    { "PLY/points.ply", { 4, 4, "",
      "a point cloud (no faces): we show each point as a small triangle, assimp gives points only" } },
    { "PLY/pond.0.ply", { 70048, 0, "Model contains no usable triangles",
      "a point cloud cut off 3 rows short of its 70051 vertices, with coordinates up to 3.4e38: "
      "the point triangles' size (0.004 of the bounding box diagonal) overflows to infinity, so "
      "finishing finds no usable triangle; assimp gives points only" } },
    { "PLY/issue623.ply", { 16, 16, "",
      "the vertex element declares a vertex_indices list that its rows do not hold, and there is "
      "no face element: the rows run out of step and the 16 rows read become a point cloud; "
      "assimp makes no faces" } },
    { "OBJ/regr01.obj", { 2710, 2706, "",
      "both drop the 4 triangles without area; assimp's area test also drops 12 tiny triangles "
      "whose area in single precision is still above 0, which we keep" } },
};

const juce::StringArray loadErrors {
    "File not found", "Could not read file", "Unsupported model format", "Could not load model",
    "Not a PLY file", "PLY header is incomplete", "PLY vertices have no x/y/z", "PLY data ended unexpectedly",
    "No geometry found in PLY file", "No triangles found in STL file", "No faces found in OBJ file",
    "Model contains no usable triangles", "Model has no size"
};
} // namespace

TEST (AssimpCorpus, EveryPlyStlAndObjFileAgreesWithAssimpOrIsExplained)
{
    const juce::File root (DRIFTGLOW_ASSIMP_MODELS);
    ASSERT_TRUE (root.isDirectory()) << "install Debian's assimp-testmodels";

    int files = 0;
    std::set<juce::String> seen;

    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*"))
    {
        const auto extension = file.getFileExtension().toLowerCase();

        if (extension != ".ply" && extension != ".stl" && extension != ".obj")
            continue;

        const auto relative = file.getRelativePathFrom (root);
        SCOPED_TRACE (relative);
        ++files;

        const auto mesh = loadModelFile (file);
        ASSERT_NE (mesh, nullptr);

        const int readerTriangles = countReaderTriangles (file);
        const auto found = differences.find (relative);

        if (mesh->error.isNotEmpty())
        {
            EXPECT_TRUE (loadErrors.contains (mesh->error)) << mesh->error;
            EXPECT_EQ (mesh->totalTriangleCount, 0);
        }
        else
        {
            EXPECT_GE (mesh->triangleCount, 1);
        }

        if (found != differences.end())
        {
            seen.insert (relative);
            EXPECT_EQ (readerTriangles, found->second.readerTriangles) << found->second.reason;
            EXPECT_EQ (mesh->totalTriangleCount, found->second.usableTriangles) << found->second.reason;
            EXPECT_EQ (mesh->error, found->second.error) << found->second.reason;
            continue;
        }

        // Files that assimp cannot read either (empty ones) or that hold no faces (points,
        // lines, UTF-16 text) count as 0 triangles on both sides.
        EXPECT_EQ (readerTriangles, countAssimpTriangles (file, false));
        EXPECT_EQ (mesh->totalTriangleCount, countAssimpTriangles (file, true));
    }

    EXPECT_GE (files, 40);
    EXPECT_EQ (seen.size(), differences.size()) << "an explained file is no longer in the corpus";
}
