#pragma once

#include <juce_core/juce_core.h>

#include "models/RawMesh.h"

#include <cstdint>
#include <cstdlib>

// Runs one reader on one input and aborts (a finding) when it breaks its contract: the normals
// always match the corners, true means at least one triangle and no message, false always comes
// with a message (a reader may fail after appending triangles: the caller discards them).
// Memory errors and undefined behaviour are the sanitizers' part.
template <typename Reader>
int fuzzReader (Reader reader, const uint8_t* data, size_t size)
{
    // A heap copy of exactly the input's size, so that any read past its end is caught.
    const juce::MemoryBlock bytes (data, size);
    RawMesh mesh;
    juce::String error;
    const bool ok = reader (bytes, mesh, error);

    if (mesh.positions.size() != mesh.normals.size() || mesh.positions.size() % 3 != 0)
        std::abort();

    if (ok != error.isEmpty() || (ok && mesh.positions.size() < 3))
        std::abort();

    return 0;
}
