#include "models/GltfReader.h"

#include "models/TinyGltf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace
{
const char* const parseFailedText = "Could not parse glTF file";
const char* const buffersFailedText = "Could not load glTF buffers (is the .bin file next to the .gltf?)";
const char* const compressedText = "This glTF uses mesh compression (Draco/meshopt), which is not supported";
const char* const noTrianglesText = "No triangle meshes found in glTF file";

const char* const dracoExtension = "KHR_draco_mesh_compression";
const char* const meshoptExtension = "EXT_meshopt_compression";

// The parser converts nested JSON values recursively; deeper documents would exhaust the stack.
constexpr int maxJsonNesting = 512;

// An accessor without a buffer view reads as zeros and has no bytes to bound its count.
constexpr uint64_t maxElementsWithoutData = 1u << 20;

// Corner arrays are reserved up front up to this size; beyond it they grow as they fill.
constexpr uint64_t maxPlannedCorners = 1u << 26;

// Corners a document may make beyond one per byte of its buffer data. Every corner takes at
// least one byte of data (an index or a position), so more can only come from data used more
// than once (a mesh placed by many nodes, a view shared by many primitives) or from accessors
// without data: a few hundred bytes of nodes could otherwise ask for gigabytes. A document that
// could go past this fails as out of memory before anything is read.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr uint64_t cornersBeyondData = 1u << 20;   // within the fuzzers' memory limit
#else
constexpr uint64_t cornersBeyondData = 1u << 26;   // corner arrays of 1.5 GB
#endif

// External buffer files, all together, get the same limit as model files themselves (a
// document may name the same file many times).
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr uint64_t maxExternalBufferBytes = 1u << 22;
#else
constexpr uint64_t maxExternalBufferBytes = 1572864000;
#endif

using Matrix = std::array<float, 16>;

//==============================================================================
// External buffers are looked up in the glTF file's own folder only, and only regular files
// are opened (a FIFO or a device would block or never end).
struct BufferFiles
{
    std::string folder; // ends with '/'
    bool failed = false;
    uint64_t bytesRead = 0;
};

bool isInFolder (const std::string& path, const BufferFiles& files)
{
    return path.size() > files.folder.size() && path.compare (0, files.folder.size(), files.folder) == 0;
}

bool bufferFileExists (const std::string& path, void* context)
{
    auto& files = *static_cast<BufferFiles*> (context);
    struct stat info {};

    if (isInFolder (path, files) && ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode))
        return true;

    files.failed = true;
    return false;
}

std::string keepPath (const std::string& path, void*)
{
    return path;
}

bool readBufferFile (std::vector<unsigned char>* out, std::string* err, const std::string& path, void* context)
{
    auto& files = *static_cast<BufferFiles*> (context);
    files.failed = true;

    if (! isInFolder (path, files))
        return false;

    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    if (fd < 0)
        return false;

    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size >= 0
              && (uint64_t) info.st_size <= maxExternalBufferBytes - files.bytesRead;

    if (ok)
    {
        out->resize ((size_t) info.st_size);
        size_t done = 0;

        while (done < out->size())
        {
            const auto n = ::read (fd, out->data() + done, out->size() - done);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                break;

            done += (size_t) n;
        }

        out->resize (done);
        files.bytesRead += done;
    }

    ::close (fd);

    if (! ok && err != nullptr)
        *err += "not a readable regular file";

    files.failed = ! ok;
    return ok;
}

bool refuseWrite (std::string*, const std::string&, const std::vector<unsigned char>&, void*)
{
    return false;
}

bool ignoreImage (tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*)
{
    return true;
}

//==============================================================================
uint32_t readLittleEndian32 (const unsigned char* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

bool nestingWithinLimit (const unsigned char* text, size_t size)
{
    int depth = 0;
    bool inString = false;

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = text[i];

        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxJsonNesting)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return true;
}

bool mentions (const std::string& text, const char* part)
{
    return text.find (part) != std::string::npos;
}

