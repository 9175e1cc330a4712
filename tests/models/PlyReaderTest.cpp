/*
 * Checks the PLY reader end to end. Each test builds a file's bytes in memory and compares the
 * returned error text, the triangle count and the positions and normals of each corner. Small
 * string pieces (xyz, faceList, squareWithFaces, binaryHeader) are spliced into headers. Bodies
 * are appended as text or through appendBinary, and read runs readPly through runReader. Most
 * tests loop over a table of cases under SCOPED_TRACE, so a failure shows the file text;
 * parsePlyType, plyTypeSize and PlyValueReader are also driven directly, and the last case passes
 * readPly's mesh on to finishMesh.
 */
#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "models/MeshData.h"
#include "models/PlyReader.h"

#include <cmath>
#include <limits>

namespace
{
// Wraps runReader so each case is a single call whose result carries ok, error, mesh and
// triangles().
ReaderResult read (const std::string& bytes) { return runReader (readPly, bytes); }

const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
// One face element whose vertex_indices list has a uchar count and int entries, the form the tests
// read as triangles.
const std::string faceList = "element face 1\nproperty list uchar int vertex_indices\n";

// A text PLY of four vertices forming a unit square and the given face rows.
std::string squareWithFaces (int faceCount, const std::string& faces)
{
    // Corners 0 to 3 sit at (0,0,0), (1,0,0), (1,1,0) and (0,1,0), the v0..v3 of
    // FaceListsAreFannedAndChecked. faceCount is written into the header apart from the rows in
    // faces, so a case can declare two faces and supply one and a half.
    return "ply\nformat ascii 1.0\nelement vertex 4\n" + xyz
         + "element face " + std::to_string (faceCount) + "\nproperty list uchar int vertex_indices\nend_header\n"
         + "0 0 0\n1 0 0\n1 1 0\n0 1 0\n" + faces;
}

std::string crOnly (std::string text)
{
    // Every line feed becomes a lone carriage return; the case using this expects "PLY header is
    // incomplete", so end_header is not recognised on CR-only lines.
    std::replace (text.begin(), text.end(), '\n', '\r');
    return text;
}

void expectCorner (const RawMesh& mesh, size_t corner, Float3 expected)
{
    // Exact comparison works because every expected coordinate is exactly representable; the
    // corner index is streamed so a failure names it.
    EXPECT_EQ (mesh.positions[corner].x, expected.x) << corner;
    EXPECT_EQ (mesh.positions[corner].y, expected.y) << corner;
    EXPECT_EQ (mesh.positions[corner].z, expected.z) << corner;
}
} // namespace

TEST (PlyReader, TypeNames)
{
    // Spellings are case sensitive ("Float" is unrecognised), and int64 and the empty name are
    // outside the table.
    const std::pair<const char*, PlyType> names[] = {
        { "char", PlyType::int8 }, { "int8", PlyType::int8 }, { "uchar", PlyType::uint8 }, { "uint8", PlyType::uint8 },
        { "short", PlyType::int16 }, { "int16", PlyType::int16 }, { "ushort", PlyType::uint16 }, { "uint16", PlyType::uint16 },
        { "int", PlyType::int32 }, { "int32", PlyType::int32 }, { "uint", PlyType::uint32 }, { "uint32", PlyType::uint32 },
        { "float", PlyType::float32 }, { "float32", PlyType::float32 }, { "double", PlyType::float64 }, { "float64", PlyType::float64 },
        { "Float", PlyType::unrecognised }, { "int64", PlyType::unrecognised }, { "", PlyType::unrecognised }
    };

    for (const auto& [name, type] : names)
        EXPECT_EQ (parsePlyType (name), type) << name;

    // Indexed by enum value: the loop casts 0..8 to PlyType, so this assumes the order int8,
    // uint8, int16, uint16, int32, uint32, float32, float64, unrecognised, the last having size 0.
    const int sizes[] = { 1, 1, 2, 2, 4, 4, 4, 8, 0 };

    for (int t = 0; t <= 8; ++t)
        EXPECT_EQ (plyTypeSize ((PlyType) t), sizes[t]);
}

