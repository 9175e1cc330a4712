#pragma once

#include <juce_graphics/juce_graphics.h>

// WebP pictures through libwebp, which JUCE 7 cannot decode itself. Lossy and lossless files
// keep their alpha; an animated file gives its first frame as shown on its canvas. Decoding
// only: writeImageToStream reports failure.
class WebpImageFormat : public juce::ImageFileFormat
{
public:
    juce::String getFormatName() override;
    bool canUnderstand (juce::InputStream& input) override;
    bool usesFileExtension (const juce::File& possibleFile) override;
    juce::Image decodeImage (juce::InputStream& input) override;
    bool writeImageToStream (const juce::Image& sourceImage, juce::OutputStream& destStream) override;

    // True when the bytes start like a WebP file (a RIFF container of form type "WEBP").
    static bool hasWebpSignature (const void* data, size_t size) noexcept;

    // Decodes a whole WebP file held in memory; an invalid image when it cannot. Dimensions
    // are limited by maxPixels before any pixel memory is allocated.
    static juce::Image decodeFromMemory (const void* data, size_t size, juce::int64 maxPixels);
};