// The parser loads buffers while it parses; these are its messages for a buffer it could not load.
bool isBufferFailure (const std::string& err, const BufferFiles& files)
{
    return files.failed
           || mentions (err, "File not found")
           || mentions (err, "File read error")
           || mentions (err, "File is empty")
           || mentions (err, "File size mismatch")
           || mentions (err, " in Buffer")
           || mentions (err, "`Buffer'")
           || mentions (err, "Invalid `byteLength'");
}

bool contains (const std::vector<std::string>& names, const char* name)
{
    return std::find (names.begin(), names.end(), name) != names.end();
}

bool requiresCompression (const tinygltf::Model& model)
{
    return contains (model.extensionsRequired, dracoExtension) || contains (model.extensionsRequired, meshoptExtension);
}

//==============================================================================
template <typename Index>
bool indexInRange (Index index, size_t size)
{
    return index >= 0 && (size_t) index < size;
}

// Every reference the reader follows must point at something; a dangling one makes the
// document unreadable rather than being followed out of bounds.
bool referencesAreValid (const tinygltf::Model& model, std::vector<int>& parents)
{
    const auto numNodes = model.nodes.size();
    parents.assign (numNodes, -1);

    for (size_t i = 0; i < numNodes; ++i)
    {
        const auto& node = model.nodes[i];

        if (node.mesh != -1 && ! indexInRange (node.mesh, model.meshes.size()))
            return false;

        if (! (node.matrix.empty() || node.matrix.size() == 16)
            || ! (node.translation.empty() || node.translation.size() == 3)
            || ! (node.rotation.empty() || node.rotation.size() == 4)
            || ! (node.scale.empty() || node.scale.size() == 3))
            return false;

        for (auto child : node.children)
        {
            // A node has at most one parent.
            if (! indexInRange (child, numNodes) || parents[(size_t) child] != -1)
                return false;

            parents[(size_t) child] = (int) i;
        }
    }

    for (const auto& mesh : model.meshes)
    {
        for (const auto& primitive : mesh.primitives)
        {
            if (primitive.indices != -1 && ! indexInRange (primitive.indices, model.accessors.size()))
                return false;

            for (const auto& attribute : primitive.attributes)
                if (! indexInRange (attribute.second, model.accessors.size()))
                    return false;
        }
    }

    const auto numViews = model.bufferViews.size();

    for (const auto& accessor : model.accessors)
    {
        if (accessor.bufferView != -1 && ! indexInRange (accessor.bufferView, numViews))
            return false;

        if (accessor.sparse.isSparse
            && ! (indexInRange (accessor.sparse.indices.bufferView, numViews)
                  && indexInRange (accessor.sparse.values.bufferView, numViews)))
            return false;
    }

    for (const auto& view : model.bufferViews)
        if (! indexInRange (view.buffer, model.buffers.size()))
            return false;

    return true;
}

//==============================================================================
// Node graphs are trees in valid files. A parent chain that loops back is cut at the lowest
// numbered node of the loop, which then counts as a root.
void cutParentCycles (std::vector<int>& parents)
{
    enum : unsigned char { unseen, onPath, settled };
    std::vector<unsigned char> state (parents.size(), unseen);
    std::vector<int> path;

    for (size_t start = 0; start < parents.size(); ++start)
    {
        path.clear();
        int node = (int) start;

        while (node != -1 && state[(size_t) node] == unseen)
        {
            state[(size_t) node] = onPath;
            path.push_back (node);
            node = parents[(size_t) node];
        }

        if (node != -1 && state[(size_t) node] == onPath)
        {
            const auto loopStart = std::find (path.begin(), path.end(), node);
            const auto lowest = *std::min_element (loopStart, path.end());
            parents[(size_t) lowest] = -1;
        }

        for (auto n : path)
            state[(size_t) n] = settled;
    }
}

