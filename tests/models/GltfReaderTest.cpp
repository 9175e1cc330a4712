#include "models/GltfReader.h"
#include "models/GltfFixture.h"
#include "models/ModelLoader.h"
#include "models/ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
const juce::String parseFailed = "Could not parse glTF file";
const juce::String buffersFailed = "Could not load glTF buffers (is the .bin file next to the .gltf?)";
const juce::String compressed = "This glTF uses mesh compression (Draco/meshopt), which is not supported";
const juce::String noTriangles = "No triangle meshes found in glTF file";

// A unit quad in the z = 0 plane: four corners, normals along +z, two triangles.
const std::vector<float> quadPositions { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 };
const std::vector<float> quadNormals { 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 };
const std::vector<uint16_t> quadIndices { 0, 1, 2, 0, 2, 3 };

// One mesh, the quad, with positions (accessor 0), normals (1) and indices (2); one node.
GltfFixture quadFixture()
{
    GltfFixture f;
    f.addVec3 (quadPositions);
    f.addVec3 (quadNormals);
    f.addIndices (quadIndices);
    f.meshes = R"([{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":2}]}])";
    f.nodes = R"([{"mesh":0}])";
    return f;
}

using Result = ReadResult;

class GltfReaderTest : public ReaderFileTest
{
protected:
    Result readFile (const juce::File& file)
    {
        Result r;
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        r.ok = readGltf (file, bytes, r.mesh, r.error);
        r.check();
        return r;
    }

    Result readText (const juce::String& text, const juce::String& name = "model.gltf")
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithText (text);
        return readFile (file);
    }

    Result readBytes (const juce::MemoryBlock& bytes, const juce::String& name = "model.glb")
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return readFile (file);
    }

    // The fixture as a ".gltf" beside its ".bin".
    Result readSeparate (const GltfFixture& f)
    {
        folder.getChildFile ("model.bin").replaceWithData (f.bin.getData(), f.bin.getSize());
        return readText (f.separateJson ("model.bin"));
    }

    // The fixture as a binary container that is refused before anything is read or set aside,
    // and that loading reports as running out of memory.
    void expectRefusedBeforeReading (const GltfFixture& f)
    {
        const auto file = folder.getChildFile ("refused.glb");
        const auto bytes = f.glb();
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        RawMesh mesh;
        juce::String error;
        EXPECT_THROW (readGltf (file, bytes, mesh, error), std::bad_alloc);
        EXPECT_EQ (mesh.positions.capacity(), 0u);
        EXPECT_EQ (loadModelFile (file)->error, "Not enough memory to load this model");
    }
};

// A JSON array of count copies of one item.
juce::String repeatedJson (const char* item, int count)
{
    juce::StringArray list;

    for (int i = 0; i < count; ++i)
        list.add (item);

    return "[" + list.joinIntoString (",") + "]";
}

void expectFloat3 (Float3 actual, Float3 expected)
{
    EXPECT_FLOAT_EQ (actual.x, expected.x);
    EXPECT_FLOAT_EQ (actual.y, expected.y);
    EXPECT_FLOAT_EQ (actual.z, expected.z);
}
} // namespace

TEST_F (GltfReaderTest, SeparateEmbeddedAndBinaryFormsGiveTheSameTriangles)
{
    const auto f = quadFixture();
    const Result results[] = { readSeparate (f), readText (f.embeddedJson()), readBytes (f.glb()) };

    for (const auto& r : results)
    {
        ASSERT_TRUE (r.ok) << r.error;
        ASSERT_EQ (r.mesh.triangleCount(), 2u);
        expectFloat3 (r.mesh.positions[0], { 0, 0, 0 });
        expectFloat3 (r.mesh.positions[1], { 1, 0, 0 });
        expectFloat3 (r.mesh.positions[2], { 1, 1, 0 });
        expectFloat3 (r.mesh.positions[5], { 0, 1, 0 });

        for (auto n : r.mesh.normals)
            expectFloat3 (n, { 0, 0, 1 });
    }
}

