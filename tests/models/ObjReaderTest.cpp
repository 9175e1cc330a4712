#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "models/ObjReader.h"

namespace
{
ReaderResult readObjText (const std::string& bytes) { return runReader (readObj, bytes); }

// Four vertices numbered by their x coordinate (1 .. 4) and three normals numbered by z.
const std::string quad = "v 1 0 0\nv 2 0 0\nv 3 1 0\nv 4 1 0\nvn 0 0 1\nvn 0 0 2\nvn 0 0 3\n";
} // namespace

TEST (ObjReader, FacesAndTheirCorners)
{
    // Each case lists the 1-based vertex numbers (x of the corner) of every corner appended,
    // and the normal number (z) of every corner, 0 for none.
    struct Case { std::string text; std::vector<int> corners; std::vector<int> normals; };
    const Case cases[] = {
        { quad + "f 1 2 3 4\n", { 1, 2, 3, 1, 3, 4 }, { 0, 0, 0, 0, 0, 0 } },
        { quad + "f -4 -3 -2\n", { 1, 2, 3 }, { 0, 0, 0 } },
        { quad + "f 1//1 2//2 3//3\n", { 1, 2, 3 }, { 1, 2, 3 } },
        { quad + "f 1/1/1 2/2/-1 3/7/2\n", { 1, 2, 3 }, { 1, 3, 2 } },
        { quad + "f 1/1 2/2 3/3\n", { 1, 2, 3 }, { 0, 0, 0 } },
        { quad + "f 1//1 2 3//3\n", { 1, 2, 3 }, { 0, 0, 0 } },
        { quad + "f 1//1 2//9 3//3\n", { 1, 2, 3 }, { 0, 0, 0 } },          // normal out of range
        { quad + "f 1//1 2//0 3//3\n", { 1, 2, 3 }, { 0, 0, 0 } },
        { quad + "f 1 2 3 # note\n", { 1, 2, 3 }, { 0, 0, 0 } },
        { quad + "f 1 2 3x 4\n", { 1, 2, 3 }, { 0, 0, 0 } },
        { quad + "f 1 2 3 \\\n 4\n", { 1, 2, 3 }, { 0, 0, 0 } },           // continuation ignored
        { quad + "\t  f +1 2 +3\r\n", { 1, 2, 3 }, { 0, 0, 0 } },
        { quad + "f 0 1 2\nf 1 2 3\n", { 1, 2, 3 }, { 0, 0, 0 } },            // face with index 0 dropped
        { quad + "f 1 2 5\nf 1 2 -5\nf 2 3 4\n", { 2, 3, 4 }, { 0, 0, 0 } },
        { quad + "f 1 2 99999999999\nf 1 2\n", {}, {} },                      // ends after two corners
        { "v 1 0 0\nv 2 0 0\nf 1 2 3\nv 3 1 0\n", {}, {} },                   // a vertex not yet read
        { quad + "f 1 2 3 4 5\n", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto result = readObjText (c.text);
        ASSERT_EQ (result.mesh.positions.size(), c.corners.size());

        for (size_t i = 0; i < c.corners.size(); ++i)
        {
            EXPECT_EQ (result.mesh.positions[i].x, (float) c.corners[i]);
            EXPECT_EQ (result.mesh.normals[i].z, (float) c.normals[i]);
        }

        if (c.corners.empty())
        {
            EXPECT_EQ (result.error, "No faces found in OBJ file");
        }
    }
}

TEST (ObjReader, VertexAndNormalLines)
{
    // A "v" line without three numbers is the vertex (0, 0, 0) and still counts for numbering.
    auto twoNumbers = readObjText ("v 1 2\nv 1 2 3 0.5 0.5 0.5\nv 5 5 5\nf 1 2 3\n");
    ASSERT_TRUE (twoNumbers.ok);
    EXPECT_EQ (twoNumbers.mesh.positions[0].x, 0.0f);
    EXPECT_EQ (twoNumbers.mesh.positions[1].z, 3.0f);
    EXPECT_EQ (twoNumbers.mesh.positions[2].y, 5.0f);

    // "vn" keeps what it could read; an out-of-range number leaves its infinity, and the later
    // components meet the same text.
    auto normals = readObjText ("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 1 x 3\nvn 1e39 2 3\nf 1//1 2//1 3//2\n");
    ASSERT_TRUE (normals.ok);
    EXPECT_EQ (normals.mesh.normals[0].x, 1.0f);
    EXPECT_EQ (normals.mesh.normals[0].y, 0.0f);
    EXPECT_EQ (normals.mesh.normals[0].z, 0.0f);
    EXPECT_EQ (normals.mesh.normals[2].x, INFINITY);
    EXPECT_EQ (normals.mesh.normals[2].y, INFINITY);
    EXPECT_EQ (normals.mesh.normals[2].z, INFINITY);

    // Leading blanks are allowed; "v" directly followed by LF is no vertex line.
    auto blanks = readObjText (" \tv 0 0 0\nv\nv 1 0 0\n\tv 0 1 0\n  f 1 2 3\n");
    ASSERT_TRUE (blanks.ok);
    EXPECT_EQ (blanks.mesh.positions[2].y, 1.0f);
}

TEST (ObjReader, FilesWithoutFaces)
{
    for (const char* text : { "", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "# comment only\n", "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3\r",
                              "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3" /* no newline needed */ })
    {
        SCOPED_TRACE (text);
        const auto result = readObjText (text);

        if (std::string (text).find ("f 1 2 3") != std::string::npos && std::string (text).find ('\r') == std::string::npos)
        {
            EXPECT_TRUE (result.ok);
        }
        else
        {
            EXPECT_EQ (result.error, "No faces found in OBJ file");
        }
    }
}