Matrix localMatrix (const tinygltf::Node& node)
{
    Matrix m {};

    if (node.matrix.size() == 16)
    {
        for (size_t i = 0; i < 16; ++i)
            m[i] = (float) node.matrix[i];

        return m;
    }

    const auto component = [] (const std::vector<double>& v, size_t i, float fallback)
    {
        return v.empty() ? fallback : (float) v[i];
    };

    const float tx = component (node.translation, 0, 0.0f), ty = component (node.translation, 1, 0.0f),
                tz = component (node.translation, 2, 0.0f);
    const float qx = component (node.rotation, 0, 0.0f), qy = component (node.rotation, 1, 0.0f),
                qz = component (node.rotation, 2, 0.0f), qw = component (node.rotation, 3, 1.0f);
    const float sx = component (node.scale, 0, 1.0f), sy = component (node.scale, 1, 1.0f),
                sz = component (node.scale, 2, 1.0f);

    m[0] = (1 - 2 * qy * qy - 2 * qz * qz) * sx;
    m[1] = (2 * qx * qy + 2 * qz * qw) * sx;
    m[2] = (2 * qx * qz - 2 * qy * qw) * sx;
    m[3] = 0.0f;
    m[4] = (2 * qx * qy - 2 * qz * qw) * sy;
    m[5] = (1 - 2 * qx * qx - 2 * qz * qz) * sy;
    m[6] = (2 * qy * qz + 2 * qx * qw) * sy;
    m[7] = 0.0f;
    m[8] = (2 * qx * qz + 2 * qy * qw) * sz;
    m[9] = (2 * qy * qz - 2 * qx * qw) * sz;
    m[10] = (1 - 2 * qx * qx - 2 * qy * qy) * sz;
    m[11] = 0.0f;
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
    m[15] = 1.0f;
    return m;
}

// Places a local matrix under its parent's world matrix (affine: the bottom row is kept).
Matrix underParent (const Matrix& parent, Matrix m)
{
    for (size_t i = 0; i < 4; ++i)
    {
        const float l0 = m[i * 4 + 0], l1 = m[i * 4 + 1], l2 = m[i * 4 + 2];
        m[i * 4 + 0] = l0 * parent[0] + l1 * parent[4] + l2 * parent[8];
        m[i * 4 + 1] = l0 * parent[1] + l1 * parent[5] + l2 * parent[9];
        m[i * 4 + 2] = l0 * parent[2] + l1 * parent[6] + l2 * parent[10];
    }

    m[12] += parent[12];
    m[13] += parent[13];
    m[14] += parent[14];
    return m;
}

// World matrices of all nodes, each parent before its children, without recursion.
std::vector<Matrix> worldMatrices (const tinygltf::Model& model, const std::vector<int>& parents)
{
    std::vector<Matrix> world (model.nodes.size());
    std::vector<bool> done (model.nodes.size(), false);
    std::vector<int> chain;

    for (size_t start = 0; start < model.nodes.size(); ++start)
    {
        chain.clear();

        for (int node = (int) start; node != -1 && ! done[(size_t) node]; node = parents[(size_t) node])
            chain.push_back (node);

        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        {
            const auto node = (size_t) *it;
            const auto parent = parents[node];
            world[node] = parent == -1 ? localMatrix (model.nodes[node])
                                       : underParent (world[(size_t) parent], localMatrix (model.nodes[node]));
            done[node] = true;
        }
    }

    return world;
}

Float3 transformPosition (const Matrix& m, const float* p)
{
    const float x = p[0], y = p[1], z = p[2];
    return { m[0] * x + m[4] * y + m[8] * z + m[12],
             m[1] * x + m[5] * y + m[9] * z + m[13],
             m[2] * x + m[6] * y + m[10] * z + m[14] };
}

Float3 transformNormal (const Matrix& m, const float* n)
{
    const float x = n[0], y = n[1], z = n[2];
    return { m[0] * x + m[4] * y + m[8] * z,
             m[1] * x + m[5] * y + m[9] * z,
             m[2] * x + m[6] * y + m[10] * z };
}

//==============================================================================
// A buffer's bytes. In a binary container only the first buffer without a URI is the BIN
// chunk; the parser gives the chunk to every such buffer, so the others count as holding no
// data (as a compressed file's fallback buffers do).
struct BufferBytes
{
    const unsigned char* data = nullptr;
    size_t size = 0;
    bool present = false;
};

