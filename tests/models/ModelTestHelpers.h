#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "models/RawMesh.h"

#include <algorithm>
#include <cstring>
#include <string>

// A file's bytes made in the test.
inline juce::MemoryBlock bytesOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// Appends a value's bytes in little- or big-endian order.
template <typename T>
void appendBinary (std::string& out, T value, bool bigEndian = false)
{
    char raw[sizeof (T)];
    std::memcpy (raw, &value, sizeof (T));

    if (bigEndian)
        std::reverse (raw, raw + sizeof (T));

    out.append (raw, sizeof (T));
}

// What a reader returned for one input, checked against the reader contract on the way.
struct ReaderResult
{
    bool ok = false;
    juce::String error;
    RawMesh mesh;

    size_t triangles() const { return mesh.positions.size() / 3; }
};

template <typename Reader>
ReaderResult runReader (Reader reader, const std::string& bytes)
{
    ReaderResult result;
    result.ok = reader (bytesOf (bytes), result.mesh, result.error);
    EXPECT_EQ (result.mesh.positions.size(), result.mesh.normals.size());
    EXPECT_EQ (result.mesh.positions.size() % 3, 0u);
    EXPECT_EQ (result.ok, result.error.isEmpty());

    if (result.ok)
    {
        EXPECT_GE (result.mesh.positions.size(), 3u);
    }

    return result;
}
