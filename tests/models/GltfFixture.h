#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Writes small glTF 2.0 documents for the reader tests: the binary data, buffer views and
// accessors are built here; the test supplies meshes, nodes and anything else as JSON text.
// The same document can be written as a ".gltf" with a separate ".bin", as a ".gltf" with the
// buffer embedded in base64, or as a binary container.
struct GltfFixture
{
    juce::MemoryBlock bin;
    juce::StringArray bufferViews, accessors;
    juce::String meshes = "[]", nodes = "[]", scenes = "[{\"nodes\":[0]}]", extraMembers;

    // Appends bytes (padded to 4) as a buffer view of buffer 0; returns its index.
    int addView (const void* data, size_t size, int byteStride = 0)
    {
        const auto offset = bin.getSize();
        bin.append (data, size);

        while (bin.getSize() % 4 != 0)
            bin.append ("\0", 1);

        juce::String view = "{\"buffer\":0,\"byteOffset\":" + juce::String ((int64_t) offset)
                            + ",\"byteLength\":" + juce::String ((int64_t) size);

        if (byteStride != 0)
            view << ",\"byteStride\":" << byteStride;

        bufferViews.add (view + "}");
        return bufferViews.size() - 1;
    }

    int addAccessor (int view, int componentType, size_t count, const char* type, const juce::String& more = {})
    {
        juce::String accessor = "{\"componentType\":" + juce::String (componentType) + ",\"count\":"
                                + juce::String ((int64_t) count) + ",\"type\":\"" + type + "\"";

        if (view >= 0)
            accessor << ",\"bufferView\":" << view;

        accessors.add (accessor + more + "}");
        return accessors.size() - 1;
    }

    int addVec3 (const std::vector<float>& values)
    {
        return addAccessor (addView (values.data(), values.size() * sizeof (float)), 5126, values.size() / 3, "VEC3");
    }

    int addIndices (const std::vector<uint16_t>& values)
    {
        return addAccessor (addView (values.data(), values.size() * sizeof (uint16_t)), 5123, values.size(), "SCALAR");
    }

    juce::String json (const juce::String& bufferJson) const
    {
        return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":" + scenes
               + ",\"nodes\":" + nodes + ",\"meshes\":" + meshes
               + ",\"accessors\":[" + accessors.joinIntoString (",") + "]"
               + ",\"bufferViews\":[" + bufferViews.joinIntoString (",") + "]"
               + ",\"buffers\":[" + bufferJson + "]" + extraMembers + "}";
    }

    juce::String bufferWithUri (const juce::String& uri) const
    {
        return "{\"byteLength\":" + juce::String ((int64_t) bin.getSize()) + ",\"uri\":\"" + uri + "\"}";
    }

    juce::String separateJson (const juce::String& binName) const { return json (bufferWithUri (binName)); }

    juce::String embeddedJson() const
    {
        return json (bufferWithUri ("data:application/octet-stream;base64," + juce::Base64::toBase64 (bin.getData(), bin.getSize())));
    }

    // A binary container: header, JSON chunk, BIN chunk; `jsonBuffers` replaces the buffer list.
    juce::MemoryBlock glb (const juce::String& jsonBuffers = {}, uint32_t version = 2) const
    {
        auto text = json (jsonBuffers.isEmpty() ? "{\"byteLength\":" + juce::String ((int64_t) bin.getSize()) + "}" : jsonBuffers).toStdString();

        while (text.size() % 4 != 0)
            text += ' ';

        juce::MemoryOutputStream out;
        out.write ("glTF", 4);
        out.writeInt ((int) version);
        out.writeInt ((int) (12 + 8 + text.size() + 8 + bin.getSize()));
        out.writeInt ((int) text.size());
        out.write ("JSON", 4);
        out.write (text.data(), text.size());
        out.writeInt ((int) bin.getSize());
        out.write ("BIN\0", 4);
        out.write (bin.getData(), bin.getSize());
        return out.getMemoryBlock();
    }
};
