#pragma once

#include <juce_graphics/juce_graphics.h>

// GIF pictures through giflib: the first frame, with its transparent colour. JUCE's own GIF
// reader indexes outside its tables on ordinary files (undefined behaviour that sanitizers
// stop on); giflib checks its input.

bool hasGifSignature (const void* data, size_t size) noexcept;

// Decodes the first frame of a whole GIF file held in memory into a software ARGB image of
// the frame's size; an invalid image when it cannot or when it has more than maxPixels pixels.
juce::Image decodeGif (const void* data, size_t size, juce::int64 maxPixels);
