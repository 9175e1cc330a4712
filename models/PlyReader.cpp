#include "models/PlyReader.h"

#include "models/LargeBuffer.h"
#include "models/TextCursor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr uint64_t maxVertexReserve = 50000000;
constexpr size_t triangleRowBytes = 13;   // a one-byte count and three 32-bit indices

// Double to float as the hardware rounds it, without the undefined behaviour of casting a value
// beyond the float range: those become the largest float or an infinity.
float toFloat (double v) noexcept
{
    constexpr double maxFloat = std::numeric_limits<float>::max();

    if (std::isnan (v) || std::fabs (v) <= maxFloat)
        return (float) v;

    // 2^128 - 2^103: from here on the nearest float is infinity.
    constexpr double overflowEdge = 340282356779733661637539395458142568448.0;
    const float magnitude = std::fabs (v) >= overflowEdge ? std::numeric_limits<float>::infinity()
                                                          : std::numeric_limits<float>::max();
    return v < 0 ? -magnitude : magnitude;
}

// A list's item count: items are read only for a count in 1 .. 2^31 - 1.
int32_t toListCount (double v) noexcept
{
    if (! (v >= 1.0) || v >= 2147483648.0)
        return 0;

    return (int32_t) v;
}

// A face index, truncated toward zero. Negative indices wrap to huge unsigned values and values
// that are not a number or lie outside the 32-bit range become the largest one: all of these
// fail the range check against the vertex count.
uint32_t toFaceIndex (double v) noexcept
{
    if (! (v > -2147483649.0 && v < 4294967296.0))
        return std::numeric_limits<uint32_t>::max();

    return (uint32_t) (int64_t) v;
}

bool equals (std::string_view a, const char* b) noexcept { return a == b; }

bool isFaceListName (const std::string& name) noexcept { return name == "vertex_indices" || name == "vertex_index"; }