TEST_F (GltfReaderTest, ContainerIsToldByContentNotByName)
{
    const auto f = quadFixture();
    EXPECT_EQ (readBytes (f.glb(), "binary.gltf").mesh.triangleCount(), 2u);

    const auto text = f.embeddedJson();
    EXPECT_EQ (readBytes (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), "text.glb").mesh.triangleCount(), 2u);
}

TEST_F (GltfReaderTest, BufferThatCannotBeLoadedGivesBufferError)
{
    const auto f = quadFixture();

    // No ".bin" beside the ".gltf".
    EXPECT_EQ (readText (f.separateJson ("missing.bin")).error, buffersFailed);

    // A ".bin" shorter than the buffer it holds.
    folder.getChildFile ("short.bin").replaceWithData (f.bin.getData(), f.bin.getSize() - 4);
    EXPECT_EQ (readText (f.separateJson ("short.bin")).error, buffersFailed);

    // Broken base64.
    EXPECT_EQ (readText (f.json (f.bufferWithUri ("data:application/octet-stream;base64,@@@@"))).error, buffersFailed);

    // A FIFO is never opened as if it were a file (reading it would block for ever).
    const auto fifo = folder.getChildFile ("fifo.bin");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (readText (f.separateJson ("fifo.bin")).error, buffersFailed);

    // Buffers are looked up beside the file only, not in the working directory.
    const auto elsewhere = folder.getChildFile ("sub");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    elsewhere.getChildFile ("model.bin").replaceWithData (f.bin.getData(), f.bin.getSize());
    const auto previous = juce::File::getCurrentWorkingDirectory();
    elsewhere.setAsCurrentWorkingDirectory();
    const auto r = readText (f.separateJson ("model.bin"));
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (r.error, buffersFailed);

    // A relative path that leaves the folder is still resolved from the file's own folder.
    EXPECT_TRUE (readText (f.separateJson ("sub/model.bin")).ok);
    EXPECT_TRUE (readText (f.separateJson ("sub/../sub/model.bin")).ok);
}

TEST_F (GltfReaderTest, OnlyTrianglePrimitivesAreRead)
{
    auto f = quadFixture();

    // Points, lines, line loop, line strip, triangle strip and triangle fan are all skipped.
    f.meshes = R"([{"primitives":[)";

    for (int mode : { 0, 1, 2, 3, 5, 6 })
        f.meshes << R"({"attributes":{"POSITION":0},"indices":2,"mode":)" << mode << (mode == 6 ? "}" : "},");

    f.meshes << "]}]";
    EXPECT_EQ (readText (f.embeddedJson()).error, noTriangles);

    // Mode 4 given explicitly is the same as no mode.
    f.meshes = R"([{"primitives":[{"attributes":{"POSITION":0},"indices":2,"mode":4},{"attributes":{"POSITION":0},"mode":5}]}])";
    EXPECT_EQ (readText (f.embeddedJson()).mesh.triangleCount(), 2u);
}

TEST_F (GltfReaderTest, EveryNodeIsReadInArrayOrderWithItsOwnTransform)
{
    auto f = quadFixture();
    f.addVec3 ({ 5, 5, 5, 6, 5, 5, 5, 6, 5 }); // accessor 3: a triangle of its own
    f.meshes = R"([{"primitives":[{"attributes":{"POSITION":3}}]},
                   {"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":2}]},
                   {"primitives":[{"attributes":{"POSITION":3}}]}])";
    // Mesh 1 is used by two nodes; node 1 is reached by no scene; meshes 0 and 2 by no node.
    f.nodes = R"([{"mesh":1,"translation":[10,0,0]},{"mesh":1,"scale":[2,2,2]},{"children":[]}])";
    f.scenes = R"([{"nodes":[0]}])";

    const auto r = readText (f.embeddedJson());
    ASSERT_TRUE (r.ok) << r.error;
    ASSERT_EQ (r.mesh.triangleCount(), 4u);
    expectFloat3 (r.mesh.positions[1], { 11, 0, 0 });
    expectFloat3 (r.mesh.positions[2], { 11, 1, 0 });
    expectFloat3 (r.mesh.positions[7], { 2, 0, 0 });
    expectFloat3 (r.mesh.positions[8], { 2, 2, 0 });

    // Normals go through the plain 3 x 3 block, unnormalised.
    expectFloat3 (r.mesh.normals[0], { 0, 0, 1 });
    expectFloat3 (r.mesh.normals[6], { 0, 0, 2 });
}

