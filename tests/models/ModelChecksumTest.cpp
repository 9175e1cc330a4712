/*
 * Pins the exact output of the model readers and of mesh finishing by folding each result into a
 * 64-bit FNV-1a value and comparing its hex form with fixed strings. CubeSphere builds a
 * deterministic bumpy sphere; toBinaryPly, toBinaryStl, toAsciiStl and toObj serialise it as file
 * text, which the tests pass to readPly, readStl and readObj through runReader, or write to disk
 * for loadModelFile. Other tests build RawMesh input from it directly and hash what finishMesh
 * returns. Reader tests hash every shortened prefix of a file too, so the handling of cut-off
 * input is pinned along with that of whole files.
 */
#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "models/MeshData.h"
#include "models/ModelLoader.h"
#include "models/ObjReader.h"
#include "models/PlyReader.h"
#include "models/StlReader.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

// Checksums of results made by the reviewed implementation. Loading is tuned for speed again and
// again; these pin the exact bytes that readers and mesh finishing produce, so that no such
// change can alter a loaded model, however slightly.
namespace
{
struct Checksum
{
    uint64_t value = 1469598103934665603ull;   // FNV-1a, 64 bits

    // Each byte is xored into the running value, which is then multiplied by the 64-bit FNV prime
    // with wraparound, so the result depends on the order of the bytes as well as on their values.
    void addBytes (const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*> (data);

        for (size_t i = 0; i < size; ++i)
            value = (value ^ p[i]) * 1099511628211ull;
    }

    // The element count goes in before the raw bytes, so that {1, 2} followed by {3} hashes
    // differently from {1} followed by {2, 3}; the raw bytes make the value follow the platform's
    // in-memory layout of T.
    template <typename T>
    void add (const std::vector<T>& values) { add ((uint64_t) values.size()); addBytes (values.data(), values.size() * sizeof (T)); }

    void add (uint64_t v) { addBytes (&v, sizeof (v)); }
    // Eight zero bytes follow the UTF-8 text as a terminator, so the strings "ab" then "c" differ
    // from "a" then "bc".
    void add (const juce::String& text) { addBytes (text.toRawUTF8(), text.getNumBytesAsUTF8()); add ((uint64_t) 0); }

    // The mesh name is never hashed, so the name given to finishMesh cannot change a checksum; the
    // counts are cast through uint32_t so that each one always takes eight bytes.
    void add (const MeshData& mesh)
    {
        add (mesh.vertices);
        add (mesh.points);
        add ((uint64_t) (uint32_t) mesh.triangleCount);
        add ((uint64_t) (uint32_t) mesh.totalTriangleCount);
        add (mesh.error);
    }

    // Positions and normals are hashed whether or not ok is set, so whatever a failed read leaves
    // in them is pinned along with the message.
    void add (const ReaderResult& result)
    {
        add ((uint64_t) result.ok);
        add (result.error);
        add (result.mesh.positions);
        add (result.mesh.normals);
    }
};

// Always 16 lowercase hex digits with leading zeros, matching the expected strings; 20 chars leave
// room for the 16 digits and the terminator.
std::string hex (uint64_t v)
{
    char text[20];
    std::snprintf (text, sizeof (text), "%016llx", (unsigned long long) v);
    return text;
}

// A cube subdivided into a grid per face and blown up onto a sphere: neighbouring triangles share
// positions, and the cube's edges repeat positions under different grid points, so welding has
// real work. Only correctly rounded operations, so the same on every build.
struct CubeSphere
{
    // Grid cells along each edge of a cube face; each face gets (cells + 1)^2 grid points.
    int cells;
    // Each face appends its own grid, so a point on a cube edge is stored once for each face that
    // touches it.
    std::vector<Float3> vertices;
    std::vector<uint32_t> triangles;   // three indices each

