#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

// Test helpers for reading back the movies the writer produced: an atom parser for the fields
// that no tool prints, and a runner for ffprobe/ffmpeg with separate stdout and stderr.
namespace movie_inspection
{
std::vector<std::uint8_t> readFile (const juce::File& file);

std::uint32_t be16 (const std::vector<std::uint8_t>& bytes, std::size_t offset);
std::uint32_t be32 (const std::vector<std::uint8_t>& bytes, std::size_t offset);
std::uint64_t be64 (const std::vector<std::uint8_t>& bytes, std::size_t offset);
std::string fourCC (const std::vector<std::uint8_t>& bytes, std::size_t offset);

struct Atom
{
    std::string type;
    std::size_t offset = 0;     // of the size field, in the file
    std::uint64_t size = 0;     // header included
    std::size_t headerSize = 8; // 16 with a 64-bit size
    std::vector<Atom> children;

    // The child of this type, or of this type and index among its siblings ("trak", 1); null if
    // there is none.
    const Atom* child (const std::string& childType, int index = 0) const;
};

// Parses the top-level atoms and, inside the container types of a movie, their children.
// Every atom must fit its parent exactly; otherwise error says where it went wrong.
bool parseAtoms (const std::vector<std::uint8_t>& bytes, std::vector<Atom>& topLevel, std::string& error);

// Follows a path such as "moov/trak#1/mdia/minf/stbl/stsd" (#n picks the n-th sibling of that type).
const Atom* findAtom (const std::vector<Atom>& topLevel, const std::string& path);

struct ProgramResult
{
    int exitCode = -1;
    std::vector<std::uint8_t> out;
    std::string err;
};

// Runs a program found on PATH with stdin from /dev/null and waits for it.
ProgramResult runProgram (const std::vector<std::string>& args);

// ffprobe's view: the streams as parsed JSON ("streams" array) and the key flag of every video
// packet in order; errors holds whatever ffprobe complained about.
struct Probe
{
    juce::var streams;
    std::vector<bool> videoKeyFlags;
    juce::String errors;
};

Probe probe (const juce::File& movie);

// ffmpeg's decode of the whole movie to raw ARGB frames and raw s16le samples, run the way that
// reports every problem: -v warning (stderr must stay empty) and every video sample passed
// through as one frame.
struct Decoded
{
    int exitCode = -1;
    std::string err;
    std::vector<std::uint8_t> video, audio;
};

Decoded decode (const juce::File& movie, bool withAudio);
} // namespace movie_inspection
