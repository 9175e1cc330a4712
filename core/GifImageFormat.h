#pragma once

#include <juce_graphics/juce_graphics.h>

// GIF pictures through giflib: the first frame, with its transparent colour. JUCE's own GIF
// reader indexes outside its tables on ordinary files (undefined behaviour that sanitizers
// stop on); giflib checks its input. Decoding only.
class GifImageFormat : public juce::ImageFileFormat
{
public:
    juce::String getFormatName() override;
    bool canUnderstand (juce::InputStream& input) override;
    bool usesFileExtension (const juce::File& possibleFile) override;
    juce::Image decodeImage (juce::InputStream& input) override;
    bool writeImageToStream (const juce::Image& sourceImage, juce::OutputStream& destStream) override;

    static bool hasGifSignature (const void* data, size_t size) noexcept;

    // Decodes the first frame of a whole GIF file held in memory into a software ARGB image of
    // the frame's size; an invalid image when it cannot or when it has more than maxPixels pixels.
    static juce::Image decodeFromMemory (const void* data, size_t size, juce::int64 maxPixels);
};