TEST_F (GltfReaderTest, MeshPlacedByFarTooManyNodesIsRefusedAsRunningOutOfMemory)
{
    const char* const node = R"({"mesh":0})";

    // Placed by 1000 nodes, the quad gives far more corners than its data has bytes: it loads.
    auto f = quadFixture();
    f.nodes = repeatedJson (node, 1000);
    EXPECT_EQ (readBytes (f.glb()).mesh.triangleCount(), 2000u);

    // 2^20 corners that no data backs (they read as zeros), placed by 65 nodes: 68 million corners
    // from a file of a few kilobytes.
    f.accessors.add (R"({"componentType":5126,"count":1048576,"type":"VEC3"})");
    f.meshes = R"([{"primitives":[{"attributes":{"POSITION":3}}]}])";
    f.nodes = repeatedJson (node, 65);
    expectRefusedBeforeReading (f);
}

TEST_F (GltfReaderTest, WorldTransformsCombineParentsWithoutLoopingForEver)
{
    auto f = quadFixture();
    // The parent turns a quarter round z (x -> y) and moves by (0, 0, 3); the child is
    // given as a matrix that moves by (1, 0, 0).
    f.nodes = R"([{"children":[1],"rotation":[0,0,0.70710678,0.70710678],"translation":[0,0,3]},
                  {"mesh":0,"matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1]}])";

    auto r = readText (f.embeddedJson());
    ASSERT_EQ (r.mesh.triangleCount(), 2u);
    // Corner (1, 0, 0) -> child (2, 0, 0) -> parent (0, 2, 3).
    EXPECT_NEAR (r.mesh.positions[1].x, 0.0f, 1e-6f);
    EXPECT_NEAR (r.mesh.positions[1].y, 2.0f, 1e-6f);
    EXPECT_NEAR (r.mesh.positions[1].z, 3.0f, 1e-6f);

    // Parents that lead round in a loop: the loop is cut, the meshes still load.
    f.nodes = R"([{"mesh":0,"children":[1],"translation":[1,0,0]},{"mesh":0,"children":[0]},{"mesh":0,"children":[2]}])";
    r = readText (f.embeddedJson());
    EXPECT_EQ (r.mesh.triangleCount(), 6u);

    // A node with two parents, a child or mesh that does not exist: not a readable document.
    for (auto nodes : { R"([{"children":[2]},{"children":[2]},{"mesh":0}])",
                        R"([{"mesh":0,"children":[7]}])",
                        R"([{"mesh":3}])",
                        R"([{"mesh":0,"translation":[1,2]}])" })
    {
        f.nodes = nodes;
        EXPECT_EQ (readText (f.embeddedJson()).error, parseFailed) << nodes;
    }
}

TEST_F (GltfReaderTest, IndexRules)
{
    struct Case
    {
        std::vector<uint16_t> indices;
        size_t triangles;
    };

    const Case cases[] = {
        { { 0, 1, 2, 0, 2, 4 }, 1 },        // index equal to the POSITION count: only that triangle goes
        { { 0, 1, 2, 0, 2, 3, 1 }, 2 },     // 7 indices: the leftover one is ignored
        { { 0, 1 }, 0 },                    // not even one triangle
        { { 9, 9, 9, 0, 1, 2, 3, 2, 1 }, 2 },
    };

    for (const auto& c : cases)
    {
        GltfFixture f;
        f.addVec3 (quadPositions);
        f.addIndices (c.indices);
        f.meshes = R"([{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])";
        f.nodes = R"([{"mesh":0}])";
        const auto r = readBytes (f.glb());
        EXPECT_EQ (r.mesh.triangleCount(), c.triangles);
        EXPECT_EQ (r.error, c.triangles == 0 ? noTriangles : juce::String());
    }

    // Without indices, consecutive corners make the triangles and leftovers are ignored.
    GltfFixture f;
    f.addVec3 ({ 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1 });
    f.meshes = R"([{"primitives":[{"attributes":{"POSITION":0}}]}])";
    f.nodes = R"([{"mesh":0}])";
    const auto r = readBytes (f.glb());
    ASSERT_EQ (r.mesh.triangleCount(), 1u);
    expectFloat3 (r.mesh.positions[2], { 0, 1, 0 });
}

TEST_F (GltfReaderTest, NormalsAreUsedOnlyWhenTheyCoverEveryCorner)
{
    auto f = quadFixture();
    f.addVec3 ({ 0, 0, 1, 0, 0, 1, 0, 0, 1 }); // accessor 3: three normals for four corners
    f.meshes = R"([{"primitives":[{"attributes":{"POSITION":0,"NORMAL":3},"indices":2}]}])";

    const auto r = readBytes (f.glb());
    ASSERT_EQ (r.mesh.triangleCount(), 2u);

    for (auto n : r.mesh.normals)
        expectFloat3 (n, { 0, 0, 0 });

    // Without any NORMAL attribute the corners get zero normals as well.
    f.meshes = R"([{"primitives":[{"attributes":{"POSITION":0},"indices":2}]}])";
    EXPECT_EQ (readBytes (f.glb()).mesh.normals[0].z, 0.0f);

    // When an attribute kind occurs twice, the last one counts.
    f.meshes = R"([{"primitives":[{"attributes":{"POSITION":3,"NORMAL":1,"POSITION":0},"indices":2}]}])";
    EXPECT_EQ (readBytes (f.glb()).mesh.triangleCount(), 2u);
}

TEST_F (GltfReaderTest, CompressedMeshesAreReported)
{
    // A primitive compressed with Draco, and nothing else.
    auto f = quadFixture();
    f.meshes = R"([{"primitives":[{"attributes":{"POSITION":0},"indices":2,
                   "extensions":{"KHR_draco_mesh_compression":{"bufferView":0,"attributes":{"POSITION":0}}}}]}])";
    EXPECT_EQ (readBytes (f.glb()).error, compressed);

    // Next to an uncompressed primitive it is skipped and the rest loads.
    f.meshes = f.meshes.replace ("}}]}]", R"(}},{"attributes":{"POSITION":0},"indices":2}]}])");
    EXPECT_EQ (readBytes (f.glb()).mesh.triangleCount(), 2u);

    // Draco files as written by exporters: accessors without buffer views, the extension required.
    GltfFixture d;
    d.addView ("\0\0\0\0", 4);
    d.addAccessor (-1, 5126, 4, "VEC3", R"(,"min":[0,0,0],"max":[1,1,0])");
    d.addAccessor (-1, 5123, 6, "SCALAR");
    d.meshes = R"([{"primitives":[{"attributes":{"POSITION":0},"indices":1,
                   "extensions":{"KHR_draco_mesh_compression":{"bufferView":0,"attributes":{"POSITION":0}}}}]}])";
    d.nodes = R"([{"mesh":0}])";
    d.extraMembers = R"(,"extensionsUsed":["KHR_draco_mesh_compression"],"extensionsRequired":["KHR_draco_mesh_compression"])";
    EXPECT_EQ (readBytes (d.glb()).error, compressed);
    EXPECT_EQ (readText (d.embeddedJson()).error, compressed);

    // A POSITION accessor whose buffer holds no data (a compressed file's fallback buffer).
    auto m = quadFixture();
    m.bufferViews.add (R"({"buffer":1,"byteLength":48})");
    m.accessors.set (0, R"({"bufferView":3,"componentType":5126,"count":4,"type":"VEC3"})");
    const auto buffers = "{\"byteLength\":" + juce::String ((int) m.bin.getSize()) + R"(},{"byteLength":48,"extensions":{"EXT_meshopt_compression":{"fallback":true}}})";
    EXPECT_EQ (readBytes (m.glb (buffers)).error, compressed);
}

