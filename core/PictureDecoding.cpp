#include "core/PictureDecoding.h"

#include "core/GifDecoder.h"
#include "core/JpegDecoder.h"
#include "core/PngDecoder.h"
#include "core/WebpDecoder.h"
#include "models/RegularFile.h"

#include <webp/decode.h>

#include <cstring>

namespace
{
inline juce::int64 be16 (const uint8_t* p) { return ((juce::int64) p[0] << 8) | p[1]; }
inline juce::int64 le16 (const uint8_t* p) { return ((juce::int64) p[1] << 8) | p[0]; }
inline juce::int64 be32 (const uint8_t* p)
{
    return ((juce::int64) p[0] << 24) | ((juce::int64) p[1] << 16) | ((juce::int64) p[2] << 8) | p[3];
}

std::optional<PictureSize> pngSize (const uint8_t* d, size_t n)
{
    static const uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    if (n < 24 || std::memcmp (d, signature, 8) != 0 || std::memcmp (d + 12, "IHDR", 4) != 0)
        return std::nullopt;

    return PictureSize { be32 (d + 16), be32 (d + 20) };
}

std::optional<PictureSize> jpegSize (const uint8_t* d, size_t n)
{
    if (n < 4 || d[0] != 0xff || d[1] != 0xd8)
        return std::nullopt;

    size_t pos = 2;

    while (pos + 4 <= n)
    {
        if (d[pos] != 0xff)
            return std::nullopt;

        const uint8_t marker = d[pos + 1];

        if (marker == 0xff) { ++pos; continue; }                              // fill byte
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { pos += 2; continue; }
        if (marker == 0xd9 || marker == 0xda) return std::nullopt;            // no frame header before the data

        const auto segmentLength = (size_t) be16 (d + pos + 2);
        const bool isFrameHeader = marker >= 0xc0 && marker <= 0xcf
                                   && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;

        if (isFrameHeader)
        {
            if (pos + 9 > n)
                return std::nullopt;

            return PictureSize { be16 (d + pos + 7), be16 (d + pos + 5) };
        }

        if (segmentLength < 2)
            return std::nullopt;

        pos += 2 + segmentLength;
    }

    return std::nullopt;
}

std::optional<PictureSize> gifSize (const uint8_t* d, size_t n)
{
    if (n < 13 || (std::memcmp (d, "GIF87a", 6) != 0 && std::memcmp (d, "GIF89a", 6) != 0))
        return std::nullopt;

    const PictureSize screen { le16 (d + 6), le16 (d + 8) };
    size_t pos = 13;

    if ((d[10] & 0x80) != 0)
        pos += 3 * ((size_t) 2 << (d[10] & 7));

    // The decoder sizes its picture from the first image descriptor, so that is what counts.
    while (pos < n)
    {
        const uint8_t block = d[pos];

        if (block == ',')
        {
            if (pos + 9 > n)
                return screen;

            return PictureSize { le16 (d + pos + 5), le16 (d + pos + 7) };
        }

        if (block != '!' || pos + 2 > n)
            return screen;

        pos += 2; // introducer and label, then data sub-blocks up to a zero length

        while (pos < n && d[pos] != 0)
            pos += 1 + (size_t) d[pos];

        ++pos;
    }

    return screen;
}

std::optional<PictureSize> webpSize (const uint8_t* d, size_t n)
{
    WebPBitstreamFeatures features;

    if (! hasWebpSignature (d, n) || WebPGetFeatures (d, n, &features) != VP8_STATUS_OK)
        return std::nullopt;

    return PictureSize { features.width, features.height };
}
} // namespace

std::optional<PictureSize> readPictureSize (const void* data, size_t size)
{
    const auto* d = static_cast<const uint8_t*> (data);

    for (auto* reader : { pngSize, jpegSize, gifSize, webpSize })
        if (auto found = reader (d, size))
            return found;

    return std::nullopt;
}

juce::Image decodePictureFile (const juce::File& file)
{
    if (! isRegularFile (file) || file.getSize() > maxPictureFileBytes)
        return {};

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() == 0)
        return {};

    const auto claimed = readPictureSize (bytes.getData(), bytes.getSize());

    // A PNG header holds two 32-bit sides, whose product can overflow even 64 bits, so the
    // limit is compared by division.
    if (claimed.has_value()
        && (claimed->width <= 0 || claimed->height <= 0 || claimed->width > maxPicturePixels / claimed->height))
        return {};

    const auto* data = bytes.getData();
    const auto size = bytes.getSize();

    if (hasPngSignature (data, size))
        return decodePng (data, size, maxPicturePixels);

    if (hasJpegSignature (data, size))
        return decodeJpeg (data, size, maxPicturePixels);

    if (hasWebpSignature (data, size))
        return decodeWebp (data, size, maxPicturePixels);

    if (hasGifSignature (data, size))
        return decodeGif (data, size, maxPicturePixels);

    // No other kind of file is a picture here.
    return {};
}
