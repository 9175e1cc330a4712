/*
 * Tests how DriftglowProcessor loads pictures. Files made by external command-line tools go
 * through loadImage and are checked for size, pixel format, alpha, status text and the
 * imageVersion counter. That counter rises by one each time a picture replaces the current one and
 * stays put when a load fails. Other tests shrink oversized pictures, feed empty, forged,
 * truncated or randomly damaged bytes, check the built-in placeholder, call each decoder directly
 * with a pixel limit, and check which file extensions count as pictures. Every file is written
 * into the fixture's scratch folder.
 */
#include "core/DriftglowProcessor.h"
#include "core/GifDecoder.h"
#include "core/JpegDecoder.h"
#include "core/PngDecoder.h"
#include "core/WebpDecoder.h"
#include "core/PictureDecoding.h"
#include "core/PlaceholderImage.h"
#include "ExternalTool.h"

#include "ScratchFolderTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Pictures are made by ImageMagick and libwebp's own tools, not by our code.
const char* const imageMagick = "/usr/bin/convert";

class PictureSource : public ScratchFolderTest
{
protected:
    // The output path is appended as the last argument, so each command line must end where its
    // output name belongs, for example after cwebp's "-o". A failing tool or missing file is
    // recorded as a failure, but the file is still returned so that later checks report their own
    // messages.
    juce::File make (const juce::String& name, juce::StringArray arguments)
    {
        auto file = folder.getChildFile (name);
        arguments.add (file.getFullPathName());
        juce::String output;
        const int rc = runExternalTool (arguments, &output);
        EXPECT_EQ (rc, 0) << arguments.joinIntoString (" ") << "\n" << output;
        EXPECT_TRUE (file.existsAsFile()) << name;
        return file;
    }

    // A 64 x 48 picture with a transparent left half and a colour gradient, saved as PNG.
    juce::File makeAlphaPng (const juce::String& name)
    {
        // The mask, white with columns 0 to 31 filled black, is copied in as the gradient's
        // opacity, so the left half is transparent and the right half opaque. The color-type
        // define forces RGBA output.
        return make (name, { imageMagick, "-size", "64x48", "gradient:#ff2040-#2040ff",
                             "(", "-size", "64x48", "xc:white", "-fill", "black",
                             "-draw", "rectangle 0,0 31,47", ")",
                             "-alpha", "off", "-compose", "CopyOpacity", "-composite",
                             "-define", "png:color-type=6" });
    }

    // Writes raw bytes under any name, so the extension need not match the contents, as the
    // bad-file cases require.
    juce::File writeBytes (const juce::String& name, const void* data, size_t size)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (data, size));
        return file;
    }

    static juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }
};

// Whatever the source format, a decoded picture must be ARGB and backed by JUCE's software image
// type; the type is read through the pixel data.
void expectSoftwareArgb (const juce::Image& image)
{
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    EXPECT_NE (dynamic_cast<juce::SoftwareImageType*> (image.getPixelData()->createType().get()), nullptr);
}
} // namespace

