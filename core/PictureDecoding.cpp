#include "core/PictureDecoding.h"

#include "core/GifDecoder.h"
#include "core/JpegDecoder.h"
#include "core/PngDecoder.h"
#include "core/WebpDecoder.h"
#include "models/RegularFile.h"

// Every decoder reads the picture's size from its header with the format's own library and
// refuses more than maxPicturePixels before it allocates any pixel memory.
juce::Image decodePictureFile (const juce::File& file)
{
    if (! isRegularFile (file) || file.getSize() > maxPictureFileBytes)
        return {};

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() == 0)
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