// The element count of an "element" line: an optional "+" and the digits after it; 0 when there
// are none or they overflow 64 bits.
uint64_t parseElementCount (const char* p, const char* lineEnd) noexcept
{
    while (p < lineEnd && PlyValueReader::isSpaceChar (*p))
        ++p;

    if (p < lineEnd && *p == '+')
        ++p;

    uint64_t count = 0;
    bool anyDigit = false;

    for (; p < lineEnd && *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (uint64_t) (*p - '0');

        if (count > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return 0;

        count = count * 10 + digit;
        anyDigit = true;
    }

    return anyDigit ? count : 0;
}

// Smallest number of bytes one row of the element can take: each text value needs at least one
// byte, each binary scalar its size, each binary list at least its count.
uint64_t minimumRowBytes (const PlyElement& element, bool ascii) noexcept
{
    uint64_t bytes = 0;

    for (const auto& property : element.properties)
        bytes += ascii ? 1 : (uint64_t) plyTypeSize (property.isList ? property.countType : property.type);

    return std::max<uint64_t> (bytes, 1);
}

class PlyBodyReader
{
public:
    PlyBodyReader (PlyValueReader& valueReader, RawMesh& meshToFill)
        : reader (valueReader), mesh (meshToFill) {}

    // False only for a vertex element without x, y or z.
    bool readElement (const PlyElement& element)
    {
        if (element.name == "vertex")
            return readVertices (element);

        readOtherElement (element);
        return true;
    }

    void makePointCloudIfNeeded()
    {
        if (mesh.positions.size() >= 3 || sawFaceList || vertices.empty())
            return;

        Float3 lo { std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max() };
        Float3 hi = scale (lo, -1.0f);
        bool anyFinite = false;

        for (const auto& p : vertices)
        {
            if (! isFinite (p))
                continue;

            anyFinite = true;
            lo = { std::min (lo.x, p.x), std::min (lo.y, p.y), std::min (lo.z, p.z) };
            hi = { std::max (hi.x, p.x), std::max (hi.y, p.y), std::max (hi.z, p.z) };
        }

        const float size = anyFinite ? 0.004f * length (sub (hi, lo)) : 0.0f;
        const size_t count = vertices.size();
        const size_t stride = std::max<size_t> (count / 500000, 1);
        const bool useFileNormals = vertexNormals.size() == count;

        for (size_t u = 0; u < count; u += stride)
        {
            const Float3 p = vertices[u];
            const auto fu = (float) u;
            const Float3 n = useFileNormals
                ? normalizedOr (vertexNormals[u], upAxis)
                : normalizedOr ({ std::sin (12.9898f * fu), std::cos (78.233f * fu), std::sin (37.719f * fu) }, upAxis);

            const Float3 axis = std::fabs (n.y) < 0.9f ? Float3 { 0.0f, 1.0f, 0.0f } : Float3 { 1.0f, 0.0f, 0.0f };
            const Float3 t = normalizedOr (cross (n, axis), upAxis);
            const Float3 b = cross (n, t);

            const Float3 c0 = add (p, scale (t, size));
            const Float3 c1 = add (p, scale (add (scale (t, -0.5f), scale (b, 0.866f)), size));
            const Float3 c2 = add (p, scale (sub (scale (t, -0.5f), scale (b, 0.866f)), size));
            mesh.addTriangle (c0, c1, c2, n, n, n);
        }
    }

private:
    bool readVertices (const PlyElement& element)
    {
        int ix = -1, iy = -1, iz = -1, inx = -1, iny = -1, inz = -1;

        for (int i = 0; i < (int) element.properties.size(); ++i)
        {
            const auto& name = element.properties[(size_t) i].name;

            if (name == "x")       ix = i;
            else if (name == "y")  iy = i;
            else if (name == "z")  iz = i;
            else if (name == "nx") inx = i;
            else if (name == "ny") iny = i;
            else if (name == "nz") inz = i;
        }

        if (element.properties.empty() || ix < 0 || iy < 0 || iz < 0)
            return false;

        const bool hasNormals = inx >= 0 && iny >= 0 && inz >= 0;

        // The header's count is only a claim: never reserve more rows than the bytes can hold.
        // Binary rows of known scalars have one size, so then that many rows will be read and
        // their memory is mapped at once; otherwise the room is only an upper bound.
        const auto remaining = (uint64_t) (reader.end - reader.pos);
        const uint64_t plausibleRows = remaining / minimumRowBytes (element, reader.ascii);
        const auto reserveRows = (size_t) std::min ({ element.count, maxVertexReserve, plausibleRows });
        const bool rowsAreExact = ! reader.ascii && std::all_of (element.properties.begin(), element.properties.end(),
                                                                 [] (const PlyProperty& p) { return ! p.isList && plyTypeSize (p.type) > 0; });
        reserveLarge (vertices, vertices.size() + reserveRows, rowsAreExact);

        if (hasNormals)
            reserveLarge (vertexNormals, vertexNormals.size() + reserveRows, rowsAreExact);

        rowValues.assign (element.properties.size(), 0.0);
        uint64_t row = reader.ascii ? 0 : readWholeBinaryVertexRows (element, { ix, iy, iz, inx, iny, inz });

        for (; row < element.count; ++row)
        {
            for (size_t i = 0; i < element.properties.size(); ++i)
            {
                const auto& property = element.properties[i];

                if (property.isList)
                {
                    skipListItems (property);
                    rowValues[i] = 0.0;
                }
                else
                {
                    rowValues[i] = reader.read (property.type);
                }
            }

            // A row cut short is dropped, and the body ends here.
            if (reader.failed)
                break;

            vertices.push_back ({ toFloat (rowValues[(size_t) ix]), toFloat (rowValues[(size_t) iy]), toFloat (rowValues[(size_t) iz]) });

            if (hasNormals)
                vertexNormals.push_back ({ toFloat (rowValues[(size_t) inx]), toFloat (rowValues[(size_t) iny]), toFloat (rowValues[(size_t) inz]) });
        }

        return true;
    }

    // Binary rows of scalars all have one size: every row that is there in full is read straight
    // from its bytes, with the same conversions as a value-by-value read. Returns the rows read;
    // the rest (a row cut short, or every row when a property is a list or of an unknown type)
    // is left to the value-by-value reading.
    uint64_t readWholeBinaryVertexRows (const PlyElement& element, const std::array<int, 6>& wanted)
    {
        size_t rowBytes = 0;
        std::array<size_t, 6> offsets {};
        std::array<PlyType, 6> types {};

        for (size_t i = 0; i < element.properties.size(); ++i)
        {
            const auto& property = element.properties[i];
            const int size = plyTypeSize (property.type);

            if (property.isList || size == 0)
                return 0;

            for (size_t w = 0; w < wanted.size(); ++w)
            {
                if (wanted[w] == (int) i)
                {
                    offsets[w] = rowBytes;
                    types[w] = property.type;
                }
            }

            rowBytes += (size_t) size;
        }

        const bool hasNormals = wanted[3] >= 0 && wanted[4] >= 0 && wanted[5] >= 0;
        const uint64_t rows = std::min<uint64_t> (element.count, (uint64_t) (reader.end - reader.pos) / rowBytes);
        const bool bigEndian = reader.bigEndian;
        const char* p = reader.pos;

        auto component = [&] (const char* row, size_t w)
        {
            return toFloat (decodePlyValue (row + offsets[w], types[w], bigEndian));
        };

        for (uint64_t row = 0; row < rows; ++row, p += rowBytes)
        {
            vertices.push_back ({ component (p, 0), component (p, 1), component (p, 2) });

            if (hasNormals)
                vertexNormals.push_back ({ component (p, 3), component (p, 4), component (p, 5) });
        }

        reader.pos = p;
        return rows;
    }

    // Binary rows of other elements whose types are all known: each row that is there in full
    // (measured first, so that a row cut short adds nothing here) is read straight from its
    // bytes. Returns the rows read; the rest is left to the value-by-value reading.
    uint64_t readWholeBinaryRows (const PlyElement& element, bool isFace)
    {
        faceListFlags.clear();

        for (const auto& property : element.properties)
        {
            if (plyTypeSize (property.type) == 0 || (property.isList && plyTypeSize (property.countType) == 0))
                return 0;

            faceListFlags.push_back (isFace && property.isList && isFaceListName (property.name));
        }

        // The usual face row, a one-byte count 3 and three 32-bit integer indices, goes without
        // the general row's steps. An integer index converts as its 32 bits (negative ones wrap
        // to huge values and fail the range check, as in the general reading).
        const bool triangleRows = isFace && isTriangleRowLayout (element);
        uint64_t row = 0;

        for (; row < element.count; ++row)
        {
            if (triangleRows && reader.end - reader.pos >= (std::ptrdiff_t) triangleRowBytes && (unsigned char) *reader.pos == 3)
            {
                uint32_t triangle[3];
                std::memcpy (triangle, reader.pos + 1, sizeof (triangle));

                if (reader.bigEndian)
                    for (auto& index : triangle)
                        index = ((index & 0xffu) << 24) | ((index & 0xff00u) << 8) | ((index >> 8) & 0xff00u) | (index >> 24);

                addTriangleFace (triangle[0], triangle[1], triangle[2]);
                reader.pos += triangleRowBytes;
            }
            else if (! readWholeBinaryRow (element))
            {
                break;
            }
        }

        return row;
    }

    // A face element whose one property is the face list, with a one-byte count and 32-bit
    // integer indices: the form most writers use.
    static bool isTriangleRowLayout (const PlyElement& element) noexcept
    {
        if (element.properties.size() != 1)
            return false;

        const auto& list = element.properties.front();
        return list.isList && isFaceListName (list.name) && plyTypeSize (list.countType) == 1
            && (list.type == PlyType::int32 || list.type == PlyType::uint32);
    }

    // One row as above; false, with nothing read, when the row is not there in full.
    bool readWholeBinaryRow (const PlyElement& element)
    {
        const bool bigEndian = reader.bigEndian;
        const char* const end = reader.end;
        const char* p = reader.pos;

        auto listItems = [&] (const char* at, const PlyProperty& property)
        {
            return toListCount (decodePlyValue (at, property.countType, bigEndian));
        };

        for (const auto& property : element.properties)
        {
            if (! property.isList)
            {
                const auto size = (size_t) plyTypeSize (property.type);

                if ((size_t) (end - p) < size)
                    return false;

                p += size;
                continue;
            }

            const auto countSize = (size_t) plyTypeSize (property.countType);

            if ((size_t) (end - p) < countSize)
                return false;

            const auto itemBytes = (uint64_t) listItems (p, property) * (uint64_t) plyTypeSize (property.type);
            p += countSize;

            if ((uint64_t) (end - p) < itemBytes)
                return false;

            p += itemBytes;
        }

        p = reader.pos;

        for (size_t i = 0; i < element.properties.size(); ++i)
        {
            const auto& property = element.properties[i];

            if (! property.isList)
            {
                p += plyTypeSize (property.type);
                continue;
            }

            const int32_t items = listItems (p, property);
            const auto itemSize = (size_t) plyTypeSize (property.type);
            p += plyTypeSize (property.countType);

            if (faceListFlags[i])
            {
                indices.clear();

                for (int32_t k = 0; k < items; ++k)
                    indices.push_back (toFaceIndex (decodePlyValue (p + (size_t) k * itemSize, property.type, bigEndian)));

                addFace();
            }

            p += (size_t) items * itemSize;
        }

        reader.pos = p;
        return true;
    }

    void skipListItems (const PlyProperty& property) noexcept
    {
        const int32_t items = toListCount (reader.read (property.countType));

        for (int32_t k = 0; k < items && ! reader.failed; ++k)
            reader.read (property.type);
    }

    void readOtherElement (const PlyElement& element)
    {
        if (element.properties.empty())
            return;

        const bool isFace = element.name == "face";

        // Room for one triangle per face row, as many rows as the bytes can hold.
        if (isFace)
        {
            const auto remaining = (uint64_t) (reader.end - reader.pos);
            const auto rows = (size_t) std::min (element.count, remaining / minimumRowBytes (element, reader.ascii));
            const auto positionsBefore = mesh.positions.size(), normalsBefore = mesh.normals.size();
            reserveLarge (mesh.positions, positionsBefore + rows * 3);
            reserveLarge (mesh.normals, normalsBefore + rows * 3);

            // Rows of three 32-bit indices are the usual case: as many triangles as such rows fit
            // in the bytes (or the header's count, when less) will most likely be made, so their
            // memory is mapped at once. Only that: a lying count must not map memory that the
            // bytes cannot fill.
            if (! reader.ascii && isTriangleRowLayout (element))
            {
                const auto triangles = (size_t) std::min (element.count, remaining / triangleRowBytes);
                prepareLargeWrite (mesh.positions.data() + positionsBefore, triangles * 3 * sizeof (Float3));
                prepareLargeWrite (mesh.normals.data() + normalsBefore, triangles * 3 * sizeof (Float3));
            }
        }

        uint64_t row = reader.ascii ? 0 : readWholeBinaryRows (element, isFace);

        for (; row < element.count && ! reader.failed; ++row)
        {
            for (const auto& property : element.properties)
            {
                if (! property.isList)
                {
                    reader.read (property.type);
                    continue;
                }

                const bool isFaceList = isFace && isFaceListName (property.name);

                if (! isFaceList)
                {
                    skipListItems (property);
                    continue;
                }

                indices.clear();
                const int32_t items = toListCount (reader.read (property.countType));

                for (int32_t k = 0; k < items && ! reader.failed; ++k)
                {
                    const double value = reader.read (property.type);

                    if (! reader.failed)
                        indices.push_back (toFaceIndex (value));
                }

                if (! reader.failed)
                    addFace();
            }
        }
    }

    // A face list of exactly three indices: addFace without the list.
    void addTriangleFace (uint32_t a, uint32_t b, uint32_t c)
    {
        sawFaceList = true;
        const size_t vertexCount = vertices.size();

        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            return;

        if (vertexNormals.size() == vertexCount)
            mesh.addTriangle (vertices[a], vertices[b], vertices[c], vertexNormals[a], vertexNormals[b], vertexNormals[c]);
        else
            mesh.addTriangle (vertices[a], vertices[b], vertices[c]);
    }

    void addFace()
    {
        sawFaceList = true;

        const size_t vertexCount = vertices.size();
        const bool withNormals = vertexNormals.size() == vertexCount;

        for (size_t j = 1; j + 1 < indices.size(); ++j)
        {
            const uint32_t a = indices[0], b = indices[j], c = indices[j + 1];

            if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
                continue;

            if (withNormals)
                mesh.addTriangle (vertices[a], vertices[b], vertices[c], vertexNormals[a], vertexNormals[b], vertexNormals[c]);
            else
                mesh.addTriangle (vertices[a], vertices[b], vertices[c]);
        }
    }

    PlyValueReader& reader;
    RawMesh& mesh;
    std::vector<Float3> vertices, vertexNormals;
    std::vector<double> rowValues;
    std::vector<uint32_t> indices;
    std::vector<bool> faceListFlags;
    bool sawFaceList = false;
};
} // namespace