TEST_F (PictureSource, LoadsPicturesMadeByOtherTools)
{
    auto png = makeAlphaPng ("alpha.png");
    auto jpeg = make ("progressive.jpg", { imageMagick, "-size", "300x200", "gradient:yellow-navy",
                                           "-interlace", "Plane", "-quality", "90" });
    auto gif = make ("palette.gif", { imageMagick, "-size", "40x30", "gradient:red-blue", "-colors", "16" });
    // Converting the alpha PNG keeps its transparent half, so this case checks GIF transparency at
    // 64 x 48.
    auto gifAlpha = make ("alpha.gif", { imageMagick, png.getFullPathName() });
    auto interlacedGif = make ("interlaced.gif", { imageMagick, "-size", "40x30", "gradient:red-blue", "-colors", "16",
                                                   "-interlace", "GIF" });
    auto lossy = make ("lossy.webp", { "cwebp", "-quiet", "-q", "80", "-alpha_q", "100", png.getFullPathName(), "-o" });
    auto lossless = make ("lossless.webp", { "cwebp", "-quiet", "-lossless", png.getFullPathName(), "-o" });

    // hasTransparentHalf chooses the probes: (5, 20) lies in the transparent left half and (50,
    // 20) in the opaque right half.
    const struct { juce::File file; int width, height; bool hasTransparentHalf; } cases[] = {
        { png, 64, 48, true }, { jpeg, 300, 200, false }, { gif, 40, 30, false }, { gifAlpha, 64, 48, true },
        { interlacedGif, 40, 30, false },
        { lossy, 64, 48, true }, { lossless, 64, 48, true },
    };

    DriftglowProcessor processor;
    // The starting version is read rather than assumed, because the constructor has already
    // counted the placeholder.
    int expectedVersion = processor.imageVersion.load();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        processor.loadImage (c.file);
        ++expectedVersion;

        EXPECT_EQ (processor.imageVersion.load(), expectedVersion);
        // The status is the file name, two spaces, then the size, for example "alpha.png  64 x
        // 48".
        EXPECT_EQ (processor.getStatus(), c.file.getFileName() + "  " + juce::String (c.width) + " x " + juce::String (c.height));
        EXPECT_EQ (processor.getImageName(), c.file.getFileName());

        const auto image = processor.getImage();
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        expectSoftwareArgb (image);

        if (c.hasTransparentHalf)
        {
            EXPECT_EQ (pixel (image, 5, 20).getAlpha(), 0);
            EXPECT_EQ (pixel (image, 50, 20).getAlpha(), 255);
        }
        else
        {
            EXPECT_EQ (pixel (image, 5, 5).getAlpha(), 255);
        }
    }

    // An interlaced GIF decodes to the same rows as the plain one.
    processor.loadImage (gif);
    const auto plainGif = processor.getImage();
    processor.loadImage (interlacedGif);
    const auto fromInterlaced = processor.getImage();
    // Every third column of all 30 rows is compared.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; x += 3)
            ASSERT_EQ (pixel (plainGif, x, y).getARGB(), pixel (fromInterlaced, x, y).getARGB()) << x << "," << y;

    // Lossless WebP decodes to exactly the pixels of the PNG it was made from.
    processor.loadImage (png);
    const auto fromPng = processor.getImage();
    processor.loadImage (lossless);
    const auto fromWebp = processor.getImage();

    // Only the opaque right half, columns 32 to 63, is compared pixel for pixel.
    for (int y = 0; y < 48; ++y)
        for (int x = 32; x < 64; ++x)
            ASSERT_EQ (pixel (fromPng, x, y).getARGB(), pixel (fromWebp, x, y).getARGB()) << x << "," << y;
}

TEST_F (PictureSource, AnimatedWebpShowsItsFirstFrame)
{
    auto first = make ("first.png", { imageMagick, "-size", "32x24", "xc:#ff0000" });
    auto second = make ("second.png", { imageMagick, "-size", "32x24", "xc:#0000ff" });
    // The frames are solid red and solid blue, so the centre pixel shows which frame was decoded.
    auto animated = make ("anim.webp", { "img2webp", "-lossless", first.getFullPathName(), second.getFullPathName(), "-o" });

    DriftglowProcessor processor;
    processor.loadImage (animated);
    const auto image = processor.getImage();
    ASSERT_EQ (image.getWidth(), 32);
    ASSERT_EQ (image.getHeight(), 24);
    // 0xffff0000 is opaque red in ARGB, the first frame's colour.
    EXPECT_EQ (pixel (image, 16, 12).getARGB(), 0xffff0000u);
}

