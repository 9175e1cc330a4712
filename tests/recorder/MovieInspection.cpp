/*
 * Reads movie files back as bytes, parses their nested atom headers into a tree, and runs ffprobe
 * and ffmpeg as child processes with stdout and stderr captured separately. parseAtoms builds a
 * tree of Atom values by recursing into container types; findAtom and Atom::child then search it
 * by type and sibling index. probe and decode both go through runProgram, which redirects the
 * child's output to scratch files and reads them back before deleting them. Scratch names come
 * from one process-wide atomic counter.
 */
#include "MovieInspection.h"

#include <atomic>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the child runs with this process's environment.
extern char** environ;

namespace movie_inspection
{
// Copies the whole file into a vector; decode reads its audio file this way even when ffmpeg was
// given no audio output.
std::vector<std::uint8_t> readFile (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return std::vector<std::uint8_t> (data, data + block.getSize());
}

std::uint32_t be16 (const std::vector<std::uint8_t>& b, std::size_t o)
{
    // Reads past the end give a fixed sentinel instead of faulting; bytes {0x01, 0x02} at offset 0
    // give 0x0102.
    return o + 2 <= b.size() ? (std::uint32_t) ((b[o] << 8) | b[o + 1]) : 0xdeadu;
}

std::uint32_t be32 (const std::vector<std::uint8_t>& b, std::size_t o)
{
    // Checks all four bytes itself, so a value whose first half fits but second half does not
    // still yields the 32-bit sentinel.
    return o + 4 <= b.size() ? (be16 (b, o) << 16) | be16 (b, o + 2) : 0xdeadbeefu;
}

std::uint64_t be64 (const std::vector<std::uint8_t>& b, std::size_t o)
{
    // No bounds check of its own: each half falls back to its sentinel separately.
    return ((std::uint64_t) be32 (b, o) << 32) | be32 (b, o + 4);
}

std::string fourCC (const std::vector<std::uint8_t>& b, std::size_t o)
{
    return o + 4 <= b.size() ? std::string (reinterpret_cast<const char*> (b.data() + o), 4) : std::string ("????");
}

const Atom* Atom::child (const std::string& childType, int index) const
{
    // The index counts down only among children of the matching type, so index 1 returns the
    // second "trak".
    for (const auto& c : children)
        if (c.type == childType && index-- == 0)
            return &c;

    return nullptr;
}

namespace
{
bool isContainer (const std::string& type)
{
    // Only these types are descended into; every other atom is kept as a leaf without children.
    for (auto* t : { "moov", "trak", "mdia", "minf", "dinf", "stbl" })
        if (type == t)
            return true;

    return false;
}

bool parseRange (const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end,
                 std::vector<Atom>& atoms, std::string& error)
{
    auto pos = begin;

    while (pos < end)
    {
        // Every header needs at least 8 bytes, so a short tail is an error rather than being
        // skipped.
        if (end - pos < 8)
        {
            error = "stray bytes at " + std::to_string (pos);
            return false;
        }

        Atom atom;
        atom.offset = pos;
        atom.type = fourCC (bytes, pos + 4);
        atom.size = be32 (bytes, pos);

        // A size of 1 means a 64-bit size follows the type field, making the header 16 bytes.
        if (atom.size == 1)
        {
            if (end - pos < 16)
            {
                error = "truncated 64-bit size at " + std::to_string (pos);
                return false;
            }

            atom.size = be64 (bytes, pos + 8);
            atom.headerSize = 16;
        }

        // Sizes below the header (including 0) or past the parent's end fail; an atom at 100 with
        // size 120 in a range ending at 200 reports room 100.
        if (atom.size < atom.headerSize || atom.size > end - pos)
        {
            error = "atom '" + atom.type + "' at " + std::to_string (pos) + " has size "
                  + std::to_string (atom.size) + ", room " + std::to_string (end - pos);
            return false;
        }

        // Children are parsed only within this atom's bytes, so a child overrunning its parent
        // fails the whole parse.
        if (isContainer (atom.type)
            && ! parseRange (bytes, pos + atom.headerSize, pos + (std::size_t) atom.size, atom.children, error))
            return false;

        atoms.push_back (std::move (atom));
        // Read through atoms.back() because atom itself has been moved from.
        pos += (std::size_t) atoms.back().size;
    }

    return true;
}
} // namespace

bool parseAtoms (const std::vector<std::uint8_t>& bytes, std::vector<Atom>& topLevel, std::string& error)
{
    // On failure topLevel keeps the atoms parsed before the error.
    topLevel.clear();
    return parseRange (bytes, 0, bytes.size(), topLevel, error);
}

const Atom* findAtom (const std::vector<Atom>& topLevel, const std::string& path)
{
    const Atom* current = nullptr;
    const std::vector<Atom>* level = &topLevel;

    for (const auto& part : juce::StringArray::fromTokens (juce::String (path), "/", ""))
    {
        auto name = part.upToFirstOccurrenceOf ("#", false, false).toStdString();
        // Without '#' the index is 0; "trak#1" gives name "trak" and index 1.
        int index = part.contains ("#") ? part.fromFirstOccurrenceOf ("#", false, false).getIntValue() : 0;
        current = nullptr;

        for (const auto& a : *level)
            if (a.type == name && index-- == 0)
            {
                current = &a;
                break;
            }

        if (current == nullptr)
            return nullptr;

        level = &current->children;
    }

    // An empty path never enters the loop and returns null.
    return current;
}

// Temporary files named without juce::Random, so that helpers may run on two threads at once.
juce::File scratchFile (const char* suffix)
{
    // The pid keeps names apart between test processes, the counter within one.
    static std::atomic<int> counter { 0 };
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("driftglow-inspect-" + juce::String ((int) getpid()) + "-" + juce::String (++counter) + suffix);
}

ProgramResult runProgram (const std::vector<std::string>& args)
{
    ProgramResult result;

    auto outFile = scratchFile (".out");
    auto errFile = scratchFile (".err");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child gets no input; stdout and stderr go to files only this user can read.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // argv points into the strings of args, which outlive the spawn; the trailing null ends the
    // list.
    std::vector<char*> argv;

    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));

    argv.push_back (nullptr);

    pid_t pid = 0;

    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;

        // Retried only on EINTR; any other failure leaves status at 0, read as exit 0.
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }

        // A child killed by a signal reports 128 plus its number, so SIGKILL gives 137; on a
        // failed start exitCode stays -1.
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
    else
    {
        result.err = "could not start " + args.front();
    }

    posix_spawn_file_actions_destroy (&actions);

    // Read even when the start failed, so err holds the start message followed by anything in the
    // file.
    result.out = readFile (outFile);
    result.err += errFile.loadFileAsString().toStdString();
    outFile.deleteFile();
    errFile.deleteFile();
    return result;
}