    explicit CubeSphere (int cellsPerEdge) : cells (cellsPerEdge)
    {
        for (int face = 0; face < 6; ++face)
        {
            const auto base = (uint32_t) vertices.size();

            for (int i = 0; i <= cells; ++i)
            {
                for (int j = 0; j <= cells; ++j)
                {
                    // a and b run from -1 to 1 in steps of 2 / cells; with cells = 24, i = 6 gives
                    // a = -0.5.
                    const float a = 2.0f * (float) i / (float) cells - 1.0f, b = 2.0f * (float) j / (float) cells - 1.0f;
                    const float s = (face & 1) != 0 ? 1.0f : -1.0f;
                    // Faces 0 and 1 fix x, faces 2 and 3 fix y, faces 4 and 5 fix z; odd faces sit
                    // at +1, even faces at -1.
                    Float3 p = face < 2 ? Float3 { s, a, b } : (face < 4 ? Float3 { b, s, a } : Float3 { a, b, s });
                    // Radius 1.0 to 1.2 in steps of 0.05; for example i = 0, j = 1, face 0 gives 3
                    // % 5 = 3 and radius 1.15, so neighbouring triangles are tilted against each
                    // other.
                    const float bump = 1.0f + 0.05f * (float) ((i * 7 + j * 3 + face) % 5);
                    // Divides by the length to put p on the unit sphere, then multiplies by the
                    // bump radius.
                    p = scale (p, bump / length (p));
                    vertices.push_back (p);
                }
            }

            for (int i = 0; i < cells; ++i)
            {
                for (int j = 0; j < cells; ++j)
                {
                    // Indices are offset by base, the first vertex of this face's grid.
                    const auto v00 = base + (uint32_t) (i * (cells + 1) + j), v01 = v00 + 1;
                    const auto v10 = v00 + (uint32_t) (cells + 1), v11 = v10 + 1;
                    // Each cell is split along its v00-v11 diagonal into two triangles.
                    triangles.insert (triangles.end(), { v00, v10, v11, v00, v11, v01 });
                }
            }
        }
    }

