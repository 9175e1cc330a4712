#include "models/StlReader.h"

#include "models/LargeBuffer.h"
#include "models/TextCursor.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
constexpr size_t headerSize = 84;
constexpr size_t recordSize = 50;

uint32_t readUint32LE (const unsigned char* p) noexcept
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

Float3 readCorner (const unsigned char* p) noexcept
{
    float v[3];

    for (int i = 0; i < 3; ++i)
    {
        const uint32_t bits = readUint32LE (p + 4 * i);
        std::memcpy (&v[i], &bits, sizeof (float));
    }

    return { v[0], v[1], v[2] };
}

// ASCII STL: every "vertex" followed by three numbers on its line fills the next corner.
// The structure lines around them play no part.
void scanAsciiVertices (const juce::MemoryBlock& bytes, RawMesh& mesh)
{
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const std::string_view keyword ("vertex");
    TextCursor cursor (bytes.getData(), bytes.getSize());
    Float3 corners[3];
    int k = 0;

    while ((size_t) (cursor.end - cursor.pos) >= keyword.size())
    {
        const size_t found = text.find (keyword, (size_t) (cursor.pos - text.data()));

        if (found == std::string_view::npos)
            break;

        cursor.pos = text.data() + found + keyword.size();
        Float3 p;

        if (! (cursor.parseFloat (p.x) && cursor.parseFloat (p.y) && cursor.parseFloat (p.z)))
            continue;

        corners[k++] = p;

        if (k == 3)
        {
            mesh.addTriangle (corners[0], corners[1], corners[2]);
            k = 0;
        }
    }
}
} // namespace

void readStlBinary (const juce::MemoryBlock& bytes, uint32_t count, RawMesh& mesh)
{
    jassert (headerSize + (uint64_t) count * recordSize <= bytes.getSize());

    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    reserveLarge (mesh.positions, mesh.positions.size() + (size_t) count * 3, true);
    reserveLarge (mesh.normals, mesh.normals.size() + (size_t) count * 3, true);

    for (uint32_t i = 0; i < count; ++i)
    {
        // The facet normal (first 12 bytes) and the attribute bytes are not trusted.
        const unsigned char* record = data + headerSize + (size_t) i * recordSize;
        mesh.addTriangle (readCorner (record + 12), readCorner (record + 24), readCorner (record + 36));
    }
}

bool readStl (const juce::MemoryBlock& bytes, RawMesh& mesh, juce::String& error)
{
    const size_t size = bytes.getSize();
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const uint32_t declared = size >= headerSize ? readUint32LE (data + 80) : 0;

    // Binary when the declared count accounts for every byte of the file.
    if (size >= headerSize && declared != 0 && headerSize + (uint64_t) declared * recordSize == (uint64_t) size)
    {
        readStlBinary (bytes, declared, mesh);
        return true;
    }

    scanAsciiVertices (bytes, mesh);

    if (mesh.positions.size() >= 3)
        return true;

    // Binary files with trailing bytes or a wrong count: read the whole records present.
    if (size > headerSize + recordSize)
    {
        const auto present = (uint32_t) std::min<uint64_t> (declared, (size - headerSize) / recordSize);
        readStlBinary (bytes, present, mesh);

        if (mesh.positions.size() >= 3)
            return true;
    }

    error = "No triangles found in STL file";
    return false;
}
