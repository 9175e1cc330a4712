#pragma once

#include <cstdint>

// Where the recorder is in a take. Stored as an atomic 32-bit value that the message, audio,
// GL and recorder threads all read; the numbers never change.
enum class RecorderState : std::int32_t
{
    idle = 0,      // no take; a new one may be armed
    armed = 1,     // take prepared, waiting for the first audio block (or for a synced host to play)
    recording = 2, // audio and frames are captured and written
    saving = 3     // stop requested; queued media is written, the file finished, then idle again
};
