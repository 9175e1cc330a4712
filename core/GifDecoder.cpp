/*
 * Decodes the first frame of a GIF held in memory through giflib, which pulls its bytes through a
 * callback that copies from a cursor over the buffer. decodeGif checks the signature, opens the
 * file, then walks its records. Extension records are read for the graphic control block's
 * transparent index. The first image descriptor is decoded row by row, interlaced or not, mapping
 * palette indices to ARGB pixels. Any library error, an end of file before a frame, or an
 * oversized or paletteless frame gives an invalid image. GifCloser closes the handle on every
 * return path.
 */
#include "core/GifDecoder.h"

#include <gif_lib.h>

#include <cstring>

namespace
{
struct MemoryReader
{
    const uint8_t* data;
    size_t size, position;
};

int readFromMemory (GifFileType* gif, GifByteType* out, int length)
{
    auto* reader = static_cast<MemoryReader*> (gif->UserData);
    // Copies the smaller of the requested length and the bytes left, kept within int range; with
    // 10 bytes left and 256 asked, 10 are copied, and at the end 0.
    const auto count = (size_t) juce::jlimit (0, length, (int) juce::jmin<size_t> ((size_t) std::numeric_limits<int>::max(),
                                                                                    reader->size - reader->position));
    std::memcpy (out, reader->data + reader->position, count);
    reader->position += count;
    return (int) count;
}

struct GifCloser
{
    void operator() (GifFileType* gif) const
    {
        int error = 0;
        // The close error code is not looked at; the call only releases the handle.
        DGifCloseFile (gif, &error);
    }
};
} // namespace

bool hasGifSignature (const void* data, size_t size) noexcept
{
    return size >= 6 && (std::memcmp (data, "GIF87a", 6) == 0 || std::memcmp (data, "GIF89a", 6) == 0);
}

juce::Image decodeGif (const void* data, size_t size, juce::int64 maxPixels)
{
    if (! hasGifSignature (data, size))
        return {};

    MemoryReader reader { static_cast<const uint8_t*> (data), size, 0 };
    int error = 0;
    // The reader is declared first, so it outlives the handle that points at it through its user
    // data.
    std::unique_ptr<GifFileType, GifCloser> gif (DGifOpen (&reader, readFromMemory, &error));

    if (gif == nullptr)
        return {};

    int transparentIndex = NO_TRANSPARENT_COLOR;

    for (;;)
    {
        GifRecordType record;

        // Reaching the terminator before any image descriptor means there is no frame to return.
        if (DGifGetRecordType (gif.get(), &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE)
            return {};

        if (record == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* block = nullptr;

            if (DGifGetExtension (gif.get(), &code, &block) == GIF_ERROR)
                return {};

            // Only the graphic control block just before the first frame matters: it names
            // the frame's transparent colour.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
            {
                // block[0] is the sub-block's length, and a graphic control block needs at least 4
                // bytes.
                GraphicsControlBlock control;
                if (DGifExtensionToGCB ((size_t) block[0], block + 1, &control) == GIF_OK)
                    transparentIndex = control.TransparentColor;
            }

            // The remaining sub-blocks must be consumed before the next record type can be read.
            while (block != nullptr)
                if (DGifGetExtensionNext (gif.get(), &block) == GIF_ERROR)
                    return {};

            continue;
        }

        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;

        if (DGifGetImageDesc (gif.get()) == GIF_ERROR)
            return {};

        const auto& desc = gif->Image;
        // A frame's local colour map takes precedence over the global one.
        const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;

        // The 64-bit product keeps large sizes such as 65535 x 65535 from overflowing before the
        // maxPixels test.
        if (desc.Width <= 0 || desc.Height <= 0 || (juce::int64) desc.Width * desc.Height > maxPixels
            || colours == nullptr || colours->Colors == nullptr)
            return {};

        juce::Image image (juce::Image::ARGB, desc.Width, desc.Height, true, juce::SoftwareImageType());
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        std::vector<GifPixelType> line ((size_t) desc.Width);

        // Interlaced frames store their rows in four passes.
        static const int passStart[] = { 0, 4, 2, 1 };
        static const int passStep[] = { 8, 8, 4, 2 };
        // For 10 interlaced rows the passes fill rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5,
        // 7 and 9, each row once.
        const int passes = desc.Interlace ? 4 : 1;

        for (int pass = 0; pass < passes; ++pass)
        {
            const int start = desc.Interlace ? passStart[pass] : 0;
            const int step = desc.Interlace ? passStep[pass] : 1;

            for (int y = start; y < desc.Height; y += step)
            {
                if (DGifGetLine (gif.get(), line.data(), desc.Width) == GIF_ERROR)
                    return {};

                auto* pixel = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));

                for (int x = 0; x < desc.Width; ++x)
                {
                    const int index = line[(size_t) x];

                    // The transparent test comes first; indices past the palette become opaque
                    // black.
                    if (index == transparentIndex)
                        pixel[x].setARGB (0, 0, 0, 0);
                    else if (index < colours->ColorCount)
                        pixel[x].setARGB (255, colours->Colors[index].Red, colours->Colors[index].Green, colours->Colors[index].Blue);
                    else
                        pixel[x].setARGB (255, 0, 0, 0);
                }
            }
        }

        // Only the first frame is decoded; later records are never read.
        return image;
    }
}