TEST (PlyReader, HeaderErrorsAndForms)
{
    // An empty error means success; triangles counts what the reader produced.
    struct Case { std::string text; const char* error; size_t triangles; };
    const std::string body = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    const std::string vertexFace = "element vertex 3\n" + xyz + faceList;
    // The magic must be lower-case "ply", CRLF lines are accepted and a missing format line means
    // text. A property before any element is ignored, and so is the upper-case END_HEADER. A
    // negative, missing or twenty-digit vertex count gives no geometry, while "+2 junk" reads as
    // 2. With no face element each complete vertex gives one triangle, so "1 2 3 4 5" under a
    // count of 3 yields one, while "1 2 x" yields none and fails.
    const Case cases[] = {
        { "ply", "Not a PLY file", 0 },
        { "plyx", "PLY header is incomplete", 0 },   // only the first three bytes are examined
        { "PLY\nformat ascii 1.0\n", "Not a PLY file", 0 },
        { "ply\n", "PLY header is incomplete", 0 },
        { crOnly ("ply\nformat ascii 1.0\n" + vertexFace + "end_header\n" + body), "PLY header is incomplete", 0 },
        { "ply\nformat ascii 1.0\n" + vertexFace + "end_header\n" + body, "", 1 },
        { "ply\r\nformat ascii 1.0\r\n" + vertexFace + "end_header\r\n" + body, "", 1 },
        { "ply\n" + vertexFace + "end_header\n" + body, "", 1 },                       // no format: text
        { "ply\nproperty float w\nformat ascii 1.0\n" + vertexFace + "END_HEADER\nend_header\n" + body, "", 1 },
        { "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n" + faceList
              + "end_header\n" + body, "PLY vertices have no x/y/z", 0 },
        { "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nend_header\n", "PLY vertices have no x/y/z", 0 },
        { "ply\nformat ascii 1.0\nelement vertex 0\nend_header\n", "PLY vertices have no x/y/z", 0 },
        { "ply\nformat ascii 1.0\nelement vertex -5\n" + xyz + "end_header\n1 2 3\n", "No geometry found in PLY file", 0 },
        { "ply\nformat ascii 1.0\nelement vertex\n" + xyz + "end_header\n1 2 3\n", "No geometry found in PLY file", 0 },
        { "ply\nformat ascii 1.0\nelement vertex 99999999999999999999\n" + xyz + "end_header\n1 2 3\n", "No geometry found in PLY file", 0 },
        { "ply\nformat ascii 1.0\nelement vertex +2 junk\n" + xyz + "end_header\n1 2 3 4 5 6\n", "", 2 },   // a point cloud
        { "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + "end_header\n1 2 3 4 5\n", "", 1 },           // cut in a row
        { "ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + "end_header\n1 2 x\n", "PLY data ended unexpectedly", 0 },
        { "ply\nformat ascii 1.0\nelement vertex 1\n" + xyz + "end_header\n", "PLY data ended unexpectedly", 0 },
        { "ply\nformat ascii 1.0\nelement vertex 1\n" + xyz + "end_header", "PLY data ended unexpectedly", 0 },
    };

    for (const auto& c : cases)
    {
        // Attaches the case's file text to any failure inside this iteration.
        SCOPED_TRACE (c.text);
        const auto result = read (c.text);
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (result.triangles(), c.triangles);
    }
}

TEST (PlyReader, TextBodyFlowsAcrossLines)
{
    // Values of one row split over lines; a row with an extra value shifts the rest.
    auto result = read ("ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + faceList + "end_header\n"
                        "0 0\n0\n+1 0 0 0 1e0\n0\r\n3 0 1 2\n");
    // Values are taken as a stream regardless of line breaks: 0 0 0 | +1 0 0 | 0 1e0 0 | 3 0 1 2,
    // so corner 1 is (1,0,0) and corner 2 is (0,1,0).
    ASSERT_TRUE (result.ok) << result.error;
    ASSERT_EQ (result.triangles(), 1u);
    expectCorner (result.mesh, 1, { 1, 0, 0 });
    expectCorner (result.mesh, 2, { 0, 1, 0 });

    auto shifted = read ("ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + faceList + "end_header\n"
                         "0 0 0 9\n1 0 0\n0 1\n3 0 1 2\n");
    ASSERT_TRUE (shifted.ok);
    // The stream reads 0 0 0 | 9 1 0 | 0 0 1 and then the face 3 0 1 2, so the extra 9 becomes the
    // x of vertex 1 and every later value moves one place.
    expectCorner (shifted.mesh, 1, { 9, 1, 0 });
    expectCorner (shifted.mesh, 2, { 0, 0, 1 });

    // "1.5,2" reads 1.5, then fails at the comma.
    auto comma = read ("ply\nformat ascii 1.0\nelement vertex 1\n" + xyz + "end_header\n1.5,2 3\n");
    // The only vertex never completes, so the body counts as cut short rather than as a point
    // cloud.
    EXPECT_EQ (comma.error, "PLY data ended unexpectedly");

    // A property of an unknown type still reads one number in a text body.
    auto int64 = read ("ply\nformat ascii 1.0\nelement vertex 3\n" + xyz + "property int64 id\n" + faceList
                       + "end_header\n0 0 0 7\n1 0 0 8\n0 1 0 9\n3 0 1 2\n");
    // The extra column 7, 8, 9 is consumed row by row, keeping the face row 3 0 1 2 aligned.
    EXPECT_EQ (int64.triangles(), 1u);
}

TEST (PlyReader, FaceListsAreFannedAndChecked)
{
    struct Case { std::string text; const char* error; std::vector<Float3> corners; };
    const Float3 v0 { 0, 0, 0 }, v1 { 1, 0, 0 }, v2 { 1, 1, 0 }, v3 { 0, 1, 0 };
    // Faces with more than three corners are fanned from their first corner, so 4 0 1 2 3 gives
    // (0,1,2) and (0,2,3). In 5 0 1 -1 2 3 the fan is (0,1,-1), (0,-1,2), (0,2,3), and only the
    // last has every index in 0..3; with nan and 4294967295 no fan triangle survives. Index 9 is
    // out of range for four vertices.
    const Case cases[] = {
        { squareWithFaces (1, "4 0 1 2 3\n"), "", { v0, v1, v2, v0, v2, v3 } },
        { squareWithFaces (1, "3 0 1 9\n"), "No geometry found in PLY file", {} },
        { squareWithFaces (1, "2 0 1\n"), "No geometry found in PLY file", {} },         // not a point cloud
        { squareWithFaces (1, "5 0 1 -1 2 3\n"), "", { v0, v2, v3 } },                 // only (0, 2, 3) is good
        { squareWithFaces (1, "5 0 1 nan 4294967295 2\n"), "No geometry found in PLY file", {} },
        { squareWithFaces (1, "4 0 1 2.9 3\n"), "", { v0, v1, v2, v0, v2, v3 } },       // truncated toward zero
        { squareWithFaces (2, "3 0 1 2\n4 0 2 3"), "", { v0, v1, v2 } },                // cut inside the second face
        { squareWithFaces (2, "3 0 1 2\n3 0 2 3 junk"), "", { v0, v1, v2, v0, v2, v3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto result = read (c.text);
        EXPECT_EQ (result.error, c.error);
        // ASSERT ends this case before expectCorner would index past the mesh.
        ASSERT_EQ (result.mesh.positions.size(), c.corners.size());

        for (size_t i = 0; i < c.corners.size(); ++i)
            expectCorner (result.mesh, i, c.corners[i]);
    }
}

TEST (PlyReader, WhichListsAreFaceLists)
{
    const std::string vertices = "element vertex 3\n" + xyz;
    const std::string rows = "0 0 0\n1 0 0\n0 1 0\n";

    // "vertex_index" is a face list too; other lists, or lists in other elements, are skipped.
    EXPECT_EQ (read ("ply\n" + vertices + "element face 1\nproperty list uchar int vertex_index\nend_header\n" + rows + "3 0 1 2\n").triangles(), 1u);
    // The first list, named corners, is skipped with its three values 7 7 7, and the face comes
    // from the vertex_indices list after it.
    EXPECT_EQ (read ("ply\n" + vertices + "element face 1\nproperty list uchar int corners\nproperty list uchar int vertex_indices\nend_header\n"
                     + rows + "3 7 7 7 3 0 1 2\n").triangles(), 1u);
    // A list in an element not named face does not count, so the three vertices become a point
    // cloud of three triangles.
    EXPECT_EQ (read ("ply\n" + vertices + "element polygon 1\nproperty list uchar int vertex_indices\nend_header\n" + rows + "3 0 1 2\n")
                   .triangles(), 3u);   // no face list: a point cloud

    // An element without properties is passed over at once, whatever its count.
    EXPECT_EQ (read ("ply\nelement nothing 18446744073709551615\n" + vertices + faceList + "end_header\n" + rows + "3 0 1 2\n").triangles(), 1u);

    // A later vertex element without x, y or z fails the file, even after faces were read.
    EXPECT_EQ (read ("ply\n" + vertices + faceList + "element vertex 1\nproperty float w\nend_header\n" + rows + "3 0 1 2\n5\n").error,
               "PLY vertices have no x/y/z");

    // Faces before the vertices they name find no vertices.
    EXPECT_EQ (read ("ply\n" + faceList + vertices + "end_header\n3 0 1 2\n" + rows).error, "No geometry found in PLY file");
}

TEST (PlyReader, NormalsOnlyWhenEveryVertexHasThem)
{
    const std::string normals = "property float nx\nproperty float ny\nproperty float nz\n";
    // Each row carries x y z then nx ny nz, so vertex 2's normal is (0,0,4).
    auto with = read ("ply\nelement vertex 3\n" + xyz + normals + faceList + "end_header\n0 0 0 0 0 2\n1 0 0 0 0 3\n0 1 0 0 0 4\n3 0 1 2\n");
    ASSERT_TRUE (with.ok);
    // Corner 2's normal keeps its length of 4: normals of face triangles are stored as read, not
    // normalised.
    EXPECT_EQ (with.mesh.normals[2].z, 4.0f);

    // The second vertex element has no nx/ny/nz; because not every vertex has normals, all normals
    // come back zero.
    auto mixed = read ("ply\nelement vertex 2\n" + xyz + normals + "element vertex 1\n" + xyz + faceList
                       + "end_header\n0 0 0 0 0 2\n1 0 0 0 0 3\n0 1 0\n3 0 1 2\n");
    ASSERT_TRUE (mixed.ok);

    // dot (n, n) is zero only for the zero vector.
    for (const auto& n : mixed.mesh.normals)
        EXPECT_EQ (dot (n, n), 0.0f);
}

namespace
{
std::string binaryHeader (const char* format, const std::string& properties, uint64_t count, const std::string& more = {})
{
    // count is uint64_t so a header can claim up to 2^64 - 1 vertices; more adds further elements
    // before end_header.
    return std::string ("ply\nformat ") + format + " 1.0\nelement vertex " + std::to_string (count) + "\n" + properties + more + "end_header\n";
}
} // namespace

TEST (PlyReader, BinaryBodiesInBothByteOrders)
{
    // Only x, y and z feed positions. The other five properties pad each row so every type size is
    // stepped over: 1+2+8+1+4+4+2+4 = 26 bytes per vertex.
    const std::string properties = "property char x\nproperty ushort y\nproperty double z\nproperty int8 a\nproperty uint b\n"
                                   "property float32 c\nproperty short d\nproperty int e\n";

    for (const bool big : { false, true })
    {
        SCOPED_TRACE (big);
        std::string file = binaryHeader (big ? "binary_big_endian" : "binary_little_endian", properties, 3,
                                         "element face 1\nproperty list uchar uint vertex_indices\n");
        // Pairs of (x, y); z is written as 0.25 * x, so vertex 0 is (-3, 0, -0.75), and 60000
        // checks that ushort is read unsigned.
        const std::pair<int, int> values[] = { { -3, 0 }, { 2, 60000 }, { 0, 1 } };

        for (const auto& [x, y] : values)
        {
            appendBinary (file, (int8_t) x, big);
            appendBinary (file, (uint16_t) y, big);
            appendBinary (file, 0.25 * x, big);
            appendBinary (file, (int8_t) 0, big);
            appendBinary (file, (uint32_t) 0, big);
            appendBinary (file, 0.0f, big);
            appendBinary (file, (int16_t) 0, big);
            appendBinary (file, (int32_t) 0, big);
        }

        // The face row: a uchar count of 3, then three uint32 indices, in the same byte order as
        // the vertices.
        appendBinary (file, (uint8_t) 3, big);

        for (uint32_t i : { 0u, 1u, 2u })
            appendBinary (file, i, big);

        const auto result = read (file);
        ASSERT_TRUE (result.ok) << result.error;
        ASSERT_EQ (result.triangles(), 1u);
        expectCorner (result.mesh, 0, { -3, 0, -0.75f });
        expectCorner (result.mesh, 1, { 2, 60000, 0.5f });
        expectCorner (result.mesh, 2, { 0, 1, 0 });
    }

    // "binary_little_endian", an unknown form and a second format line all give little-endian.
    for (const char* header : { "ply\nformat whatever 1.0\n", "ply\nformat ascii 1.0\nformat binary_little_endian 1.0\n" })
    {
        // The floats are appended in appendBinary's default order and x must come back as 1, so
        // both headers select a binary body read little-endian.
        std::string file = std::string (header) + "element vertex 1\n" + xyz + "end_header\n";
        appendBinary (file, 1.0f);
        appendBinary (file, 2.0f);
        appendBinary (file, 3.0f);
        const auto result = read (file);
        ASSERT_TRUE (result.ok) << header;
        EXPECT_NEAR (result.mesh.positions[0].x, 1.0f, 0.01f);
    }

    // A type outside the table fails at the first binary row.
    std::string int64 = binaryHeader ("binary_little_endian", xyz + "property int64 id\n", 1);
    // Twenty zero bytes would cover x, y, z and an 8-byte id, so the failure comes from the
    // unrecognised type of size 0, not from a short body.
    int64.append (20, '\0');
    EXPECT_EQ (read (int64).error, "PLY data ended unexpectedly");

    // Values beyond the float range become infinities (and are dropped later), not a crash.
    std::string huge = binaryHeader ("binary_little_endian", "property double x\nproperty double y\nproperty double z\n", 1);
    appendBinary (huge, 1e300);
    appendBinary (huge, -1e300);
    // 3.4028235e38 rounds to the largest finite float, so only values past that turn into
    // infinities.
    appendBinary (huge, 3.4028235e38);
    const auto hugeResult = read (huge);
    ASSERT_TRUE (hugeResult.ok);
    EXPECT_EQ (hugeResult.mesh.positions[0].x, INFINITY);
    EXPECT_EQ (hugeResult.mesh.positions[0].y, -INFINITY);
    EXPECT_EQ (hugeResult.mesh.positions[0].z, std::numeric_limits<float>::max());
}

TEST (PlyReader, ValueReaderStopsAtTheEnd)
{
    const unsigned char data[] = { 0x01, 0x02, 0x03 };
    PlyValueReader reader;
    reader.ascii = false;
    reader.pos = reinterpret_cast<const char*> (data);
    reader.end = reader.pos + sizeof (data);

    // The two bytes 01 02 are combined low byte first into 0x0201.
    EXPECT_EQ (reader.read (PlyType::uint16), 0x0201);
    EXPECT_FALSE (reader.failed);
    // An int32 needs four bytes but only one remains, so the read returns 0 and sets failed.
    EXPECT_EQ (reader.read (PlyType::int32), 0.0);
    EXPECT_TRUE (reader.failed);
    EXPECT_EQ (reader.end - reader.pos, 1);   // nothing consumed by the failed read
}

TEST (PlyReader, HugeVertexCountIsOnlyAClaim)
{
    // The header promises 2^64 - 1 vertices; the body holds two.
    std::string file = binaryHeader ("binary_little_endian", xyz, 18446744073709551615ull);

    // Two vertices of 12 bytes each follow; the read has to succeed on these 24 bytes, so the
    // claimed count alone never fails the file.
    for (float v : { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f })
        appendBinary (file, v);

    const auto result = read (file);
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (result.triangles(), 2u);   // a point cloud of the vertices read before the end
}

TEST (PlyReader, PointClouds)
{
    auto cloud = [] (uint32_t count, bool withNormals, float spacing)
    {
        // Points lie on a grid of 1000 per row in the z = 0 plane, at x = (i % 1000) * spacing and
        // y = (i / 1000) * spacing; with spacing 0 they all coincide.
        std::string file = binaryHeader ("binary_little_endian",
                                         xyz + (withNormals ? "property float nx\nproperty float ny\nproperty float nz\n" : ""), count);
        // 24 bytes is the row size with normals, an upper bound for rows without them.
        file.reserve (file.size() + count * 24);

        for (uint32_t i = 0; i < count; ++i)
        {
            appendBinary (file, (float) (i % 1000) * spacing);
            appendBinary (file, (float) (i / 1000) * spacing);
            appendBinary (file, 0.0f);

            if (withNormals)
            {
                appendBinary (file, 0.0f);
                appendBinary (file, 0.0f);
                appendBinary (file, 2.0f);
            }
        }

        return file;
    };

    // 1,200,000 points give 600,000 triangles while 999,999 give one each, so large clouds are
    // thinned.
    EXPECT_EQ (read (cloud (1200000, false, 1.0f)).triangles(), 600000u);
    EXPECT_EQ (read (cloud (999999, false, 1.0f)).triangles(), 999999u);

    // With normals: each triangle is equilateral about its point, facing along the normal,
    // with a size of 0.004 of the bounding box diagonal.
    const auto faced = read (cloud (4, true, 1.0f));
    ASSERT_EQ (faced.triangles(), 4u);
    // With spacing 1 the four points run from (0,0,0) to (3,0,0), so the bounding box diagonal is
    // 3. s = 0.012 is the distance from each point to its first corner.
    const float s = 0.004f * 3.0f;   // the four points lie on x = 0 .. 3

    for (size_t t = 0; t < 4; ++t)
    {
        const Float3 p { (float) t, 0, 0 };
        const Float3* c = faced.mesh.positions.data() + t * 3;
        const Float3 centre = scale (add (add (c[0], c[1]), c[2]), 1.0f / 3.0f);
        EXPECT_NEAR (length (sub (centre, p)), 0.0f, 1e-4f);
        EXPECT_NEAR (length (sub (c[0], p)), s, 1e-6f);
        // The side of an equilateral triangle whose corners lie s from its centre is s * sqrt(3),
        // about 0.0208 here.
        EXPECT_NEAR (length (sub (c[1], c[2])), s * 1.732f, 1e-4f);
        // The stored normal (0,0,2) comes back normalised to (0,0,1) for point-cloud triangles.
        EXPECT_EQ (faced.mesh.normals[t * 3].z, 1.0f);
        // The winding must agree with the normal: the cross product of the two edges from corner 0
        // points along +z.
        EXPECT_NEAR (normalizedOr (cross (sub (c[1], c[0]), sub (c[2], c[0])), {}).z, 1.0f, 1e-5f);
    }

    // Without normals each point faces a fixed pseudo-random direction of its index.
    const auto a = read (cloud (10, false, 1.0f)), b = read (cloud (10, false, 1.0f));

    for (size_t u = 0; u < 10; ++u)
    {
        const auto fu = (float) u;
        // (0,1,0) stands in when the vector is zero. memcmp demands bit-identical floats, so the
        // test passes only if the reader's normal matches this float expression exactly.
        const Float3 expected = normalizedOr ({ std::sin (12.9898f * fu), std::cos (78.233f * fu), std::sin (37.719f * fu) }, { 0, 1, 0 });
        EXPECT_EQ (std::memcmp (&a.mesh.normals[u * 3], &expected, sizeof (Float3)), 0) << u;
        // Two reads of the same file give identical corners, so the placement depends only on the
        // input.
        EXPECT_EQ (std::memcmp (&a.mesh.positions[u * 3], &b.mesh.positions[u * 3], sizeof (Float3) * 3), 0);
    }

    // Points that all coincide give triangles without area.
    RawMesh raw;
    juce::String error;
    // readPly alone accepts the five coincident points. finishMesh then rejects every triangle as
    // having no area, since a zero bounding box gives triangles of size zero.
    ASSERT_TRUE (readPly (bytesOf (cloud (5, false, 0.0f)), raw, error));
    EXPECT_EQ (finishMesh (raw, "same")->error, "Model contains no usable triangles");
}
