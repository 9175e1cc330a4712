#pragma once

#include <juce_core/juce_core.h>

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
