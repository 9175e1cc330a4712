#pragma once

#include <juce_graphics/juce_graphics.h>

// WebP pictures through libwebp, which JUCE 7 cannot decode itself. Lossy and lossless files
// keep their alpha; an animated file gives its first frame as shown on its canvas.

bool hasWebpSignature (const void* data, size_t size) noexcept;

// Decodes a whole WebP file held in memory; an invalid image when it cannot. Dimensions
// are limited by maxPixels before any pixel memory is allocated.
juce::Image decodeWebp (const void* data, size_t size, juce::int64 maxPixels);
