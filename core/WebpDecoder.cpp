/*
 * Decodes WebP files held in memory with libwebp into premultiplied ARGB images. decodeWebp reads
 * the header features first and refuses empty or oversized pictures, then either decodes a still
 * picture straight into the image's pixel memory or hands an animated file to the animation
 * decoder and copies its first composited frame.
 */
#include "core/WebpDecoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace
{
juce::Image copyPremultipliedBgra (const uint8_t* pixels, int width, int height, int stride)
{
    // libwebp's premultiplied BGRA is exactly JUCE's ARGB pixel layout in memory on a
    // little-endian machine, so rows are copied as they are.
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        std::memcpy (out.getLinePointer (y), pixels + (size_t) y * (size_t) stride, (size_t) width * 4);

    return image;
}

juce::Image decodeFirstAnimationFrame (const uint8_t* data, size_t size)
{
    WebPData webpData { data, size };
    WebPAnimDecoderOptions options;

    if (! WebPAnimDecoderOptionsInit (&options))
        return {};

    options.color_mode = MODE_bgrA;
    options.use_threads = 0;

    // The unique_ptr deletes the decoder on every return; the frame buffer belongs to the decoder,
    // so it is copied before the decoder goes away.
    std::unique_ptr<WebPAnimDecoder, decltype (&WebPAnimDecoderDelete)> decoder (WebPAnimDecoderNew (&webpData, &options),
                                                                                  &WebPAnimDecoderDelete);
    if (decoder == nullptr)
        return {};

    WebPAnimInfo info;
    if (! WebPAnimDecoderGetInfo (decoder.get(), &info) || info.canvas_width == 0 || info.canvas_height == 0)
        return {};

    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (! WebPAnimDecoderGetNext (decoder.get(), &frame, &timestamp) || frame == nullptr)
        return {};

    return copyPremultipliedBgra (frame, (int) info.canvas_width, (int) info.canvas_height, (int) info.canvas_width * 4);
}
} // namespace

bool hasWebpSignature (const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const char*> (data);
    // Bytes 4 to 7, the RIFF size, are not looked at; fewer than 12 bytes never match.
    return size >= 12 && std::memcmp (bytes, "RIFF", 4) == 0 && std::memcmp (bytes + 8, "WEBP", 4) == 0;
}

juce::Image decodeWebp (const void* data, size_t size, juce::int64 maxPixels)
{
    if (! hasWebpSignature (data, size))
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);
    WebPBitstreamFeatures features;

    if (WebPGetFeatures (bytes, size, &features) != VP8_STATUS_OK
        || features.width <= 0 || features.height <= 0
        || (juce::int64) features.width * features.height > maxPixels)
        return {};

    if (features.has_animation)
        return decodeFirstAnimationFrame (bytes, size);

    WebPDecoderConfig config;
    if (! WebPInitDecoderConfig (&config))
        return {};

    juce::Image image (juce::Image::ARGB, features.width, features.height, false, juce::SoftwareImageType());

    {
        // Kept in its own block so the bitmap access ends before the image is returned.
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        config.output.colorspace = MODE_bgrA;
        // libwebp writes into the image's own bitmap using its stride, so no second copy is
        // needed; size tells it how many bytes it may fill.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = out.getLinePointer (0);
        config.output.u.RGBA.stride = out.lineStride;
        config.output.u.RGBA.size = (size_t) out.lineStride * (size_t) features.height;

        // On failure the partly written image is discarded and an invalid one is returned.
        if (WebPDecode (bytes, size, &config) != VP8_STATUS_OK)
            return {};
    }

    return image;
}
