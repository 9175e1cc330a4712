/*
 * Each glTF, GLB and FBX sample in the installed corpus is read by the program's own reader, and
 * then loaded again through loadModelFile. expectLoadGivesReadersResult checks that the full load
 * gives back either the reader's error or exactly what finishMesh makes of the reader's RawMesh.
 * For glTF, assimpTriangles gives an independent triangle count from the library. The
 * knownDifferences table lists the files where the two are allowed to differ. Its entries are
 * erased as their files are met, so any entry left at the end marks a stale row in the table.
 */
#include "models/FbxReader.h"
#include "models/GltfReader.h"
#include "models/ModelLoader.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <map>

// Every glTF, GLB and FBX sample model of Debian's assimp-testmodels package: each loads with
// triangles or fails with one of the readers' own texts, both read alone and loaded as the
// program loads it. glTF triangle counts are compared with the model library's own glTF import
// of the same file.
namespace
{
// A fixed install path. If the package is missing, corpusFiles returns nothing, and the size
// assertions in both tests fail with the install hint.
const juce::File corpus ("/usr/share/assimp/models");

// The only error texts readGltf may give. A glTF failure with any other text fails the test.
const juce::StringArray gltfErrors {
    "Could not parse glTF file",
    "Could not load glTF buffers (is the .bin file next to the .gltf?)",
    "This glTF uses mesh compression (Draco/meshopt), which is not supported",
    "No triangle meshes found in glTF file"
};

// Walks the corpus recursively and keeps only files. getFileExtension includes the dot, so callers
// pass ".gltf" rather than "gltf", and the match ignores case.
juce::Array<juce::File> corpusFiles (const juce::StringArray& extensions)
{
    juce::Array<juce::File> files;

    for (const auto& entry : juce::RangedDirectoryIterator (corpus, true, "*", juce::File::findFiles))
        if (extensions.contains (entry.getFile().getFileExtension(), true))
            files.add (entry.getFile());

    // Sorting fixes the visiting order, so failures are listed in the same order on every run.
    files.sort();
    return files;
}

// Texts with which mesh finishing fails a reader's triangles.
const juce::StringArray finishingErrors { "Model contains no usable triangles", "Model has no size" };

// Loading the file as the program does gives the reader's own error, or exactly what mesh
// finishing makes of the reader's triangles.
void expectLoadGivesReadersResult (const juce::File& file, bool readerOk, RawMesh& readerMesh, const juce::String& readerError)
{
    // The file is read again from disk here, independently of the reader call the test already
    // made.
    const auto loaded = loadModelFile (file);
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->name, file.getFileName());

    // A reader failure must reach the loaded mesh unchanged, with no triangles left over.
    if (! readerOk)
    {
        EXPECT_EQ (loaded->error, readerError);
        EXPECT_EQ (loaded->triangleCount, 0);
        return;
    }

    // The reader succeeded, but finishing may still reject its triangles. Only the two finishing
    // texts are accepted in that case.
    if (loaded->error.isEmpty())
        EXPECT_GE (loaded->triangleCount, 1);
    else
        EXPECT_TRUE (finishingErrors.contains (loaded->error)) << loaded->error;

    // Rebuilds the expected result from the reader's own mesh. This means any difference between
    // this and the full load comes from the loading path, not from the data.
    const auto finished = finishMesh (readerMesh, file.getFileName());
    EXPECT_EQ (loaded->error, finished->error);
    EXPECT_EQ (loaded->triangleCount, finished->triangleCount);
    EXPECT_EQ (loaded->totalTriangleCount, finished->totalTriangleCount);
    EXPECT_TRUE (loaded->vertices == finished->vertices);
    EXPECT_TRUE (loaded->points == finished->points);
}

juce::String relativeName (const juce::File& file)
{
    // Yields paths such as "glTF2/draco/2CylinderEngine.gltf". This is the form used for the
    // knownDifferences keys and for the trace.
    return file.getRelativePathFrom (corpus);
}

