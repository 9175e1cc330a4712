#pragma once

#include <csignal>

#include <sys/resource.h>

// Lowers this process's file-size limit for one scope: writes past it fail (partly, for the
// write that crosses it) with EFBIG, as on a disk that has just filled up; SIGXFSZ is ignored
// meanwhile, so the failing write returns instead of ending the program. Every thread of the
// process is bound by it, so no fork is needed (a threaded program cannot fork safely under
// ThreadSanitizer). The limit and the signal are put back when the scope ends: before anything
// else is recorded, and before ffmpeg runs, since a child inherits both.
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        ok = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, oldHandler);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    rlimit saved {};
    void (*oldHandler) (int) = nullptr;
    bool ok = false;
};