TEST_F (PictureSource, LargePicturesAreReducedTo4096)
{
    // The longer side becomes 4096 and the other side is scaled by the same ratio and rounded,
    // with a floor of one pixel; for example, 1 * 4096 / 100000 ≈ 0.04 still gives 1.
    const struct { const char* size; int width, height; } cases[] = {
        { "5000x3000", 4096, 2458 },  // 3000 * 4096 / 5000 = 2457.6
        { "100000x1", 4096, 1 },      // never below one pixel
        { "4096x10", 4096, 10 },      // exactly 4096 is not reduced
        { "3x4097", 3, 4096 },        // 3 * 4096 / 4097 rounds to 3
    };

    DriftglowProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        // ImageMagick's policy refuses sides above 16384 pixels; ffmpeg makes those.
        auto file = c.width * c.height > 0 && juce::String (c.size).upToFirstOccurrenceOf ("x", false, false).getIntValue() > 16384
                        ? make (juce::String (c.size) + ".png", { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                                 "color=c=0x336699:s=" + juce::String (c.size) + ",format=rgb24",
                                                                 "-frames:v", "1" })
                        : make (juce::String (c.size) + ".png", { imageMagick, "-size", c.size, "xc:#336699" });
        processor.loadImage (file);
        const auto image = processor.getImage();
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        expectSoftwareArgb (image);
        // The status reports the reduced size, not the size stored in the file.
        EXPECT_EQ (processor.getStatus(), file.getFileName() + "  " + juce::String (c.width) + " x " + juce::String (c.height));
    }
}

TEST_F (PictureSource, FilesThatHoldNoPictureChangeNothing)
{
    DriftglowProcessor processor;
    auto good = makeAlphaPng ("good.png");
    processor.loadImage (good);
    const auto before = processor.getImage();
    // Every bad file below is checked against this image, this name and this version.
    const int version = processor.imageVersion.load();

    const char text[] = "this is not a picture";
    // A PNG signature and a header claiming 100000 x 100000 pixels in a 100-byte file.
    uint8_t hugePng[100] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                             0x00, 0x01, 0x86, 0xa0, 0x00, 0x01, 0x86, 0xa0, 8, 6, 0, 0, 0 };
    // The largest sides a PNG header can hold: their product does not fit in 64 bits.
    uint8_t widestPng[100] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                               0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 8, 6, 0, 0, 0 };
    // A GIF whose first frame claims 65535 x 65535 pixels.
    const uint8_t hugeGif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                                ',', 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 2, 2, 0x44, 0x01, 0, ';' };
    const uint8_t webpHeaderOnly[] = { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X' };

    juce::MemoryBlock goodBytes;
    good.loadFileAsData (goodBytes);

    // The list covers wrong contents behind a picture extension, an empty file, forged headers,
    // the first third of a good PNG, a path that does not exist and the folder itself; each must
    // fail the same way.
    std::vector<juce::File> bad = {
        writeBytes ("text.png", text, sizeof (text)),
        writeBytes ("text.webp", text, sizeof (text)),
        writeBytes ("empty.jpg", text, 0),
        writeBytes ("huge.png", hugePng, sizeof (hugePng)),
        writeBytes ("widest.png", widestPng, sizeof (widestPng)),
        writeBytes ("huge.gif", hugeGif, sizeof (hugeGif)),
        writeBytes ("header.webp", webpHeaderOnly, sizeof (webpHeaderOnly)),
        writeBytes ("truncated.png", goodBytes.getData(), goodBytes.getSize() / 3),
        folder.getChildFile ("missing.png"),
        folder,
    };

    // A FIFO named like a picture must not block the message thread.
    auto fifo = folder.getChildFile ("pipe.png");
    // mkfifo returns 0 on success. The FIFO never gets a writer, so a plain blocking open for
    // reading would wait forever.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    bad.push_back (fifo);

    for (const auto& file : bad)
    {
        SCOPED_TRACE (file.getFileName());
        processor.loadImage (file);
        // A failed load changes only the status, which names the file; image, name and version
        // stay as they were after good.png.
        EXPECT_EQ (processor.getStatus(), "Could not open image: " + file.getFileName());
        EXPECT_EQ (processor.imageVersion.load(), version);
        EXPECT_EQ (processor.getImageName(), "good.png");
        // Image equality compares the shared pixel data, so this requires the very same image, not
        // an equal copy.
        EXPECT_TRUE (processor.getImage() == before);
    }
}

