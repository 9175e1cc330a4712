#pragma once

#include <juce_graphics/juce_graphics.h>

// Reading picture files (PNG, JPEG, GIF, WebP) safely. A picture file comes from the user or
// from a restored project, so it is treated as hostile: only regular files are opened, the
// file size is limited, and the pixel count a header claims is checked before a decoder is
// allowed to allocate for it.

// Larger picture files are refused without being read.
constexpr juce::int64 maxPictureFileBytes = (juce::int64) 512 * 1024 * 1024;

// Pictures claiming more pixels than this (16384 x 16384, 1 GiB as ARGB) are refused.
constexpr juce::int64 maxPicturePixels = (juce::int64) 16384 * 16384;

// Decodes a picture file; an invalid image when the file is not a regular readable file, is
// too large, claims too many pixels, or holds no picture that a decoder understands.
juce::Image decodePictureFile (const juce::File& file);
