#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

// True for an existing regular file, following symbolic links. Files named by the user or by a
// restored project may be FIFOs or devices, which would block or never end when read whole,
// so only regular files are ever opened as pictures or models.
inline bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