TEST_F (GltfReaderTest, AccessorWithoutBufferViewReadsAsZeros)
{
    auto f = quadFixture();
    f.accessors.set (0, R"({"componentType":5126,"count":4,"type":"VEC3"})");
    f.nodes = R"([{"mesh":0,"translation":[1,2,3]}])";

    // The triangles exist but are degenerate: mesh finishing drops them.
    const auto r = readBytes (f.glb());
    ASSERT_TRUE (r.ok);
    ASSERT_EQ (r.mesh.triangleCount(), 2u);

    for (auto p : r.mesh.positions)
        expectFloat3 (p, { 1, 2, 3 });

    // A count that no data backs is not believed.
    f.accessors.set (0, R"({"componentType":5126,"count":4000000000,"type":"VEC3"})");
    EXPECT_EQ (readBytes (f.glb()).error, noTriangles);
}

TEST_F (GltfReaderTest, ComponentTypesStridesAndSparseAccessors)
{
    // Normalised unsigned shorts, strided: (65535, 0, 0) reads as (1, 0, 0).
    {
        GltfFixture f;
        const uint16_t values[] = { 0, 0, 0, 0xAAAA, 65535, 0, 0, 0xAAAA, 0, 65535, 0, 0xAAAA };
        f.addAccessor (f.addView (values, sizeof (values), 8), 5123, 3, "VEC3", R"(,"normalized":true)");
        f.meshes = R"([{"primitives":[{"attributes":{"POSITION":0}}]}])";
        f.nodes = R"([{"mesh":0}])";
        const auto r = readBytes (f.glb());
        ASSERT_EQ (r.mesh.triangleCount(), 1u);
        expectFloat3 (r.mesh.positions[1], { 1, 0, 0 });
        expectFloat3 (r.mesh.positions[2], { 0, 1, 0 });
    }

    // Signed bytes as plain integers.
    {
        GltfFixture f;
        const int8_t values[] = { 0, 0, 0, 0, -3, 0, 0, 0, 0, 4, 0, 0 };
        f.addAccessor (f.addView (values, sizeof (values), 4), 5120, 3, "VEC3");
        f.meshes = R"([{"primitives":[{"attributes":{"POSITION":0}}]}])";
        f.nodes = R"([{"mesh":0}])";
        const auto r = readBytes (f.glb());
        ASSERT_EQ (r.mesh.triangleCount(), 1u);
        expectFloat3 (r.mesh.positions[1], { -3, 0, 0 });
        expectFloat3 (r.mesh.positions[2], { 0, 4, 0 });
    }

    // Sparse: a zero base with two corners replaced.
    {
        GltfFixture f;
        const uint8_t sparseIndices[] = { 1, 2 };
        const float sparseValues[] = { 1, 0, 0, 0, 1, 0 };
        const auto iv = f.addView (sparseIndices, sizeof (sparseIndices));
        const auto vv = f.addView (sparseValues, sizeof (sparseValues));
        f.addAccessor (-1, 5126, 3, "VEC3", R"(,"sparse":{"count":2,"indices":{"bufferView":)" + juce::String (iv)
                                                + R"(,"componentType":5121},"values":{"bufferView":)" + juce::String (vv) + "}}");
        f.meshes = R"([{"primitives":[{"attributes":{"POSITION":0}}]}])";
        f.nodes = R"([{"mesh":0}])";
        const auto r = readBytes (f.glb());
        ASSERT_EQ (r.mesh.triangleCount(), 1u);
        expectFloat3 (r.mesh.positions[0], { 0, 0, 0 });
        expectFloat3 (r.mesh.positions[1], { 1, 0, 0 });
        expectFloat3 (r.mesh.positions[2], { 0, 1, 0 });
    }
}

