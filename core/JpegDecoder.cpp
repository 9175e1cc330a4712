/*
 * Decodes a whole JPEG held in memory with TurboJPEG: it checks the start marker, reads the header
 * for the size, rejects frames over maxPixels, then decompresses straight into the rows of a JUCE
 * image.
 */
#include "core/JpegDecoder.h"

#include <turbojpeg.h>

bool hasJpegSignature (const void* data, size_t size) noexcept
{
    const auto* d = static_cast<const uint8_t*> (data);
    return size >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff;
}

juce::Image decodeJpeg (const void* data, size_t size, juce::int64 maxPixels)
{
    // TurboJPEG takes the length as unsigned long, so a larger buffer could not be passed whole.
    if (! hasJpegSignature (data, size) || size > (size_t) std::numeric_limits<unsigned long>::max())
        return {};

    std::unique_ptr<void, decltype (&tjDestroy)> decoder (tjInitDecompress(), &tjDestroy);
    if (decoder == nullptr)
        return {};

    auto* bytes = static_cast<const unsigned char*> (data);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;

    if (tjDecompressHeader3 (decoder.get(), bytes, (unsigned long) size, &width, &height, &subsampling, &colourspace) != 0
        || width <= 0 || height <= 0 || (juce::int64) width * height > maxPixels)
        return {};

    // Left uncleared because decompression writes every row.
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());

    {
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

        // BGRA with the fourth byte set to 255 is JUCE's opaque ARGB layout in memory.
        if (tjDecompress2 (decoder.get(), bytes, (unsigned long) size, out.getLinePointer (0),
                           width, out.lineStride, height, TJPF_BGRA, 0) != 0
            && tjGetErrorCode (decoder.get()) != TJERR_WARNING)
            return {};
    }

    return image;
}