Probe probe (const juce::File& movie)
{
    Probe p;
    auto r = runProgram ({ "ffprobe", "-v", "warning", "-of", "json", "-show_entries",
                           "stream=codec_type,codec_name,codec_tag_string,pix_fmt,width,height,nb_frames,"
                           "time_base,duration_ts,sample_rate,channels:packet=stream_index,flags",
                           movie.getFullPathName().toStdString() });
    // A nonzero exit makes errors non-empty even when ffprobe printed nothing.
    p.errors = juce::String (r.err) + (r.exitCode != 0 ? " (exit " + juce::String (r.exitCode) + ")" : "");

    const auto json = juce::JSON::parse (juce::String (reinterpret_cast<const char*> (r.out.data()), r.out.size()));
    p.streams = json.getProperty ("streams", {});

    if (auto* packets = json.getProperty ("packets", {}).getArray())
        for (const auto& packet : *packets)
            if ((int) packet["stream_index"] == 0)
                p.videoKeyFlags.push_back (packet["flags"].toString().startsWithChar ('K'));

    return p;
}

// Two warnings are about ffmpeg's own output, not the movie, and are kept out of stderr so that
// anything left there is a real complaint: a raw output stream under 1000 bits/s (a 1 x 1 picture
// at a few frames per second) draws "bitrate parameter is set too low", which a high output rate
// avoids (with -fps_mode passthrough it changes no frame); and a sound description carries no
// channel layout, so ffmpeg reports guessing stereo unless told not to guess.
Decoded decode (const juce::File& movie, bool withAudio)
{
    const auto videoFile = scratchFile (".argb");
    const auto audioFile = scratchFile (".s16");

    std::vector<std::string> args { "ffmpeg", "-nostdin", "-v", "warning", "-y", "-guess_layout_max", "0",
                                    "-i", movie.getFullPathName().toStdString(),
                                    "-map", "0:v:0", "-fps_mode", "passthrough", "-r", "1000",
                                    "-f", "rawvideo", "-pix_fmt", "argb", videoFile.getFullPathName().toStdString() };

    // These options come after the video path, so ffmpeg applies them to the audio output named
    // next.
    if (withAudio)
        for (auto a : { "-map", "0:a:0", "-f", "s16le", "-c:a", "pcm_s16le" })
            args.push_back (a);

    if (withAudio)
        args.push_back (audioFile.getFullPathName().toStdString());

    auto r = runProgram (args);

    Decoded d;
    d.exitCode = r.exitCode;
    d.err = r.err;
    d.video = readFile (videoFile);
    // Without audio nothing was written to this file, so audio comes back empty.
    d.audio = readFile (audioFile);
    videoFile.deleteFile();
    audioFile.deleteFile();
    return d;
}
} // namespace movie_inspection