TEST_F (GltfReaderTest, DataOutsideItsBufferIsNeverRead)
{
    struct Case
    {
        const char* what;
        std::function<void (GltfFixture&)> change;
    };

    const Case cases[] = {
        { "accessor count beyond its view", [] (GltfFixture& f) { f.accessors.set (0, R"({"bufferView":0,"componentType":5126,"count":5,"type":"VEC3"})"); } },
        { "accessor offset beyond its view", [] (GltfFixture& f) { f.accessors.set (0, R"({"bufferView":0,"byteOffset":40,"componentType":5126,"count":4,"type":"VEC3"})"); } },
        { "view beyond its buffer", [] (GltfFixture& f) { f.bufferViews.set (0, R"({"buffer":0,"byteOffset":1000,"byteLength":48})"); } },
        { "huge count", [] (GltfFixture& f) { f.accessors.set (0, R"({"bufferView":0,"componentType":5126,"count":18446744073709551615,"type":"VEC3"})"); } },
        { "index accessor beyond its view", [] (GltfFixture& f) { f.accessors.set (2, R"({"bufferView":2,"componentType":5125,"count":6,"type":"SCALAR"})"); } },
        { "index count far beyond its view", [] (GltfFixture& f) { f.accessors.set (2, R"({"bufferView":2,"componentType":5125,"count":1000000000,"type":"SCALAR"})"); } },
        { "sparse index beyond the count", [] (GltfFixture& f) { f.accessors.set (0, R"({"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","sparse":{"count":1,"indices":{"bufferView":2,"componentType":5125},"values":{"bufferView":0}}})"); } },
    };

    for (const auto& c : cases)
    {
        auto f = quadFixture();
        c.change (f);
        const auto r = readBytes (f.glb());
        EXPECT_EQ (r.error, noTriangles) << c.what;

        // Nor is memory set aside for counts that no data backs.
        EXPECT_LE (r.mesh.positions.capacity(), f.bin.getSize()) << c.what;
        EXPECT_LE (r.mesh.normals.capacity(), f.bin.getSize()) << c.what;
    }
}

