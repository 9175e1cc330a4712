/*
 * Parses Wavefront OBJ text into a RawMesh. ObjParser first scans a copy of the cursor to count
 * the v, vn and f lines and reserve room, then walks the lines again. Positions and normals
 * collect in their own lists, and each face looks its corners up in them and adds a fan of
 * triangles to the mesh. A face can only use vertices and normals from earlier lines. readObj runs
 * the parser and succeeds only when the mesh ends with at least three positions.
 */
#include "models/ObjReader.h"

#include "models/LargeBuffer.h"
#include "models/TextCursor.h"

#include <vector>

namespace
{
class ObjParser
{
public:
    ObjParser (const juce::MemoryBlock& bytes, RawMesh& meshToFill)
        : cursor (bytes.getData(), bytes.getSize()), mesh (meshToFill) {}

    void parse()
    {
        reserveForLines();

        // Lines with any other statement are passed over whole by skipLine.
        while (cursor.pos < cursor.end)
        {
            cursor.skipBlanks();

            if (cursor.matchKeyword ("v"))
            {
                // Steps past the keyword and the one character after it, so the numbers are read
                // next.
                cursor.pos += 2;
                readPosition();
            }
            else if (cursor.matchKeyword ("vn"))
            {
                cursor.pos += 3;
                readNormal();
            }
            else if (cursor.matchKeyword ("f"))
            {
                cursor.pos += 2;
                readFace();
            }

            cursor.skipLine();
        }
    }

private:
    // One quick pass counts the statement lines, so that the lists and the mesh grow once
    // instead of copying themselves over and over on a big file.
    void reserveForLines()
    {
        size_t vertexLines = 0, normalLines = 0, faceLines = 0;
        // A copy, so the counting pass leaves the real cursor where parsing starts.
        TextCursor scan = cursor;

        while (scan.pos < scan.end)
        {
            scan.skipBlanks();

            if (scan.matchKeyword ("v"))
                ++vertexLines;
            else if (scan.matchKeyword ("vn"))
                ++normalLines;
            else if (scan.matchKeyword ("f"))
                ++faceLines;

            scan.skipLine();
        }

        reserveLarge (positions, vertexLines);
        reserveLarge (normals, normalLines);
        // Added to what the mesh already holds, counting one triangle per face line; faces with
        // more corners grow the mesh later.
        reserveLarge (mesh.positions, mesh.positions.size() + faceLines * 3);
        reserveLarge (mesh.normals, mesh.normals.size() + faceLines * 3);
    }

    void readPosition()
    {
        Float3 p;

        // A line without three readable numbers still counts as a vertex for the numbering.
        if (! (cursor.parseFloat (p.x) && cursor.parseFloat (p.y) && cursor.parseFloat (p.z)))
            p = {};

        positions.push_back (p);
    }

    void readNormal()
    {
        Float3 n;
        cursor.parseFloat (n.x);
        cursor.parseFloat (n.y);
        cursor.parseFloat (n.z);
        normals.push_back (n);
    }

    void readFace()
    {
        cornerPositions.clear();
        cornerNormals.clear();

        for (;;)
        {
            cursor.skipBlanks();

            if (cursor.atLineEnd())
                break;

            int v = 0;

            // A token without digits (text, a continuation backslash, a comment) ends the face.
            if (! cursor.parseInt (v))
                break;

            int m = 0;

            // Accepts the corner forms v, v/t, v//n and v/t/n; the texture index is read only to
            // step past it.
            if (cursor.pos < cursor.end && *cursor.pos == '/')
            {
                ++cursor.pos;
                int unusedTexture = 0;

                if (cursor.pos < cursor.end && *cursor.pos != '/')
                    cursor.parseInt (unusedTexture);

                if (cursor.pos < cursor.end && *cursor.pos == '/')
                {
                    ++cursor.pos;

                    if (! cursor.parseInt (m))
                        m = 0;
                }
            }

            const auto positionCount = (long long) positions.size();
            // OBJ indices start at 1, and negative ones count back from the last position read so
            // far: with 10 positions, 3 gives 2 and -1 gives 9.
            const long long position = v > 0 ? (long long) v - 1 : positionCount + v;

            if (position < 0 || position >= positionCount)
            {
                // One bad corner spoils the whole face.
                cornerPositions.clear();
                cornerNormals.clear();
                return;
            }

            const auto normalCount = (long long) normals.size();
            // A missing or zero normal index gives -1, as does one out of range, so that corner
            // simply has no normal.
            long long normal = m > 0 ? (long long) m - 1 : (m < 0 ? normalCount + m : -1);

            if (normal < 0 || normal >= normalCount)
                normal = -1;

            cornerPositions.push_back (position);
            cornerNormals.push_back (normal);
        }

        // A fan from the first corner: five corners give (0,1,2), (0,2,3) and (0,3,4); fewer than
        // three give nothing.
        for (size_t j = 1; j + 1 < cornerPositions.size(); ++j)
            addTriangle (0, j, j + 1);
    }

    void addTriangle (size_t a, size_t b, size_t c)
    {
        const Float3& p0 = positions[(size_t) cornerPositions[a]];
        const Float3& p1 = positions[(size_t) cornerPositions[b]];
        const Float3& p2 = positions[(size_t) cornerPositions[c]];

        // File normals are used only when all three corners have one; otherwise the triangle goes
        // in without normals.
        if (cornerNormals[a] >= 0 && cornerNormals[b] >= 0 && cornerNormals[c] >= 0)
            mesh.addTriangle (p0, p1, p2,
                              normals[(size_t) cornerNormals[a]],
                              normals[(size_t) cornerNormals[b]],
                              normals[(size_t) cornerNormals[c]]);
        else
            mesh.addTriangle (p0, p1, p2);
    }

    TextCursor cursor;
    RawMesh& mesh;
    std::vector<Float3> positions, normals;
    // Indices of the current face, cleared and reused for each face.
    std::vector<long long> cornerPositions, cornerNormals;
};
} // namespace

bool readObj (const juce::MemoryBlock& bytes, RawMesh& mesh, juce::String& error)
{
    ObjParser parser (bytes, mesh);
    parser.parse();

    // Three positions is one triangle.
    if (mesh.positions.size() >= 3)
        return true;

    error = "No faces found in OBJ file";
    return false;
}
