#pragma once

#include <juce_graphics/juce_graphics.h>

// The picture shown before one is loaded: 1024 x 640, opaque, a dark gradient with five
// ringed discs and faint diagonal stripes. Always the same pixels; safe on any thread.
juce::Image makePlaceholderImage();