PlyType parsePlyType (std::string_view text) noexcept
{
    static constexpr std::pair<const char*, PlyType> names[] = {
        { "char", PlyType::int8 },      { "int8", PlyType::int8 },
        { "uchar", PlyType::uint8 },    { "uint8", PlyType::uint8 },
        { "short", PlyType::int16 },    { "int16", PlyType::int16 },
        { "ushort", PlyType::uint16 },  { "uint16", PlyType::uint16 },
        { "int", PlyType::int32 },      { "int32", PlyType::int32 },
        { "uint", PlyType::uint32 },    { "uint32", PlyType::uint32 },
        { "float", PlyType::float32 },  { "float32", PlyType::float32 },
        { "double", PlyType::float64 }, { "float64", PlyType::float64 }
    };

    for (const auto& [name, type] : names)
        if (equals (text, name))
            return type;

    return PlyType::unrecognised;
}

int plyTypeSize (PlyType type) noexcept
{
    switch (type)
    {
        case PlyType::int8:
        case PlyType::uint8:   return 1;
        case PlyType::int16:
        case PlyType::uint16:  return 2;
        case PlyType::int32:
        case PlyType::uint32:
        case PlyType::float32: return 4;
        case PlyType::float64: return 8;
        case PlyType::unrecognised: break;
    }

    return 0;
}