    size_t triangleCount() const { return triangles.size() / 3; }
    // Position of corner k (0 to 2) of triangle t, looked up through the index list.
    Float3 corner (size_t t, int k) const { return vertices[triangles[t * 3 + (size_t) k]]; }
};

// The header makes the reader skip a uchar colour per vertex and a ushort flags value after each
// face list; withNormals adds double normals whose x is p.x times v % 3, so every third vertex has
// nx = 0.
std::string toBinaryPly (const CubeSphere& shape, bool bigEndian, bool withNormals)
{
    std::string file = std::string ("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian")
                     + " 1.0\ncomment made by a test\nelement vertex " + std::to_string (shape.vertices.size())
                     + "\nproperty float x\nproperty float y\nproperty float z\n"
                     + (withNormals ? "property double nx\nproperty double ny\nproperty double nz\n" : "")
                     + "property uchar red\nelement face " + std::to_string (shape.triangleCount())
                     + "\nproperty list uchar int vertex_indices\nproperty ushort flags\nend_header\n";

    for (size_t v = 0; v < shape.vertices.size(); ++v)
    {
        const auto p = shape.vertices[v];
        appendBinary (file, p.x, bigEndian); appendBinary (file, p.y, bigEndian); appendBinary (file, p.z, bigEndian);

        if (withNormals)
        {
            appendBinary (file, (double) p.x * (double) (v % 3), bigEndian);
            appendBinary (file, (double) p.y, bigEndian);
            appendBinary (file, (double) p.z, bigEndian);
        }

        // Only the low 8 bits of the vertex index, as filler for the colour property.
        appendBinary (file, (uint8_t) v, bigEndian);
    }

    for (size_t t = 0; t < shape.triangleCount(); ++t)
    {
        // Every seventh face is a quad over two triangles' corners; one face points out of range.
        const bool quadFace = t % 7 == 3 && t + 1 < shape.triangleCount();
        // A quad writes a count of 4; for t = 3 its fourth index is the third corner of triangle
        // 4.
        appendBinary (file, (uint8_t) (quadFace ? 4 : 3), bigEndian);

        for (int k = 0; k < 3; ++k)
            appendBinary (file, (int32_t) (t == 11 ? 99999999 : shape.triangles[t * 3 + (size_t) k]), bigEndian);

        if (quadFace)
            appendBinary (file, (int32_t) shape.triangles[(t + 1) * 3 + 2], bigEndian);

        // Flags come after the index list and hold the low 16 bits of t.
        appendBinary (file, (uint16_t) t, bigEndian);
    }

    return file;
}

// An 80-byte header of spaces, a triangle count, then 50 bytes per triangle: a zero normal, three
// corners and a zero attribute count.
std::string toBinaryStl (const CubeSphere& shape)
{
    std::string file (80, ' ');
    appendBinary (file, (uint32_t) shape.triangleCount());

    for (size_t t = 0; t < shape.triangleCount(); ++t)
    {
        for (int c = 0; c < 3; ++c)
            appendBinary (file, 0.0f);

        for (int k = 0; k < 3; ++k)
        {
            const auto p = shape.corner (t, k);
            appendBinary (file, p.x); appendBinary (file, p.y); appendBinary (file, p.z);
        }

        appendBinary (file, (uint16_t) 0);
    }

    return file;
}

// Vertices are written with %.7g; a normal with y = 1, z = 0 and the vertex's x goes out for every
// fifth vertex, and every third face names normals in the v//vn form.
std::string toObj (const CubeSphere& shape)
{
    std::string text;
    char line[160];

    for (const auto& p : shape.vertices)
        text.append (line, (size_t) std::snprintf (line, sizeof (line), "v %.7g %.7g %.7g\n", p.x, p.y, p.z));

    for (size_t v = 0; v < shape.vertices.size(); v += 5)
        text.append (line, (size_t) std::snprintf (line, sizeof (line), "vn %.7g %.7g %.7g\n", shape.vertices[v].x, 1.0f, 0.0f));

    for (size_t t = 0; t < shape.triangleCount(); ++t)
    {
        const auto a = shape.triangles[t * 3] + 1, b = shape.triangles[t * 3 + 1] + 1, c = shape.triangles[t * 3 + 2] + 1;

        if (t % 3 == 0)
            text.append (line, (size_t) std::snprintf (line, sizeof (line), "f %u//%u %u//%u %u//%u\n", a, a / 5 + 1, b, b / 5 + 1, c, c / 5 + 1));
        else
            text.append (line, (size_t) std::snprintf (line, sizeof (line), "f %u %u %u\n", a, b, c));
    }

    return text;
}

// %.9g carries enough significant digits to give back each float exactly; every facet normal is
// written as zero.
std::string toAsciiStl (const CubeSphere& shape)
{
    std::string text = "solid sphere\n";
    char line[160];

    for (size_t t = 0; t < shape.triangleCount(); ++t)
    {
        text += " facet normal 0 0 0\n  outer loop\n";

        for (int k = 0; k < 3; ++k)
        {
            const auto p = shape.corner (t, k);
            text.append (line, (size_t) std::snprintf (line, sizeof (line), "   vertex %.9g %.9g %.9g\n", p.x, p.y, p.z));
        }

        text += "  endloop\n endfacet\n";
    }

    return text + "endsolid sphere\n";
}
} // namespace

