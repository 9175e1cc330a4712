#pragma once

#include <juce_graphics/juce_graphics.h>

// PNG pictures through libpng. JUCE's own PNG reader, when it
// is built against the system libpng as here, cannot recover from a libpng error and crashes
// on a damaged file; this one reports an invalid image instead. Decoding only.
class PngImageFormat : public juce::ImageFileFormat
{
public:
    juce::String getFormatName() override;
    bool canUnderstand (juce::InputStream& input) override;
    bool usesFileExtension (const juce::File& possibleFile) override;
    juce::Image decodeImage (juce::InputStream& input) override;
    bool writeImageToStream (const juce::Image& sourceImage, juce::OutputStream& destStream) override;

    static bool hasPngSignature (const void* data, size_t size) noexcept;

    // Decodes a whole PNG file held in memory into a premultiplied software ARGB image; an
    // invalid image when it cannot or when it has more than maxPixels pixels.
    static juce::Image decodeFromMemory (const void* data, size_t size, juce::int64 maxPixels);
};
