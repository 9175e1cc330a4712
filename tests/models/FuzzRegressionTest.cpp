#include <gtest/gtest.h>

#include "models/MeshData.h"
#include "models/ObjReader.h"
#include "models/PlyReader.h"
#include "models/StlReader.h"

#include <functional>

// Replays every input kept in tests/fuzz/regressions/<reader>/ (inputs that once crashed or
// hung a reader under the fuzzers) through that reader and mesh finishing.
TEST (FuzzRegressions, KeptInputsReadSafely)
{
    using Reader = std::function<bool (const juce::MemoryBlock&, RawMesh&, juce::String&)>;
    const std::pair<const char*, Reader> readers[] = { { "ply", readPly }, { "stl", readStl }, { "obj", readObj } };
    const juce::File root (DRIFTGLOW_FUZZ_REGRESSIONS);

    for (const auto& [folderName, reader] : readers)
    {
        for (const auto& file : root.getChildFile (folderName).findChildFiles (juce::File::findFiles, false, "*"))
        {
            SCOPED_TRACE (file.getFullPathName());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));

            RawMesh mesh;
            juce::String error;
            const bool ok = reader (bytes, mesh, error);

            EXPECT_EQ (mesh.positions.size(), mesh.normals.size());
            EXPECT_EQ (mesh.positions.size() % 3, 0u);
            EXPECT_EQ (ok, error.isEmpty());

            if (ok)
            {
                EXPECT_GE (mesh.positions.size(), 3u);
                const auto finished = finishMesh (mesh, file.getFileName());
                EXPECT_TRUE (finished->error.isNotEmpty() || finished->triangleCount >= 1);
            }
        }
    }
}