TEST (ModelChecksum, FinishedMeshesKeepTheirBytes)
{
    // 24 cells per edge give 6 * 24 * 24 * 2 = 6912 triangles.
    const CubeSphere shape (24);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Welded smooth normals everywhere, with unusable triangles in between to be dropped.
    RawMesh plain;

    for (size_t t = 0; t < shape.triangleCount(); ++t)
    {
        plain.addTriangle (shape.corner (t, 0), shape.corner (t, 1), shape.corner (t, 2));

        // Two equal corners, so finishing must drop this triangle.
        if (t % 97 == 5)
            plain.addTriangle (shape.corner (t, 0), shape.corner (t, 0), shape.corner (t, 2));

        // A NaN corner, dropped as well.
        if (t % 131 == 7)
            plain.addTriangle (shape.corner (t, 0), { nan, 0, 0 }, shape.corner (t, 2));
    }

    // Supplied normals of every kind beside missing ones, and shifted, scaled positions.
    RawMesh mixed;

    for (size_t t = 0; t < shape.triangleCount(); ++t)
    {
        Float3 p[3], n[3];

        for (int k = 0; k < 3; ++k)
        {
            // Scaled by 250 and shifted far from the origin, so normalisation has real work to
            // undo.
            p[k] = add (scale (shape.corner (t, k), 250.0f), { 1000.0f, -20.0f, 3.0f });
            // The kind cycles 0 to 5 across consecutive corners: the position itself, a very short
            // normal, a NaN, a normal of length 5, and for kinds 4 and 5 a zero vector.
            const auto kind = (t * 3 + (size_t) k) % 6;
            n[k] = kind == 0 ? shape.corner (t, k)
                 : kind == 1 ? Float3 { 0, 0, 1e-7f }
                 : kind == 2 ? Float3 { nan, 1, 0 }
                 : kind == 3 ? Float3 { 0, 0, 5 }
                 : Float3 {};
        }

        mixed.addTriangle (p[0], p[1], p[2], n[0], n[1], n[2]);
    }

    Checksum plainSum, mixedSum;
    plainSum.add (*finishMesh (plain, "plain"));
    mixedSum.add (*finishMesh (mixed, "mixed"));

    EXPECT_EQ (hex (plainSum.value), "800ded253c66fb87");
    EXPECT_EQ (hex (mixedSum.value), "fecbd9c4bb7f8ecf");
}

TEST (ModelChecksum, CappedMeshKeepsItsBytes)
{
    // Just over the cap, without normals: the stride, the big weld map and point sampling over
    // many triangles.
    const CubeSphere shape (150);
    RawMesh raw;
    // 700001 triangles is one over the count at which the tests in MeshDataTest start keeping
    // every second triangle.
    raw.positions.reserve (700001 * 3);

    // 150 cells give 270000 triangles per copy, so 700001 takes two whole copies and 160001
    // triangles of a third.
    for (size_t t = 0; raw.positions.size() < 700001 * 3; ++t)
    {
        // Copies are stacked 3 apart along z; a radius of at most 1.2 keeps them from touching.
        const auto shift = Float3 { 0, 0, 3.0f * (float) (t / shape.triangleCount()) };
        const auto s = t % shape.triangleCount();
        raw.addTriangle (add (shape.corner (s, 0), shift), add (shape.corner (s, 1), shift), add (shape.corner (s, 2), shift));
    }

    Checksum sum;
    sum.add (*finishMesh (raw, "capped"));
    EXPECT_EQ (hex (sum.value), "ffa741be70faca32");
}

TEST (ModelChecksum, ReadersKeepTheirBytesAlsoWhenCutShort)
{
    // 3 cells give 6 * 3 * 3 * 2 = 108 triangles.
    const CubeSphere shape (3);
    const std::string files[] = {
        toBinaryPly (shape, false, false), toBinaryPly (shape, true, true), toBinaryPly (shape, false, true),
        toBinaryStl (shape), toAsciiStl (shape), toObj (shape)
    };
    const char* expected[] = { "beb7cb40fddfd182", "6ad2c3bdd07a1463", "1f0fc2764b0b0e83",
                               "5ecb891f1b75d122", "d119b6c86b337791", "cc14b3369be5bd29" };

    for (size_t f = 0; f < std::size (files); ++f)
    {
        SCOPED_TRACE (f);
        const auto& file = files[f];
        // Files 0 to 2 are PLY, 3 and 4 STL, 5 OBJ.
        const auto reader = f < 3 ? readPly : (f < 5 ? readStl : readObj);
        Checksum sum;

        // The whole file and every shorter cut of it.
        for (size_t size = file.size(); size > 0; size -= std::min<size_t> (size, f == 4 || f == 5 ? 7 : 1))
        {
            const auto result = runReader (reader, file.substr (0, size));
            sum.add (result);

            if (size == file.size())
            {
                // Only the whole file must give more than 54 of the 108 triangles; cut files only
                // feed the checksum.
                EXPECT_GT (result.triangles(), shape.triangleCount() / 2);
            }
        }

        EXPECT_EQ (hex (sum.value), expected[f]);
    }
}

