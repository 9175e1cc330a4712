/*
 * Runs each reader over its own folder of kept inputs. All readers are first wrapped to one
 * signature. Each file is then either refused with std::bad_alloc, and loading it must report
 * running out of memory, or read normally. A normal read must leave a consistent mesh, and a
 * successful read must also survive mesh finishing.
 */
#include <gtest/gtest.h>

#include "models/GltfReader.h"
#include "models/MeshData.h"
#include "models/ModelLoader.h"
#include "models/ObjReader.h"
#include "models/PlyReader.h"
#include "models/StlReader.h"

#include <functional>
#include <new>

// Replays every input kept in tests/fuzz/regressions/<reader>/ (inputs that once crashed, hung
// or exhausted memory in a reader under the fuzzers) through that reader and mesh finishing.
TEST (FuzzRegressions, KeptInputsReadSafely)
{
    using Reader = std::function<bool (const juce::File&, const juce::MemoryBlock&, RawMesh&, juce::String&)>;
    // Adapts the byte-only readers (PLY, STL, OBJ) to the shared signature by ignoring the file
    // argument; readGltf already takes the file and is used as it is.
    const auto bytesOnly = [] (auto reader) -> Reader
    {
        return [reader] (const juce::File&, const juce::MemoryBlock& bytes, RawMesh& mesh, juce::String& error)
        {
            return reader (bytes, mesh, error);
        };
    };

    const std::pair<const char*, Reader> readers[] = { { "ply", bytesOnly (readPly) },
                                                       { "stl", bytesOnly (readStl) },
                                                       { "obj", bytesOnly (readObj) },
                                                       { "gltf", readGltf } };
    const juce::File root (DRIFTGLOW_FUZZ_REGRESSIONS);

    for (const auto& [folderName, reader] : readers)
    {
        // Only files directly inside each folder are replayed, not those in subfolders.
        for (const auto& file : root.getChildFile (folderName).findChildFiles (juce::File::findFiles, false, "*"))
        {
            SCOPED_TRACE (file.getFullPathName());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));

            RawMesh mesh;
            juce::String error;
            bool ok = false;

            try
            {
                ok = reader (file, bytes, mesh, error);
            }
            catch (const std::bad_alloc&)
            {
                // Refused as more than memory allows: loading the file says so.
                EXPECT_EQ (loadModelFile (file)->error, "Not enough memory to load this model");
                // Skips the mesh checks below, since a refused read's mesh is not inspected.
                continue;
            }

            // Whatever the outcome, every corner has a normal and corners come in whole triangles.
            EXPECT_EQ (mesh.positions.size(), mesh.normals.size());
            EXPECT_EQ (mesh.positions.size() % 3, 0u);
            // Success and an empty error message must go together.
            EXPECT_EQ (ok, error.isEmpty());

            if (ok)
            {
                EXPECT_GE (mesh.positions.size(), 3u);
                const auto finished = finishMesh (mesh, file.getFileName());
                // Finishing may still reject the mesh, but then it must say why.
                EXPECT_TRUE (finished->error.isNotEmpty() || finished->triangleCount >= 1);
            }
        }
    }
}
