#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstddef>

#include <unistd.h>

// Writes every byte to the open file descriptor `fd`: at `position` when it is 0 or more, else
// at the descriptor's own offset. An interrupted or partial write goes on with the rest. Returns
// 0 when everything was written, else the errno of the write that failed (ENOSPC when the system
// wrote nothing without naming an error).
inline int writeFully (int fd, const void* data, std::size_t numBytes, juce::int64 position = -1)
{
    auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = position < 0 ? ::write (fd, bytes, numBytes)
                                          : ::pwrite (fd, bytes, numBytes, (off_t) position);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return written < 0 ? errno : ENOSPC;

        bytes += written;
        numBytes -= (std::size_t) written;

        if (position >= 0)
            position += written;
    }

    return 0;
}