TEST (ModelChecksum, UnusualPlyLayoutsKeepTheirBytes)
{
    // Every binary type in positions, normals, counts and indices, lists where none are read,
    // two face lists in one row, elements before and after, and indices out of range.
    for (const bool bigEndian : { false, true })
    {
        SCOPED_TRACE (bigEndian);
        // Writes each value as its own binary type, in the byte order of this pass.
        const auto put = [bigEndian] (std::string& out, auto value) { appendBinary (out, value, bigEndian); };
        std::string file = std::string ("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian") + " 1.0\n"
            "element header_notes 2\nproperty list uint16 char text\nproperty float weight\n"
            "element vertex 7\nproperty char x\nproperty ushort y\nproperty int z\nproperty float nx\nproperty float ny\nproperty double nz\n"
            "element vertex 3\nproperty double x\nproperty uint y\nproperty float z\nproperty short x\n"
            "element edge 2\nproperty int a\nproperty list int uint b\n"
            "element face 6\nproperty uchar flags\nproperty list ushort float vertex_indices\nproperty list uint char vertex_index\n"
            "element face 1\nproperty list int8 int16 vertex_indices\n"
            "end_header\n";

        for (int i = 0; i < 2; ++i)
        {
            // Each header_notes row holds a uint16 count of 3, the chars "ab" and a third char
            // equal to i, then a float weight.
            put (file, (uint16_t) 3); file += "ab"; file += (char) i;
            put (file, 0.5f * (float) i);
        }

        for (int v = 0; v < 7; ++v)
        {
            put (file, (int8_t) (v * 13 - 40)); put (file, (uint16_t) (v * 1000 + 7)); put (file, (int32_t) (v * v * 100000 - 7));
            // nz is 0 for v = 4 and otherwise 1e300 times v, which no float can hold.
            put (file, (float) v - 3.0f); put (file, 0.25f); put (file, v == 4 ? 0.0 : 1e300 * (double) v);
        }

        for (int v = 0; v < 3; ++v)
        {
            // The second vertex element gives x as a double and adds a second x as a short, after
            // the float z.
            put (file, 1.0 / 3.0 + v); put (file, (uint32_t) 4000000000u + (uint32_t) v); put (file, -2.5f * (float) v); put (file, (int16_t) (-300 * v));
        }

        for (int e = 0; e < 2; ++e)
        {
            // Edge rows: an int, then a list with an int count of 2 and the uint values 1 and 2.
            put (file, (int32_t) e); put (file, (int32_t) 2); put (file, (uint32_t) 1); put (file, (uint32_t) 2);
        }

        // Float indices include fractions (4.9, 2.5), indices past the seven vertices of the first
        // element, and -1.
        const std::vector<std::vector<float>> floatFaces = { { 0, 1, 2 }, { 0, 2, 3, 4.9f }, { 9, 1, 2 }, { 5, 6, 7, 8, 1 }, { 1, -1, 2 }, { 2.5f, 3, 4 } };

        for (size_t f = 0; f < floatFaces.size(); ++f)
        {
            put (file, (uint8_t) f);
            put (file, (uint16_t) floatFaces[f].size());

            for (float index : floatFaces[f])
                put (file, index);

            // The second face list holds four int8 values, except face 1 where it is empty and
            // face 2 where it holds -3.
            const int8_t second[] = { 3, 4, (int8_t) (f == 2 ? -3 : 5), 6 };
            put (file, (uint32_t) (f == 1 ? 0 : 4));

            for (int k = 0; k < (f == 1 ? 0 : 4); ++k)
                put (file, second[k]);
        }

        // The last face element holds one row: an int8 count of 4, then the int16 indices 7, 8, 9
        // and 0.
        put (file, (int8_t) 4); put (file, (int16_t) 7); put (file, (int16_t) 8); put (file, (int16_t) 9); put (file, (int16_t) 0);

        const auto whole = runReader (readPly, file);
        EXPECT_TRUE (whole.ok) << whole.error;
        EXPECT_GE (whole.triangles(), 5u);

        Checksum sum;

        // Every prefix down to one byte, shortened one byte at a time.
        for (size_t size = file.size(); size > 0; --size)
            sum.add (runReader (readPly, file.substr (0, size)));

        EXPECT_EQ (hex (sum.value), bigEndian ? "46a2504d036958fa" : "b83cd84887f84eca");
    }
}