std::vector<BufferBytes> bufferBytes (const tinygltf::Model& model, bool binary)
{
    std::vector<BufferBytes> result;
    result.reserve (model.buffers.size());

    for (size_t i = 0; i < model.buffers.size(); ++i)
    {
        const auto& buffer = model.buffers[i];
        result.push_back ({ buffer.data.data(), buffer.data.size(), ! (binary && i > 0 && buffer.uri.empty()) });
    }

    return result;
}

size_t componentSize (int componentType)
{
    switch (componentType)
    {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:  return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:          return 4;
        default:                                     return 0;
    }
}

size_t vectorComponents (int type)
{
    switch (type)
    {
        case TINYGLTF_TYPE_SCALAR: return 1;
        case TINYGLTF_TYPE_VEC2:   return 2;
        case TINYGLTF_TYPE_VEC3:   return 3;
        case TINYGLTF_TYPE_VEC4:   return 4;
        default:                   return 0;
    }
}

// `count` elements of `elementSize` bytes, `stride` apart, starting `offset` bytes into the
// view, all inside the view and the view inside its buffer.
bool viewHolds (const tinygltf::BufferView& view, const BufferBytes& buffer,
                uint64_t offset, uint64_t count, uint64_t stride, uint64_t elementSize)
{
    const uint64_t viewOffset = view.byteOffset, viewLength = view.byteLength;

    if (viewOffset > buffer.size || viewLength > buffer.size - viewOffset)
        return false;

    if (count == 0)
        return offset <= viewLength;

    if (offset > viewLength || elementSize > viewLength - offset)
        return false;

    const uint64_t room = viewLength - offset - elementSize;
    return stride == 0 || count - 1 <= room / stride;
}