// Triangles of every mesh instance in the library's node tree; -1 when it cannot import.
int64_t assimpTriangles (const juce::File& file)
{
    // The importer owns the scene it returns, and frees it when it goes out of scope. So the whole
    // count is taken inside this function.
    Assimp::Importer importer;
    // Triangulate splits polygons into triangles. Point and line faces stay as they are, and the
    // face loop below skips them.
    const auto* scene = importer.ReadFile (file.getFullPathName().toStdString(), aiProcess_Triangulate);

    if (scene == nullptr || scene->mRootNode == nullptr)
        return -1;

    int64_t count = 0;
    // Uses an explicit stack instead of recursion. A mesh referenced by two nodes is counted
    // twice, once for each instance.
    std::vector<const aiNode*> pending { scene->mRootNode };

    while (! pending.empty())
    {
        const auto* node = pending.back();
        pending.pop_back();

        for (unsigned int i = 0; i < node->mNumMeshes; ++i)
        {
            const auto* mesh = scene->mMeshes[node->mMeshes[i]];

            for (unsigned int f = 0; f < mesh->mNumFaces; ++f)
                count += mesh->mFaces[f].mNumIndices == 3 ? 1 : 0;
        }

        for (unsigned int c = 0; c < node->mNumChildren; ++c)
            pending.push_back (node->mChildren[c]);
    }

    // Gives 0 when the scene imports but holds no triangles. The test treats this the same as -1.
    return count;
}

// One row for each corpus file where our reader and the library's import disagree. Rows are keyed
// by corpus-relative path.
struct KnownDifference
{
    const char* file;
    const char* ours;   // our error text, or empty when we load `triangles`
    // The reader's triangle count, expected only when `ours` is empty. Failing rows use 0.
    int triangles;
    const char* why;
};

// Where our result and the library's own import differ, and why.
const KnownDifference knownDifferences[] = {
    { "glTF/BoxTextured-glTF-Binary/BoxTextured.glb", "Could not parse glTF file", 0, "glTF 1.0 is not read (the library has a separate 1.0 importer, which fails on this file)" },
    { "glTF/BoxTextured-glTF-Embedded/BoxTextured.gltf", "Could not parse glTF file", 0, "glTF 1.0 is not read" },
    { "glTF/BoxTextured-glTF-MaterialsCommon/BoxTextured.gltf", "Could not parse glTF file", 0, "glTF 1.0 is not read" },
    { "glTF/BoxTextured-glTF/BoxTextured.gltf", "Could not parse glTF file", 0, "glTF 1.0 is not read" },
    { "glTF/CesiumMilkTruck/CesiumMilkTruck.gltf", "Could not parse glTF file", 0, "glTF 1.0 is not read" },
    { "glTF/IncorrectVertexArrays/Cube_v1.gltf", "Could not parse glTF file", 0, "glTF 1.0 is not read" },
    { "glTF/TwoBoxes/TwoBoxes.gltf", "Could not parse glTF file", 0, "glTF 1.0 is not read" },
    { "glTF2/draco/2CylinderEngine.gltf", "This glTF uses mesh compression (Draco/meshopt), which is not supported", 0, "the library decodes Draco; we do not" },
    { "glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_04.gltf", "No triangle meshes found in glTF file", 0, "triangle strip: the library converts strips and fans, we read triangle lists only" },
    { "glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_05.gltf", "No triangle meshes found in glTF file", 0, "triangle fan" },
    { "glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_11.gltf", "No triangle meshes found in glTF file", 0, "indexed triangle strip" },
    { "glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_12.gltf", "No triangle meshes found in glTF file", 0, "indexed triangle fan" },
    { "glTF2/issue_3269/texcoord_crash.gltf", "", 10, "the library rejects its malformed texture coordinates; we read POSITION only" },
    { "glTF2/wrongTypes/badExtension.gltf", "", 12, "the library rejects members of the wrong JSON type; our parser ignores them" },
    { "glTF2/wrongTypes/badNumber.gltf", "", 12, "wrongly typed member ignored" },
    { "glTF2/wrongTypes/badObject.gltf", "", 12, "wrongly typed member ignored" },
    { "glTF2/wrongTypes/badString.gltf", "", 12, "wrongly typed member ignored" },
    { "glTF2/wrongTypes/badUint.gltf", "", 12, "wrongly typed member ignored" },
};
} // namespace