TEST (ModelChecksum, PlainPlyFaceListsKeepTheirBytes)
{
    // Faces as most writers store them (one list of 32-bit indices and nothing else), with
    // quads, empty lists, negative and out-of-range indices among the triangles.
    for (const bool bigEndian : { false, true })
    {
        for (const char* indexType : { "int", "uint32" })
        {
            SCOPED_TRACE (std::string (bigEndian ? "big " : "little ") + indexType);
            const auto put = [bigEndian] (std::string& out, auto value) { appendBinary (out, value, bigEndian); };
            // Nine faces: the quad, the list that is empty, the list of two, the list holding -1
            // (a huge value when read as uint32) and the list holding index 4 of four vertices are
            // the special cases.
            const std::vector<std::vector<int32_t>> faces = { { 0, 1, 2 }, { 2, 1, 3 }, { 0, 1, 2, 3 }, {}, { 3, -1, 2 },
                                                              { 4, 2, 0 }, { 1, 3, 2 }, { 0, 2 }, { 2, 3, 0 } };
            std::string file = std::string ("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian")
                             + " 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\nelement face "
                             + std::to_string (faces.size()) + "\nproperty list uchar " + indexType + " vertex_indices\nend_header\n";

            for (int v = 0; v < 4; ++v)
            {
                // Vertex v lies at (v & 1, v >> 1, 0.25 v); v = 3 gives (1, 1, 0.75).
                put (file, (float) (v & 1)); put (file, (float) (v >> 1)); put (file, 0.25f * (float) v);
            }

            for (const auto& face : faces)
            {
                put (file, (uint8_t) face.size());

                for (int32_t index : face)
                    put (file, index);
            }

            const auto whole = runReader (readPly, file);
            // Four plain triangles plus the quad split in two make 6.
            EXPECT_EQ (whole.triangles(), 6u);

            Checksum sum;

            for (size_t size = file.size(); size > 0; --size)
                sum.add (runReader (readPly, file.substr (0, size)));

            // Equal headers give equal results: the big-endian form name is as much shorter as
            // "uint32" is longer than "int".
            const bool signedIndices = std::string (indexType) == "int";
            const char* expected = bigEndian ? (signedIndices ? "596022d711f1a78f" : "c60f60627a0fee97")
                                             : (signedIndices ? "c60f60627a0fee97" : "51c4ffddd2483c4f");
            EXPECT_EQ (hex (sum.value), expected);
        }
    }
}

TEST (ModelChecksum, LoadedFilesKeepTheirBytes)
{
    // A fresh child name, so files already in the temp directory are left untouched.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("driftglow-checksum-test", "", false);
    ASSERT_TRUE (folder.createDirectory());

    // 40 cells give 19200 triangles, loaded from disk through loadModelFile rather than a reader
    // called directly.
    const CubeSphere shape (40);
    const std::pair<const char*, std::string> files[] = {
        { "sphere.ply", toBinaryPly (shape, false, false) }, { "sphere.stl", toBinaryStl (shape) }, { "sphere.obj", toObj (shape) }
    };
    const char* expected[] = { "6d2b76045bc0fcf7", "740ab7eb7e4c32aa", "3c3356781c745cf0" };

    for (size_t f = 0; f < std::size (files); ++f)
    {
        const auto file = folder.getChildFile (files[f].first);
        ASSERT_TRUE (file.replaceWithData (files[f].second.data(), files[f].second.size()));
        const auto mesh = loadModelFile (file);
        EXPECT_TRUE (mesh->error.isEmpty()) << mesh->error;

        Checksum sum;
        sum.add (*mesh);
        EXPECT_EQ (hex (sum.value), expected[f]) << files[f].first;
    }

    folder.deleteRecursively();
}