TEST_F (GltfReaderTest, WhatIsNotGltf2IsRejected)
{
    const auto f = quadFixture();

    EXPECT_EQ (readText ("").error, parseFailed);
    EXPECT_EQ (readText ("this is not JSON").error, parseFailed);
    EXPECT_EQ (readText ("[1, 2, 3]").error, parseFailed);
    EXPECT_EQ (readText (R"({"asset":{"version":"1.0"},"meshes":{"m":{}}})").error, parseFailed);
    EXPECT_EQ (readBytes (f.glb ({}, 1)).error, parseFailed);

    auto truncated = f.glb();
    truncated.setSize (30);
    EXPECT_EQ (readBytes (truncated).error, parseFailed);

    // Deeply nested values would exhaust the parser's stack.
    const auto deep = R"({"asset":{"version":"2.0"},"extras":)" + juce::String::repeatedString ("[", 200000)
                      + juce::String::repeatedString ("]", 200000) + "}";
    EXPECT_EQ (readText (deep).error, parseFailed);

    // A document without meshes.
    EXPECT_EQ (readText (R"({"asset":{"version":"2.0"}})").error, noTriangles);
}

TEST_F (GltfReaderTest, MeshesPlacedOftenWithLittleToShowAreRefusedBeforeTheWork)
{
    // Each node makes the reader look at every primitive of its mesh, and unpack its positions,
    // even when that gives no corner: nodes x primitives steps (hours for a few megabytes).
    struct Case { const char* what; juce::String meshes; int nodes; };
    const Case cases[] = {
        // 12000 point primitives placed by 12000 nodes: 144 million steps from 600 KB.
        { "primitives without triangles",
          "[{\"primitives\":" + repeatedJson (R"({"attributes":{"POSITION":0},"mode":0})", 12000) + "}]", 12000 },
        // 2^20 positions without data behind the quad's two triangles, placed by 130 nodes.
        { "large unpacking for few triangles",
          R"([{"primitives":[{"attributes":{"POSITION":3},"indices":2}]}])", 130 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto f = quadFixture();
        f.accessors.add (R"({"componentType":5126,"count":1048576,"type":"VEC3"})");
        f.meshes = c.meshes;
        f.nodes = repeatedJson (R"({"mesh":0})", c.nodes);
        expectRefusedBeforeReading (f);
    }
}
