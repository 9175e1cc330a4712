#include "models/ModelLoader.h"

#include "models/LargeBuffer.h"

#include "models/FbxReader.h"
#include "models/GltfReader.h"
#include "models/ObjReader.h"
#include "models/PlyReader.h"
#include "models/RegularFile.h"
#include "models/StlReader.h"

#include <new>
#include <sys/stat.h>

namespace
{
constexpr juce::int64 maxModelFileSize = 1572864000;   // 1500 MiB

juce::String getModelExtension (const juce::File& file)
{
    return file.getFileExtension().toLowerCase().trimCharactersAtStart (".");
}

// The whole file, read straight into a buffer of its size (a large one on huge pages).
// False when it cannot be opened or read to its end.
bool readWholeFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    // Checked again here: the file may have grown since its size was tested.
    const auto size = in.getTotalLength();

    if (size <= 0 || ! isModelFileSizeAllowed (size))
        return size == 0;

    // Allocated at a size that fills whole huge pages, then trimmed in place to the file's size,
    // so that at least the start of the block lies on a huge-page boundary.
    bytes.setSize (hugePageFriendlyBytes ((size_t) size), false);
    bytes.setSize ((size_t) size, false);
    prepareLargeWrite (bytes.getData(), bytes.getSize());
    auto* dest = static_cast<char*> (bytes.getData());
    juce::int64 done = 0;

    while (done < size)
    {
        const auto chunk = (int) std::min<juce::int64> (size - done, 1 << 30);
        const int got = in.read (dest + done, chunk);

        if (got <= 0)
            return false;

        done += got;
    }

    return true;
}

std::shared_ptr<MeshData> readAndFinish (const juce::File& file, const juce::String& extension)
{
    RawMesh raw;
    juce::String error;
    bool ok = false;

    if (extension == "fbx")
    {
        ok = readFbx (file, raw, error);
    }
    else
    {
        juce::MemoryBlock bytes;

        if (! readWholeFile (file, bytes) || bytes.getSize() == 0)
            return makeModelError (file, "Could not read file");

        if (extension == "obj")
            ok = readObj (bytes, raw, error);
        else if (extension == "stl")
            ok = readStl (bytes, raw, error);
        else if (extension == "ply")
            ok = readPly (bytes, raw, error);
        else if (extension == "glb" || extension == "gltf")
            ok = readGltf (file, bytes, raw, error);
        else
            return makeModelError (file, "Unsupported model format");
    }

    if (! ok)
        return makeModelError (file, error.isNotEmpty() ? error : juce::String ("Could not load model"));

    return finishMesh (raw, file.getFileName());
}
} // namespace

bool isModelFileSizeAllowed (juce::int64 bytes) noexcept
{
    return bytes <= maxModelFileSize;
}

std::shared_ptr<MeshData> makeModelError (const juce::File& file, const juce::String& message)
{
    auto result = std::make_shared<MeshData>();
    result->name = file.getFileName();
    result->error = message;
    return result;
}

juce::String getModelFileWildcard()
{
    return "*.glb;*.gltf;*.fbx;*.obj;*.stl;*.ply";
}

bool isSupportedModelFile (const juce::File& file)
{
    static const juce::StringArray extensions { "glb", "gltf", "fbx", "obj", "stl", "ply" };
    return extensions.contains (getModelExtension (file));
}

std::shared_ptr<MeshData> loadModelFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return makeModelError (file, "File not found");

    if (! isModelFileSizeAllowed (file.getSize()))
        return makeModelError (file, "File is too large (over 1.5 GB)");

    if (! isRegularFile (file))
        return makeModelError (file, "Could not read file");

    const auto extension = getModelExtension (file);

    try
    {
        return readAndFinish (file, extension);
    }
    catch (const std::bad_alloc&)
    {
        return makeModelError (file, "Not enough memory to load this model");
    }
    catch (...)
    {
        return makeModelError (file, "Unexpected error while loading model");
    }
}
