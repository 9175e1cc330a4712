#pragma once

#include <juce_graphics/juce_graphics.h>

// JPEG pictures (baseline and progressive) through libjpeg-turbo's TurboJPEG interface. JUCE's
// own JPEG reader, built against the system libjpeg as here, lets the library continue after
// a fatal error, which is undefined behaviour on a damaged file. A file that is only cut short
// still gives the part that is present, as picture viewers do.

bool hasJpegSignature (const void* data, size_t size) noexcept;

// Decodes a whole JPEG file held in memory into an opaque software ARGB image; an invalid
// image when it cannot or when it has more than maxPixels pixels.
juce::Image decodeJpeg (const void* data, size_t size, juce::int64 maxPixels);