double decodePlyValue (const char* data, PlyType type, bool bigEndian) noexcept
{
    const int size = plyTypeSize (type);
    unsigned char raw[8];
    std::memcpy (raw, data, (size_t) size);

    if (bigEndian)
        std::reverse (raw, raw + size);

    auto as = [&raw] (auto value)
    {
        std::memcpy (&value, raw, sizeof (value));
        return (double) value;
    };

    switch (type)
    {
        case PlyType::int8:    return as (int8_t {});
        case PlyType::uint8:   return as (uint8_t {});
        case PlyType::int16:   return as (int16_t {});
        case PlyType::uint16:  return as (uint16_t {});
        case PlyType::int32:   return as (int32_t {});
        case PlyType::uint32:  return as (uint32_t {});
        case PlyType::float32: return as (float {});
        case PlyType::float64: return as (double {});
        case PlyType::unrecognised: break;
    }

    return 0.0;
}

double PlyValueReader::read (PlyType type) noexcept
{
    if (ascii)
    {
        // Text values flow freely across lines; the declared type does not matter.
        while (pos < end && isSpaceChar (*pos))
            ++pos;

        if (pos < end && *pos == '+')
            ++pos;

        double value = 0.0;
        const char* next = pos;

        if (pos >= end || readDecimalNumber (pos, end, value, next) != NumberRead::ok)
        {
            failed = true;
            return 0.0;
        }

        pos = next;
        return value;
    }

    const int size = plyTypeSize (type);

    if (size == 0 || end - pos < size)
    {
        failed = true;
        return 0.0;
    }

    const double value = decodePlyValue (pos, type, bigEndian);
    pos += size;
    return value;
}

