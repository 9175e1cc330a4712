#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "models/StlReader.h"

namespace
{
ReaderResult readStlBytes (const std::string& bytes) { return runReader (readStl, bytes); }

// A binary STL: 80 header bytes, the count, then one record per triangle whose first corner
// is (i, 0, 0), with a facet normal that must be ignored.
std::string binaryStl (uint32_t declaredCount, uint32_t records, size_t trailingBytes = 0)
{
    std::string file (80, 'h');
    appendBinary (file, declaredCount);

    for (uint32_t i = 0; i < records; ++i)
    {
        for (float v : { 9.0f, 9.0f, 9.0f, (float) i, 0.0f, 0.0f, (float) i, 1.0f, 0.0f, (float) i, 0.0f, 1.0f })
            appendBinary (file, v);

        appendBinary (file, (uint16_t) 0);
    }

    file.append (trailingBytes, '\0');
    return file;
}

std::string facet (const char* a, const char* b, const char* c, const char* eol = "\n")
{
    return std::string (" facet normal 0 0 1") + eol + "  outer loop" + eol
         + "   vertex " + a + eol + "   vertex " + b + eol + "   vertex " + c + eol
         + "  endloop" + eol + " endfacet" + eol;
}
} // namespace

TEST (StlReader, BinaryFilesAndTheirFallback)
{
    struct Case { std::string bytes; size_t triangles; };
    const Case cases[] = {
        { binaryStl (1, 1), 1 },         // exactly 134 bytes
        { binaryStl (0, 1), 0 },         // count 0: neither binary nor fallback
        { binaryStl (2, 1), 0 },         // 134 bytes claiming 2 records
        { binaryStl (3, 3, 10), 3 },     // trailing bytes: fallback reads the whole records
        { binaryStl (7, 3), 3 },         // count larger than the records present
        { binaryStl (2, 3), 2 },         // count smaller than the records present
        { binaryStl (0xffffffffu, 2), 2 },
        { std::string (83, 'x'), 0 },
        { std::string (), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes.size());
        const auto result = readStlBytes (c.bytes);
        EXPECT_EQ (result.mesh.positions.size(), c.triangles * 3);

        if (c.triangles == 0)
        {
            EXPECT_EQ (result.error, "No triangles found in STL file");
        }

        for (size_t t = 0; t < c.triangles; ++t)
        {
            EXPECT_EQ (result.mesh.positions[t * 3].x, (float) t);
            EXPECT_EQ (result.mesh.positions[t * 3 + 1].y, 1.0f);
            EXPECT_EQ (result.mesh.positions[t * 3 + 2].z, 1.0f);
        }

        for (const auto& n : result.mesh.normals)
            EXPECT_EQ (dot (n, n), 0.0f);
    }
}

TEST (StlReader, AsciiFiles)
{
    struct Case { std::string text; std::vector<Float3> corners; };
    const Case cases[] = {
        { "solid s\n" + facet ("0 0 0", "1 0 0", "0 1 0") + "endsolid s\n", { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } } },
        { "solid s\r\n" + facet ("0\t0\t0", "+1 0 0", "0 1e0 0", "\r\n"), { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } } },
        { "solid s\r" + facet ("0 0 0", "1 0 0", "0 1 0", "\r"), { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } } },
        // Numbers on the next line: that vertex is skipped and the next one takes its corner.
        { facet ("0 0 0", "\n1 0 0", "0 1 0") + facet ("5 5 5", "6 6 6", "7 7 7"),
          { { 0, 0, 0 }, { 0, 1, 0 }, { 5, 5, 5 } } },
        { facet ("0 0 0", "1 0 x", "0 1 0") + facet ("5 5 5", "6 6 6", "7 7 7"),
          { { 0, 0, 0 }, { 0, 1, 0 }, { 5, 5, 5 } } },
        { "xvertex 1 2 3 novertex 4 5 6 vertex7 8 9", { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } } },
        { "vertexes 1 2 3 vertex 4 5 6 vertex 7 8 9", {} },   // "es" is no number: that vertex is skipped
        { "vertex 1 2 3 vertex 4 5 6", {} },   // incomplete triangle
        { "solid empty\nendsolid empty\n", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto result = readStlBytes (c.text);
        ASSERT_EQ (result.mesh.positions.size(), c.corners.size());

        for (size_t i = 0; i < c.corners.size(); ++i)
        {
            EXPECT_EQ (result.mesh.positions[i].x, c.corners[i].x);
            EXPECT_EQ (result.mesh.positions[i].y, c.corners[i].y);
            EXPECT_EQ (result.mesh.positions[i].z, c.corners[i].z);
        }

        if (c.corners.empty())
        {
            EXPECT_EQ (result.error, "No triangles found in STL file");
        }
    }
}

TEST (StlReader, AsciiFileWhoseSizeMatchesTheBinaryFormIsReadAsBinary)
{
    // Bytes 80..83 of the solid's name form the count 2, and the file is 84 + 2 * 50 bytes long.
    std::string text = "solid " + std::string (74, 'n');
    appendBinary (text, (uint32_t) 2);
    text += "\n" + facet ("0 0 0", "1 0 0", "0 1 0");
    text.resize (84 + 2 * 50, ' ');

    const auto result = readStlBytes (text);
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (result.mesh.positions.size(), 6u);
}