TEST_F (PictureSource, DamagedFilesNeverCrash)
{
    auto png = makeAlphaPng ("source.png");
    const juce::File sources[] = {
        png,
        make ("interlaced.png", { imageMagick, png.getFullPathName(), "-interlace", "PNG" }),
        make ("progressive.jpg", { imageMagick, "-size", "120x80", "plasma:fractal", "-seed", "4",
                                   "-interlace", "Plane" }),
        make ("baseline.jpg", { imageMagick, "-size", "120x80", "gradient:red-green" }),
        make ("palette.gif", { imageMagick, "-size", "120x80", "gradient:red-blue", "-colors", "32" }),
        make ("lossy.webp", { "cwebp", "-quiet", "-q", "70", png.getFullPathName(), "-o" }),
        make ("lossless.webp", { "cwebp", "-quiet", "-lossless", png.getFullPathName(), "-o" }),
    };

    DriftglowProcessor processor;
    // A fixed seed makes the damage the same on every run, so a failure can be reproduced.
    juce::Random random (1234);

    for (const auto& source : sources)
    {
        juce::MemoryBlock original;
        ASSERT_TRUE (source.loadFileAsData (original));

        std::vector<juce::MemoryBlock> damaged;

        // Four truncated copies keep 10%, 50%, 90% and 99% of the bytes; a 2000-byte file gives
        // 200, 1000, 1800 and 1980.
        for (double keep : { 0.1, 0.5, 0.9, 0.99 })
            damaged.emplace_back (original.getData(), (size_t) (original.getSize() * keep));

        for (int round = 0; round < 6; ++round)
        {
            juce::MemoryBlock copy (original);
            auto* bytes = static_cast<uint8_t*> (copy.getData());
            // Keep the first 16 bytes so the right decoder is chosen, then spoil the body.
            for (int i = 0; i < 8; ++i)
                bytes[16 + random.nextInt ((int) copy.getSize() - 16)] ^= (uint8_t) (1 + random.nextInt (255));
            damaged.push_back (copy);
        }

        for (size_t i = 0; i < damaged.size(); ++i)
        {
            SCOPED_TRACE (source.getFileName() + " variant " + juce::String ((int) i));
            // Every variant reuses one name, such as "damaged.webp", and replaces the previous
            // variant.
            auto file = writeBytes ("damaged." + source.getFileExtension().substring (1),
                                    damaged[i].getData(), damaged[i].getSize());
            const int version = processor.imageVersion.load();
            processor.loadImage (file);

            // Either outcome is accepted as long as the version agrees with it: unchanged on
            // failure, or one higher with a valid image on success.
            if (processor.getStatus().startsWith ("Could not open image: "))
            {
                EXPECT_EQ (processor.imageVersion.load(), version);
            }
            else
            {
                // Some damage still decodes (a JPEG cut short shows its top part).
                EXPECT_EQ (processor.imageVersion.load(), version + 1);
                EXPECT_TRUE (processor.getImage().isValid());
            }
        }
    }
}

TEST_F (PictureSource, PlaceholderRoundTrip)
{
    DriftglowProcessor processor;
    // A new processor starts on the 1024 x 640 placeholder with imageVersion 1.
    EXPECT_EQ (processor.getImageName(), "Placeholder");
    EXPECT_EQ (processor.getImage().getWidth(), 1024);
    EXPECT_EQ (processor.getImage().getHeight(), 640);

    // Already the placeholder: nothing happens, not even a version change.
    processor.usePlaceholderImage();
    // Asking for the placeholder while it is already shown leaves the version at 1.
    EXPECT_EQ (processor.imageVersion.load(), 1);

    processor.loadImage (makeAlphaPng ("a.png"));
    EXPECT_EQ (processor.imageVersion.load(), 2);
    const auto status = processor.getStatus();

    processor.usePlaceholderImage();
    // Switching back from a loaded picture counts as a new image, so the version rises to 3.
    EXPECT_EQ (processor.imageVersion.load(), 3);
    EXPECT_EQ (processor.getImageName(), "Placeholder");
    EXPECT_EQ (processor.getImage().getWidth(), 1024);
    EXPECT_EQ (processor.getStatus(), status); // the status is not touched
}