std::string_view nextToken (const char*& pos, const char* lineEnd) noexcept
{
    while (pos < lineEnd && PlyValueReader::isSpaceChar (*pos))
        ++pos;

    const char* start = pos;

    while (pos < lineEnd && ! PlyValueReader::isSpaceChar (*pos))
        ++pos;

    return { start, (size_t) (pos - start) };
}

bool readPly (const juce::MemoryBlock& bytes, RawMesh& mesh, juce::String& error)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const char* const end = data + bytes.getSize();

    if (bytes.getSize() < 4 || std::memcmp (data, "ply", 3) != 0)
    {
        error = "Not a PLY file";
        return false;
    }

    PlyValueReader reader;
    std::vector<PlyElement> elements;
    const char* bodyStart = nullptr;

    for (const char* line = data; line < end && bodyStart == nullptr;)
    {
        const auto* lf = static_cast<const char*> (std::memchr (line, '\n', (size_t) (end - line)));
        const char* lineEnd = lf != nullptr ? lf : end;
        const char* nextLine = lf != nullptr ? lf + 1 : end;
        const char* cursor = line;
        const auto keyword = nextToken (cursor, lineEnd);

        if (keyword == "format")
        {
            const auto form = nextToken (cursor, lineEnd);
            reader.ascii = form == "ascii";
            reader.bigEndian = form == "binary_big_endian";
        }
        else if (keyword == "element")
        {
            PlyElement element;
            element.name = std::string (nextToken (cursor, lineEnd));
            element.count = parseElementCount (cursor, lineEnd);
            elements.push_back (std::move (element));
        }
        else if (keyword == "property" && ! elements.empty())
        {
            PlyProperty property;
            const auto first = nextToken (cursor, lineEnd);

            if (first == "list")
            {
                property.isList = true;
                property.countType = parsePlyType (nextToken (cursor, lineEnd));
                property.type = parsePlyType (nextToken (cursor, lineEnd));
            }
            else
            {
                property.type = parsePlyType (first);
            }

            property.name = std::string (nextToken (cursor, lineEnd));
            elements.back().properties.push_back (std::move (property));
        }
        else if (keyword == "end_header")
        {
            bodyStart = nextLine;
        }

        line = nextLine;
    }

    if (bodyStart == nullptr)
    {
        error = "PLY header is incomplete";
        return false;
    }

    reader.pos = bodyStart;
    reader.end = end;
    PlyBodyReader body (reader, mesh);

    for (const auto& element : elements)
    {
        if (! body.readElement (element))
        {
            error = "PLY vertices have no x/y/z";
            return false;
        }

        if (reader.failed)
            break;
    }

    body.makePointCloudIfNeeded();

    if (mesh.positions.size() >= 3)
        return true;

    error = reader.failed ? "PLY data ended unexpectedly" : "No geometry found in PLY file";
    return false;
}
