#pragma once

#include <juce_graphics/juce_graphics.h>

// PNG pictures through libpng. JUCE's own PNG reader, when it is built against the system
// libpng as here, cannot recover from a libpng error and crashes on a damaged file; this one
// reports an invalid image instead.

bool hasPngSignature (const void* data, size_t size) noexcept;

// Decodes a whole PNG file held in memory into a premultiplied software ARGB image; an
// invalid image when it cannot or when it has more than maxPixels pixels.
juce::Image decodePng (const void* data, size_t size, juce::int64 maxPixels);
