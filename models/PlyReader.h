#pragma once

#include <juce_core/juce_core.h>

#include "models/RawMesh.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Scalar type of a PLY property; the order is the order of the format's type table.
enum class PlyType
{
    int8,
    uint8,
    int16,
    uint16,
    int32,
    uint32,
    float32,
    float64,
    unrecognised
};

struct PlyProperty
{
    std::string name;
    PlyType type = PlyType::unrecognised;       // of a scalar, or of a list's items
    bool isList = false;
    PlyType countType = PlyType::unrecognised;  // of a list's item count
};

struct PlyElement
{
    std::string name;
    uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

// Reads the values of a PLY body, text or binary. Every read that runs out of data or meets
// something that is not a number sets failed, which stays set.
struct PlyValueReader
{
    const char* pos = nullptr;
    const char* end = nullptr;
    bool ascii = true;
    bool bigEndian = false;
    bool failed = false;

    double read (PlyType type) noexcept;

    static bool isSpaceChar (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
};

PlyType parsePlyType (std::string_view text) noexcept;

// One binary value at data (plyTypeSize (type) bytes, which the caller has checked are there),
// converted to double; 0 for an unrecognised type.
double decodePlyValue (const char* data, PlyType type, bool bigEndian) noexcept;
int plyTypeSize (PlyType type) noexcept;

// The next token of a header line: skips separators, returns the run of token bytes after them
// (empty at the end of the line) and moves pos past it.
std::string_view nextToken (const char*& pos, const char* lineEnd) noexcept;

// Reads a PLY file (text, binary little- or big-endian) held whole in memory. Faces are fanned
// into triangles; a file without faces becomes one small triangle per point. Returns true with
// at least one triangle in mesh, or false with the error text set.
bool readPly (const juce::MemoryBlock& bytes, RawMesh& mesh, juce::String& error);