TEST (PlaceholderImage, KnownPixelsAndOpacity)
{
    // The placeholder is built on its own, without a processor.
    const auto image = makePlaceholderImage();
    ASSERT_EQ (image.getWidth(), 1024);
    ASSERT_EQ (image.getHeight(), 640);
    expectSoftwareArgb (image);

    // (0, 0): base colour (0.06, 0.05, 0.12) on a stripe (+0.1), outside every disc.
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), juce::Colour::fromFloatRGBA (0.16f, 0.15f, 0.22f, 1.0f).getARGB());

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // A grid of every 7th row and every 5th column must be fully opaque.
    for (int y = 0; y < 640; y += 7)
        for (int x = 0; x < 1024; x += 5)
            ASSERT_EQ (data.getPixelColour (x, y).getAlpha(), 255);

    // The same pixels every time.
    const auto again = makePlaceholderImage();
    juce::Image::BitmapData other (again, juce::Image::BitmapData::readOnly);
    // Each row is 1024 pixels of 4 bytes, and rows are compared byte for byte, so two calls must
    // produce identical pixels.
    for (int y = 0; y < 640; ++y)
        ASSERT_EQ (std::memcmp (data.getLinePointer (y), other.getLinePointer (y), 1024 * 4), 0);
}

TEST_F (PictureSource, EveryDecoderRefusesMorePixelsThanItsLimit)
{
    // Each decoder learns the size from its library's header reader and must refuse a picture
    // above its limit before allocating for it: one pixel too many fails, exactly enough loads.
    auto png = makeAlphaPng ("limit.png");
    // The JPEG is flattened onto white because JPEG holds no alpha; all four files are 64 x 48.
    const juce::File files[] = {
        png,
        make ("limit.jpg", { imageMagick, png.getFullPathName(), "-background", "white", "-flatten" }),
        make ("limit.gif", { imageMagick, png.getFullPathName() }),
        make ("limit.webp", { "cwebp", "-quiet", "-lossless", png.getFullPathName(), "-o" }),
    };
    using Decoder = juce::Image (*) (const void*, size_t, juce::int64);
    // decoders[i] reads files[i]. Each decoder takes the bytes, their length and a maximum pixel
    // count, and returns an invalid image when it refuses.
    const Decoder decoders[] = { decodePng, decodeJpeg, decodeGif, decodeWebp };
    // 64 * 48 = 3072, so a limit of 3071 must fail and a limit of 3072 must load.
    const juce::int64 pixels = 64 * 48;

    for (size_t i = 0; i < std::size (files); ++i)
    {
        SCOPED_TRACE (files[i].getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (files[i].loadFileAsData (bytes));

        EXPECT_FALSE (decoders[i] (bytes.getData(), bytes.getSize(), pixels - 1).isValid());

        const auto image = decoders[i] (bytes.getData(), bytes.getSize(), pixels);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 64);
        EXPECT_EQ (image.getHeight(), 48);
    }
}

TEST (PictureDecoding, ImageFileExtensions)
{
    // Extensions match regardless of case, and both ".jpg" and ".jpeg" are accepted.
    for (auto* name : { "a.png", "b.JPG", "c.jpeg", "d.Gif", "e.webp" })
        EXPECT_TRUE (DriftglowProcessor::isImageFile (juce::File ("/tmp").getChildFile (name))) << name;

    // Only the final extension counts, so "d.png.txt" is rejected, and a bare "png" has no
    // extension at all.
    for (auto* name : { "a.bmp", "b.tif", "c.glb", "png", "d.png.txt" })
        EXPECT_FALSE (DriftglowProcessor::isImageFile (juce::File ("/tmp").getChildFile (name))) << name;
}