TEST (ModelCorpus, GltfFilesLoadOrFailWithTheirTextsAndMatchTheLibrarysCounts)
{
    // Rows are removed as their files are met. Whatever is still in the map after the loop was
    // never found in the corpus.
    std::map<juce::String, const KnownDifference*> differences;

    for (const auto& d : knownDifferences)
        differences[d.file] = &d;

    const auto files = corpusFiles ({ ".gltf", ".glb" });
    // Guards against an empty or partial corpus, which would otherwise let the test pass having
    // checked almost nothing.
    ASSERT_GE (files.size(), 50) << "is assimp-testmodels installed?";

    for (const auto& file : files)
    {
        const auto name = relativeName (file);
        SCOPED_TRACE (name);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));

        RawMesh mesh;
        juce::String error;
        // Gets the file as well as its bytes, so that a .gltf can find its .bin buffers next to
        // it.
        const bool ok = readGltf (file, bytes, mesh, error);

        // Reader contract: success exactly when at least one triangle was produced.
        EXPECT_EQ (ok, mesh.triangleCount() > 0);
        EXPECT_TRUE (ok || gltfErrors.contains (error)) << error;

        // Computed for every file, but only consulted when the file has no knownDifferences row.
        const auto theirs = assimpTriangles (file);
        const auto known = differences.find (name);
        // Taken before the mesh is passed by non-const reference into finishMesh.
        const auto readerTriangles = mesh.triangleCount();
        expectLoadGivesReadersResult (file, ok, mesh, error);

        if (known != differences.end())
        {
            EXPECT_EQ (error, juce::String (known->second->ours)) << known->second->why;
            EXPECT_EQ ((int64_t) readerTriangles, (int64_t) known->second->triangles) << known->second->why;
            // For example, badNumber.gltf must give an empty error and 12 triangles, whatever the
            // library counts. Its row is then dropped, so the final loop does not report it.
            differences.erase (known);
        }
        else if (theirs <= 0)
        {
            // Neither finds triangles (no meshes, missing buffers, every index out of range...).
            EXPECT_FALSE (ok) << readerTriangles << " triangles";
        }
        else
        {
            // With no listed difference, the reader must match the library's instance-triangle
            // count exactly.
            EXPECT_EQ ((int64_t) readerTriangles, theirs);
        }
    }

    // A leftover row means a listed file was renamed or removed, and the table needs updating.
    for (const auto& d : differences)
        ADD_FAILURE() << "no longer in the corpus: " << d.first;
}

TEST (ModelCorpus, FbxFilesLoadOrFailWithTheirTexts)
{
    const auto files = corpusFiles ({ ".fbx" });
    ASSERT_GE (files.size(), 15) << "is assimp-testmodels installed?";
    int loaded = 0;

    for (const auto& file : files)
    {
        SCOPED_TRACE (relativeName (file));

        RawMesh mesh;
        juce::String error;
        const bool ok = readFbx (file, mesh, error);

        EXPECT_EQ (ok, mesh.triangleCount() > 0);
        // FBX failures are either a wrapped read error with the fixed prefix, or the no-meshes
        // text.
        EXPECT_TRUE (ok || error.startsWith ("Could not read FBX: ") || error == "No meshes found in FBX file") << error;
        // One normal per position, including for failed reads.
        EXPECT_EQ (mesh.positions.size(), mesh.normals.size());

        // Normals come from the file or are generated: none is left zero.
        for (auto n : mesh.normals)
            ASSERT_GT (dot (n, n), 0.0f);

        // Counts successful reads. After the loop this is compared with the number of files minus
        // one.
        loaded += ok ? 1 : 0;
        expectLoadGivesReadersResult (file, ok, mesh, error);
    }

    // One sample is a binary layout the library cannot tokenise; every other one loads.
    EXPECT_EQ (loaded, files.size() - 1);
}
