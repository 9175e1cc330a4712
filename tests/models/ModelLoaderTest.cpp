/*
 * Drives loadModelFile and the extension helpers with real files. Each test gets a fresh temporary
 * folder, which is deleted afterwards. The write helper creates any missing parent folders, and
 * keeps empty files on disk. Failure cases check that every error still returns a mesh named after
 * the file, with no triangles, vertices or points. The size limit and special files are checked
 * without reading large or blocking inputs.
 */
#include <gtest/gtest.h>

#include "models/ModelLoader.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
class ModelLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("driftglow-model-loader", "", false);
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const std::string& bytes)
    {
        auto file = folder.getChildFile (name);
        // Needed for names with a folder part, such as "models.old/mesh".
        file.getParentDirectory().createDirectory();
        // (replaceWithData deletes the file when given no bytes)
        EXPECT_TRUE (bytes.empty() ? file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    // A sparse file of the given size; false where the file system cannot make one.
    bool makeSparse (const juce::File& file, juce::int64 size)
    {
        // Extends the file to the size without writing data. It returns false if either creating
        // or truncating fails, and the caller then skips the test.
        return file.create() && ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size) == 0;
    }

    juce::File folder;
};

// The smallest OBJ with one face. It is used both for a successful load and to show that a wrong
// extension rejects valid content.
const std::string triangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
} // namespace

TEST (ModelFiles, ExtensionsAndWildcard)
{
    // Compared as an exact string, so the order of the patterns matters.
    EXPECT_EQ (getModelFileWildcard(), "*.glb;*.gltf;*.fbx;*.obj;*.stl;*.ply");

    // Only the last extension counts, and case is ignored. "never/written.obj" shows the file need
    // not exist.
    for (const char* name : { "MODEL.GLB", "model.Obj", "archive.tar.stl", "a.gltf", "b.fbx", "c.ply", "never/written.obj" })
        EXPECT_TRUE (isSupportedModelFile (juce::File::getCurrentWorkingDirectory().getChildFile (name))) << name;

    // A dot in a folder name gives no extension, a bare "stl" has none, and ".bak" is the last
    // extension of "model.obj.bak".
    for (const char* name : { "models.old/mesh", "notes.txt", "stl", "model.obj.bak" })
        EXPECT_FALSE (isSupportedModelFile (juce::File::getCurrentWorkingDirectory().getChildFile (name))) << name;
}

TEST_F (ModelLoaderTest, LoadsAFileAndNamesTheMeshAfterIt)
{
    const auto mesh = loadModelFile (write ("Tri.OBJ", triangleObj));
    EXPECT_TRUE (mesh->error.isEmpty()) << mesh->error;
    EXPECT_EQ (mesh->name, "Tri.OBJ");
    EXPECT_EQ (mesh->triangleCount, 1);
}

TEST_F (ModelLoaderTest, ErrorTexts)
{
    // A folder named like a model file must be reported just as a missing file is.
    folder.getChildFile ("thing.obj").createDirectory();

    struct Case { juce::File file; const char* error; };
    // "flat.stl" has three collinear corners: it reads, but finishing finds no usable triangle.
    const Case cases[] = {
        { folder.getChildFile ("missing.ply"), "File not found" },
        { folder.getChildFile ("thing.obj"), "File not found" },
        { juce::File(), "File not found" },
        { write ("empty.stl", ""), "Could not read file" },
        { write ("notes.txt", "hello"), "Unsupported model format" },
        { write ("models.old/mesh", triangleObj), "Unsupported model format" },
        { write ("nothing.obj", "# no faces\n"), "No faces found in OBJ file" },
        { write ("short.ply", "ply\n"), "PLY header is incomplete" },
        { write ("flat.stl", "vertex 0 0 0 vertex 1 1 1 vertex 2 2 2"), "Model contains no usable triangles" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        const auto mesh = loadModelFile (c.file);
        ASSERT_NE (mesh, nullptr);
        EXPECT_EQ (mesh->error, c.error);
        EXPECT_EQ (mesh->name, c.file.getFileName());
        EXPECT_EQ (mesh->triangleCount, 0);
        // A failed load keeps no geometry at all.
        EXPECT_TRUE (mesh->vertices.empty() && mesh->points.empty());
    }
}

TEST_F (ModelLoaderTest, FormatsOfOtherReadersNeverFakeASuccess)
{
    // An empty FBX file is not read here: it goes straight to the FBX reader.
    const auto fbx = loadModelFile (write ("empty.fbx", ""));
    EXPECT_TRUE (fbx->error.isNotEmpty());
    EXPECT_NE (fbx->error, "Could not read file");

    for (const char* name : { "scene.glb", "scene.gltf" })
        EXPECT_TRUE (loadModelFile (write (name, "not a scene"))->error.isNotEmpty()) << name;

    // Unlike the empty FBX above, an empty GLB stops at the loader's own read.
    EXPECT_EQ (loadModelFile (write ("empty.glb", ""))->error, "Could not read file");
}

TEST_F (ModelLoaderTest, SizeLimitIsOnePointFiveGigabytes)
{
    // A file of exactly the limit is read; reading 1.5 GB in a test is too slow, so that side
    // is checked on the rule itself.
    EXPECT_TRUE (isModelFileSizeAllowed (1572864000));
    // The boundary is inclusive: exactly the limit passes, and one byte more is rejected.
    EXPECT_FALSE (isModelFileSizeAllowed (1572864001));

    const auto overLimit = folder.getChildFile ("over.fbx");

    if (! makeSparse (overLimit, 1572864001))
        GTEST_SKIP() << "no sparse files here";

    // The size is refused without reading the sparse file's contents.
    EXPECT_EQ (loadModelFile (overLimit)->error, "File is too large (over 1.5 GB)");
}

TEST_F (ModelLoaderTest, SpecialFilesAreNotReadAsModels)
{
    // Reading a FIFO whole would block forever.
    const auto fifo = folder.getChildFile ("pipe.ply");
    // A FIFO with no writer. The loader must refuse it with the read error instead of waiting for
    // data.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (loadModelFile (fifo)->error, "Could not read file");
}
