/*
 * Decodes PNG files held in memory with libpng, feeding it bytes through a custom read callback
 * and turning every libpng error into a longjmp back to the function that set it up. decodePng
 * checks the signature, creates libpng's structures, lets readHeader validate the size and set up
 * the conversions, points libpng at the rows of a freshly allocated image, then premultiplies the
 * alpha. The image is returned only when every row was read, and libpng's structures are destroyed
 * on every path once they exist.
 */
#include "core/PngDecoder.h"

#include <png.h>

#include <cstring>

bool hasPngSignature (const void* data, size_t size) noexcept
{
    static const uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return size >= sizeof (signature) && std::memcmp (data, signature, sizeof (signature)) == 0;
}

namespace
{
// libpng reports errors by longjmp, so the two functions that call into it hold only plain
// locals; everything with a destructor (the picture, the row table) lives in their callers.
struct PngReadState
{
    // position counts the bytes already handed to libpng and never passes size.
    const uint8_t* data = nullptr;
    size_t size = 0, position = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0, height = 0;
    juce::int64 maxPixels = 0;
};

void readFromMemory (png_structp png, png_bytep out, png_size_t length)
{
    auto* state = static_cast<PngReadState*> (png_get_io_ptr (png));

    // Written as a subtraction so it cannot overflow; it cannot go below zero because position
    // never exceeds size. png_error does not return: it ends in onError's longjmp.
    if (length > state->size - state->position)
        png_error (png, "file is cut short");

    std::memcpy (out, state->data + state->position, length);
    state->position += length;
}

void onError (png_structp png, png_const_charp)
{
    // Jumps back to the setjmp in readHeader or readRows, whichever is active, which then returns
    // false.
    png_longjmp (png, 1);
}

void onWarning (png_structp, png_const_charp) {}

// Reads the header and sets up conversion to 8-bit BGRA with straight alpha, keeping the
// stored sample values (no gamma conversion, as picture viewers without colour management).
bool readHeader (PngReadState& s)
{
    if (setjmp (png_jmpbuf (s.png)))
        return false;

    png_set_read_fn (s.png, &s, readFromMemory);
    png_read_info (s.png, s.info);

    s.width = png_get_image_width (s.png, s.info);
    s.height = png_get_image_height (s.png, s.info);

    // Limiting width to a quarter of the int range keeps width * 4 row bytes and the int casts in
    // decodePng in range; the product check refuses oversized pictures before any pixel memory
    // exists.
    if (s.width == 0 || s.height == 0 || s.width > 0x7fffffff / 4
        || (juce::int64) s.width * (juce::int64) s.height > s.maxPixels)
        return false;

    const int colourType = png_get_color_type (s.png, s.info);

    png_set_strip_16 (s.png);
    png_set_packing (s.png);

    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb (s.png);

    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    {
        png_set_expand_gray_1_2_4_to_8 (s.png);
        png_set_gray_to_rgb (s.png);
    }

    if (png_get_valid (s.png, s.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha (s.png);

    png_set_filler (s.png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr (s.png);
    png_set_interlace_handling (s.png);
    png_read_update_info (s.png, s.info);

    // After all conversions each pixel must take exactly 4 bytes; any other row size would not fit
    // the image rows libpng is given.
    return png_get_rowbytes (s.png, s.info) == (png_size_t) s.width * 4;
}

bool readRows (PngReadState& s, png_bytepp rows)
{
    // Needs its own setjmp: the jump buffer set in readHeader is no longer valid once that
    // function has returned.
    if (setjmp (png_jmpbuf (s.png)))
        return false;

    png_read_image (s.png, rows);
    return true;
}
} // namespace

juce::Image decodePng (const void* data, size_t size, juce::int64 maxPixels)
{
    if (! hasPngSignature (data, size))
        return {};

    PngReadState state;
    state.data = static_cast<const uint8_t*> (data);
    state.size = size;
    state.maxPixels = maxPixels;
    state.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);

    if (state.png == nullptr)
        return {};

    state.info = png_create_info_struct (state.png);

    juce::Image image;
    bool complete = false;

    if (state.info != nullptr && readHeader (state))
    {
        image = juce::Image (juce::Image::ARGB, (int) state.width, (int) state.height, false, juce::SoftwareImageType());
        juce::Image::BitmapData out (image, juce::Image::BitmapData::readWrite);
        std::vector<png_bytep> rows ((size_t) out.height);

        for (int y = 0; y < out.height; ++y)
            rows[(size_t) y] = out.getLinePointer (y);

        complete = readRows (state, rows.data());

        if (complete)
        {
            for (int y = 0; y < out.height; ++y)
            {
                auto* p = out.getLinePointer (y);

                for (int x = 0; x < out.width; ++x, p += 4)
                {
                    // Premultiplies with rounding: colour 200 at alpha 128 gives (25600 + 127) /
                    // 255 = 100; fully opaque pixels are left as they are.
                    const uint32_t a = p[3];

                    if (a != 255)
                    {
                        p[0] = (uint8_t) ((p[0] * a + 127) / 255);
                        p[1] = (uint8_t) ((p[1] * a + 127) / 255);
                        p[2] = (uint8_t) ((p[2] * a + 127) / 255);
                    }
                }
            }
        }
    }

    png_destroy_read_struct (&state.png, state.info != nullptr ? &state.info : nullptr, nullptr);
    return complete ? image : juce::Image();
}