float readComponent (const unsigned char* p, int componentType, bool normalized)
{
    switch (componentType)
    {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
        {
            float f;
            std::memcpy (&f, p, 4);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        {
            const auto v = (int8_t) p[0];
            return normalized ? (float) v / 127.0f : (float) v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? (float) p[0] / 255.0f : (float) p[0];
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        {
            int16_t v;
            std::memcpy (&v, p, 2);
            return normalized ? (float) v / 32767.0f : (float) v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        {
            uint16_t v;
            std::memcpy (&v, p, 2);
            return normalized ? (float) v / 65535.0f : (float) v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        {
            uint32_t v;
            std::memcpy (&v, p, 4);
            return normalized ? 0.0f : (float) v;
        }
        default:
            return 0.0f;
    }
}

// Reads an index as an unsigned value; negative signed values become huge, so they fail the
// caller's range test.
uint64_t readIndexComponent (const unsigned char* p, int componentType)
{
    switch (componentType)
    {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
        case TINYGLTF_COMPONENT_TYPE_BYTE:          return (uint64_t) (int64_t) (int8_t) p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        {
            uint16_t v;
            std::memcpy (&v, p, 2);
            return v;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        {
            int16_t v;
            std::memcpy (&v, p, 2);
            return (uint64_t) (int64_t) v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        {
            uint32_t v;
            std::memcpy (&v, p, 4);
            return v;
        }
        default:
            return 0;
    }
}

enum class Unpacked
{
    values,    // out holds count x 3 floats
    noData,    // the accessor's buffer holds no data (compressed files)
    unusable   // out of bounds or of a kind that cannot be read
};

// Where the elements of an accessor that unpacking reads lie: `readCount` elements of
// `elementSize` bytes, `stride` apart, from `data`, which is null for an accessor without a
// buffer view (its elements read as zeros).
struct ElementSource
{
    const unsigned char* data = nullptr;
    size_t components = 0, size = 0;
    uint64_t elementSize = 0, stride = 0, readCount = 0;
};

// Finds an accessor's elements and checks that they lie inside their view and its buffer.
Unpacked locateElements (const tinygltf::Model& model, const std::vector<BufferBytes>& buffers,
                         const tinygltf::Accessor& accessor, ElementSource& source)
{
    source.components = vectorComponents (accessor.type);
    source.size = componentSize (accessor.componentType);

    if (source.components == 0 || source.size == 0)
        return Unpacked::unusable;

    const uint64_t count = accessor.count;
    source.elementSize = source.size * source.components;
    source.stride = source.elementSize;
    source.readCount = count;

    if (accessor.bufferView == -1)
        return count <= maxElementsWithoutData ? Unpacked::values : Unpacked::unusable;

    const auto& view = model.bufferViews[(size_t) accessor.bufferView];
    const auto& buffer = buffers[(size_t) view.buffer];

    if (! buffer.present)
        return Unpacked::noData;

    if (view.byteStride != 0)
        source.stride = view.byteStride;

    // Only as many whole elements as fit into count x 3 floats are read.
    const auto components = source.components;
    source.readCount = components <= 3 ? count : count / components * 3 + (count % components) * 3 / components;

    if (! viewHolds (view, buffer, accessor.byteOffset, source.readCount, source.stride, source.elementSize))
        return Unpacked::unusable;

    source.data = buffer.data + view.byteOffset + accessor.byteOffset;
    return Unpacked::values;
}

// Unpacks an accessor into count x 3 floats. Elements are written tightly packed by their own
// component count (so a VEC3 accessor fills the array exactly); an accessor without a buffer
// view reads as zeros, and sparse entries replace their elements afterwards.
Unpacked unpackFloats (const tinygltf::Model& model, const std::vector<BufferBytes>& buffers,
                       const tinygltf::Accessor& accessor, std::vector<float>& out)
{
    ElementSource located;
    const auto found = locateElements (model, buffers, accessor, located);

    if (found != Unpacked::values)
        return found;

    const auto* source = located.data;
    const auto components = located.components;
    const auto size = located.size;
    const auto elementSize = located.elementSize;
    const auto stride = located.stride;
    const auto readCount = located.readCount;
    const auto numFloats = (size_t) accessor.count * 3;
    out.assign (numFloats, 0.0f);

    if (source != nullptr)
    {
        if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && components == 3 && stride == elementSize)
        {
            std::memcpy (out.data(), source, (size_t) readCount * 12);
        }
        else
        {
            for (uint64_t e = 0; e < readCount; ++e)
            {
                const auto* element = source + e * stride;

                for (size_t c = 0; c < components; ++c)
                    out[(size_t) e * components + c] = readComponent (element + c * size, accessor.componentType, accessor.normalized);
            }
        }
    }

    if (! accessor.sparse.isSparse)
        return Unpacked::values;

    const auto& sparse = accessor.sparse;
    const auto& indexView = model.bufferViews[(size_t) sparse.indices.bufferView];
    const auto& valueView = model.bufferViews[(size_t) sparse.values.bufferView];
    const auto& indexBuffer = buffers[(size_t) indexView.buffer];
    const auto& valueBuffer = buffers[(size_t) valueView.buffer];

    if (! indexBuffer.present || ! valueBuffer.present)
        return Unpacked::noData;

    const auto indexSize = componentSize (sparse.indices.componentType);

    if (sparse.count < 0 || sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0 || indexSize == 0
        || sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT
        || ! viewHolds (indexView, indexBuffer, (uint64_t) sparse.indices.byteOffset, (uint64_t) sparse.count, indexSize, indexSize)
        || ! viewHolds (valueView, valueBuffer, (uint64_t) sparse.values.byteOffset, (uint64_t) sparse.count, elementSize, elementSize))
        return Unpacked::unusable;

    const auto* indices = indexBuffer.data + indexView.byteOffset + (size_t) sparse.indices.byteOffset;
    const auto* values = valueBuffer.data + valueView.byteOffset + (size_t) sparse.values.byteOffset;

    for (size_t i = 0; i < (size_t) sparse.count; ++i)
    {
        const auto target = readIndexComponent (indices + i * indexSize, sparse.indices.componentType);

        if (target >= readCount)
            return Unpacked::unusable;

        for (size_t c = 0; c < components; ++c)
            out[(size_t) target * components + c] = readComponent (values + i * elementSize + c * size, accessor.componentType, accessor.normalized);
    }

    return Unpacked::values;
}

// Reads the indices of a primitive; one without readable index data reads as all zeros.
struct IndexSource
{
    const unsigned char* data = nullptr;
    uint64_t stride = 0;
    int componentType = 0;

    uint64_t operator[] (uint64_t k) const
    {
        return data == nullptr ? 0 : readIndexComponent (data + k * stride, componentType);
    }
};

bool makeIndexSource (const tinygltf::Model& model, const std::vector<BufferBytes>& buffers,
                      const tinygltf::Accessor& accessor, IndexSource& indices)
{
    indices = {};

    if (accessor.sparse.isSparse || accessor.bufferView == -1)
        return accessor.count <= maxElementsWithoutData;

    const auto& view = model.bufferViews[(size_t) accessor.bufferView];
    const auto& buffer = buffers[(size_t) view.buffer];
    const auto components = std::max<uint64_t> (1, vectorComponents (accessor.type));
    const uint64_t elementSize = std::max<uint64_t> (1, componentSize (accessor.componentType)) * components;
    const uint64_t stride = view.byteStride != 0 ? view.byteStride : elementSize;

    if (! viewHolds (view, buffer, accessor.byteOffset, accessor.count, stride, elementSize))
        return false;

    if (buffer.present)
        indices = { buffer.data + view.byteOffset + accessor.byteOffset, stride, accessor.componentType };

    return true;
}

enum class PrimitiveKind
{
    triangles,   // a triangle list with positions
    compressed,  // a compressed triangle list, not read
    other        // other modes, or no positions
};

// What a primitive is, with its POSITION and NORMAL accessors (-1 where it has none).
PrimitiveKind findTriangleAttributes (const tinygltf::Primitive& primitive, int& positionAccessor, int& normalAccessor)
{
    if (primitive.mode != TINYGLTF_MODE_TRIANGLES)
        return PrimitiveKind::other;

    if (primitive.extensions.count (dracoExtension) != 0)
        return PrimitiveKind::compressed;

    // Attribute names are KIND or KIND_n; when a kind occurs more than once the last counts.
    for (const auto& [name, accessor] : primitive.attributes)
    {
        const auto kind = name.substr (0, name.find ('_'));

        if (kind == "POSITION")
            positionAccessor = accessor;
        else if (kind == "NORMAL")
            normalAccessor = accessor;
    }

    return positionAccessor != -1 ? PrimitiveKind::triangles : PrimitiveKind::other;
}

//==============================================================================
struct MeshReader
{
    MeshReader (const tinygltf::Model& m, bool binary, RawMesh& out)
        : model (m), buffers (bufferBytes (m, binary)), mesh (out)
    {
    }

    const tinygltf::Model& model;
    const std::vector<BufferBytes> buffers;
    RawMesh& mesh;
    bool compressed = false;
    std::vector<float> positions, normals; // reused by every primitive

    // Bytes of data in the buffers.
    uint64_t dataBytes() const
    {
        uint64_t total = 0;

        for (const auto& buffer : buffers)
            if (buffer.present)
                total += buffer.size;

        return total;
    }

    // What reading every mesh node could take at most, each counted up to `limit`: the corners
    // it appends, and the work of getting there, one step for every primitive looked at and one
    // for every position unpacked (normals, when read, are as many again). Every node that
    // places a mesh repeats all of that mesh's work, however few corners it yields.
    struct Demand
    {
        uint64_t corners = 0, steps = 0;
    };

    Demand demand (uint64_t limit) const
    {
        // Each mesh is weighed once; a node then adds its mesh's weight. (Weighing the mesh
        // again for every node would itself take nodes x primitives steps.)
        std::vector<Demand> perMesh (model.meshes.size());

        for (size_t m = 0; m < model.meshes.size(); ++m)
        {
            for (const auto& primitive : model.meshes[m].primitives)
            {
                auto& weight = perMesh[m];
                weight.corners = std::min (limit, weight.corners + std::min (possibleCorners (primitive), limit));
                weight.steps = std::min (limit, weight.steps + 1 + std::min (unpackedPositions (primitive), limit));
            }
        }

        Demand total;

        for (const auto& node : model.nodes)
        {
            if (node.mesh != -1)
            {
                const auto& weight = perMesh[(size_t) node.mesh];
                total.corners = std::min (limit, total.corners + weight.corners);
                total.steps = std::min (limit, total.steps + weight.steps);
            }
        }

        return total;
    }

    void readPrimitive (const tinygltf::Primitive& primitive, const Matrix& world)
    {
        int positionAccessor = -1, normalAccessor = -1;
        const auto kind = findTriangleAttributes (primitive, positionAccessor, normalAccessor);
        compressed = compressed || kind == PrimitiveKind::compressed;

        if (kind != PrimitiveKind::triangles)
            return;

        const auto& position = model.accessors[(size_t) positionAccessor];
        const auto vertexCount = (uint64_t) position.count;

        if (vertexCount == 0)
            return;

        const auto unpacked = unpackFloats (model, buffers, position, positions);

        if (unpacked == Unpacked::noData)
            compressed = true;

        if (unpacked != Unpacked::values)
            return;

        const bool withNormals = normalAccessor != -1
                                 && model.accessors[(size_t) normalAccessor].count == position.count
                                 && unpackFloats (model, buffers, model.accessors[(size_t) normalAccessor], normals) == Unpacked::values;

        IndexSource indices;
        uint64_t indexCount = vertexCount;

        if (primitive.indices != -1)
        {
            const auto& accessor = model.accessors[(size_t) primitive.indices];

            if (! makeIndexSource (model, buffers, accessor, indices))
                return;

            indexCount = accessor.count;
        }

        for (uint64_t k = 0; k + 2 < indexCount; k += 3)
        {
            const uint64_t i0 = primitive.indices != -1 ? indices[k] : k;
            const uint64_t i1 = primitive.indices != -1 ? indices[k + 1] : k + 1;
            const uint64_t i2 = primitive.indices != -1 ? indices[k + 2] : k + 2;

            if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
                continue;

            const auto p0 = transformPosition (world, positions.data() + i0 * 3);
            const auto p1 = transformPosition (world, positions.data() + i1 * 3);
            const auto p2 = transformPosition (world, positions.data() + i2 * 3);

            if (withNormals)
                mesh.addTriangle (p0, p1, p2,
                                  transformNormal (world, normals.data() + i0 * 3),
                                  transformNormal (world, normals.data() + i1 * 3),
                                  transformNormal (world, normals.data() + i2 * 3));
            else
                mesh.addTriangle (p0, p1, p2);
        }
    }

private:
    // Corners that reading the primitive could give at most: its index count, or its position
    // count when it has no indices, provided that data can be read at all.
    uint64_t possibleCorners (const tinygltf::Primitive& primitive) const
    {
        int positionAccessor = -1, normalAccessor = -1;

        if (findTriangleAttributes (primitive, positionAccessor, normalAccessor) != PrimitiveKind::triangles)
            return 0;

        uint64_t count = 0;

        if (primitive.indices != -1)
        {
            IndexSource unused;
            const auto& accessor = model.accessors[(size_t) primitive.indices];
            count = makeIndexSource (model, buffers, accessor, unused) ? accessor.count : 0;
        }
        else
        {
            ElementSource unused;
            const auto& accessor = model.accessors[(size_t) positionAccessor];
            count = locateElements (model, buffers, accessor, unused) == Unpacked::values ? accessor.count : 0;
        }

        return count / 3 * 3;
    }

    // Positions that reading the primitive unpacks: all of its POSITION accessor, when that can
    // be read at all.
    uint64_t unpackedPositions (const tinygltf::Primitive& primitive) const
    {
        int positionAccessor = -1, normalAccessor = -1;

        if (findTriangleAttributes (primitive, positionAccessor, normalAccessor) != PrimitiveKind::triangles)
            return 0;

        ElementSource unused;
        const auto& accessor = model.accessors[(size_t) positionAccessor];
        return locateElements (model, buffers, accessor, unused) == Unpacked::values ? accessor.count : 0;
    }
};

bool fail (juce::String& error, const char* text)
{
    error = text;
    return false;
}
} // namespace

//==============================================================================
bool readGltf (const juce::File& file, const juce::MemoryBlock& bytes, RawMesh& mesh, juce::String& error)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();

    if (size > std::numeric_limits<unsigned int>::max())
        return fail (error, parseFailedText);

    // The container is told by its first bytes, whatever the file is called.
    const bool binary = size >= 4 && std::memcmp (data, "glTF", 4) == 0;
    const unsigned char* json = data;
    size_t jsonSize = size;

    if (binary)
    {
        // Only version 2 of the binary container exists for glTF 2.0.
        if (size < 20 || readLittleEndian32 (data + 4) != 2)
            return fail (error, parseFailedText);

        json = data + 20;
        jsonSize = std::min<size_t> (readLittleEndian32 (data + 12), size - 20);
    }

    if (! nestingWithinLimit (json, jsonSize))
        return fail (error, parseFailedText);

    BufferFiles files;
    const auto folder = file.getParentDirectory().getFullPathName().toStdString();
    files.folder = (! folder.empty() && folder.back() == '/') ? folder : folder + "/";

    tinygltf::TinyGLTF loader;
    loader.SetImageLoader (ignoreImage, nullptr);
    loader.SetFsCallbacks ({ bufferFileExists, keepPath, readBufferFile, refuseWrite, &files });

    tinygltf::Model model;
    std::string err, warn;
    bool loaded = false;

    try
    {
        loaded = binary ? loader.LoadBinaryFromMemory (&model, &err, &warn, data, (unsigned int) size, folder)
                        : loader.LoadASCIIFromString (&model, &err, &warn, reinterpret_cast<const char*> (data),
                                                      (unsigned int) size, folder);
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (...)
    {
        // The parser's own exceptions come from malformed documents.
        return fail (error, parseFailedText);
    }

    // The parser reports running out of memory while parsing JSON as a message.
    if (! loaded && err == std::bad_alloc().what())
        throw std::bad_alloc();

    if (! loaded)
    {
        // A compressed file may fail to parse for reasons of its compression (index accessors
        // without buffer views, fallback buffers without data): say so rather than "corrupt".
        if (requiresCompression (model))
            return fail (error, compressedText);

        return fail (error, isBufferFailure (err, files) ? buffersFailedText : parseFailedText);
    }

    // glTF 1.0 documents parse as empty models: they are not glTF 2.0.
    if (std::atoi (model.asset.version.c_str()) < 2)
        return fail (error, parseFailedText);

    std::vector<int> parents;

    if (! referencesAreValid (model, parents))
        return fail (error, parseFailedText);

    cutParentCycles (parents);
    const auto world = worldMatrices (model, parents);

    MeshReader reader (model, binary, mesh);
    const auto dataBytes = reader.dataBytes();
    const auto maxCorners = dataBytes + cornersBeyondData;
    const auto demand = reader.demand (2 * maxCorners + 1);
    const auto corners = demand.corners;

    // The steps may reach twice the corners: a mesh drawn without indices unpacks as many
    // positions as it gives corners. Beyond that the work comes from placing meshes whose
    // data gives few or no triangles many times over (minutes for a file of a megabyte).
    if (corners > maxCorners || demand.steps > 2 * maxCorners)
        throw std::bad_alloc();

    // Reserved at once, to spare the copies (onto fresh pages) of growing the arrays. Without
    // instancing every corner takes a byte of data, so no more than that is set aside for
    // corners that out-of-range indices might never give.
    const auto planned = (size_t) std::min ({ corners, dataBytes, maxPlannedCorners });
    mesh.positions.reserve (mesh.positions.size() + planned);
    mesh.normals.reserve (mesh.normals.size() + planned);

    // Every node that carries a mesh, in array order, whether or not a scene reaches it.
    for (size_t i = 0; i < model.nodes.size(); ++i)
    {
        const auto meshIndex = model.nodes[i].mesh;

        if (meshIndex != -1)
            for (const auto& primitive : model.meshes[(size_t) meshIndex].primitives)
                reader.readPrimitive (primitive, world[i]);
    }

    if (mesh.triangleCount() > 0)
        return true;

    return fail (error, reader.compressed ? compressedText : noTrianglesText);
}
