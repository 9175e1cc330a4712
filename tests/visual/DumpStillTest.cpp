#include "GLTestHarness.h"

#include "ScratchFolderTest.h"

#include <sys/stat.h>

using namespace juce::gl;

// The stills of the dump mode read back from a real framebuffer and written as PNG files.
namespace
{
struct Rgb
{
    int r, g, b;
    bool operator== (const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<< (std::ostream& s, const Rgb& c)
{
    return s << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb pixelAt (const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt (x, y);
    return { c.getRed(), c.getGreen(), c.getBlue() };
}

// PNG colour type, from the IHDR chunk: 2 is RGB without alpha.
int pngColourType (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.getSize() > 25 ? (int) static_cast<const juce::uint8*> (data.getData())[25] : -1;
}

// Clears a rectangle of the bound framebuffer (GL coordinates: y = 0 is the bottom row).
void clearRect (int x, int y, int w, int h, float r, float g, float b, float a)
{
    glEnable (GL_SCISSOR_TEST);
    glScissor (x, y, w, h);
    glClearColor (r, g, b, a);
    glClear (GL_COLOR_BUFFER_BIT);
    glDisable (GL_SCISSOR_TEST);
}

struct DumpStillTest : public RendererTest
{
    void SetUp() override
    {
        RendererTest::SetUp();
        folder = scratch.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        RendererTest::TearDown();
    }

    // Draws the test pattern into a target of this size and saves it: the top quarter red at
    // 30 % alpha (the alpha must not reach the file), the rest blue, and a green band along
    // the left edge over the whole height.
    bool drawAndSave (const juce::File& file, int width, int height)
    {
        bool saved = false;

        onGL ([&]
        {
            FloatTarget target (width, height);
            target.bind();
            clearRect (0, 0, width, height, 0.0f, 0.0f, 1.0f, 1.0f);
            clearRect (0, height - height / 4, width, height / 4, 1.0f, 0.0f, 0.0f, 0.3f);
            clearRect (0, 0, width / 10, height, 0.0f, 1.0f, 0.0f, 1.0f);
            saved = renderer->saveFramebufferPng (file, width, height, target.framebuffer);
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
        });

        return saved;
    }

    juce::File folder;
    juce::TemporaryFile scratch;
};

const Rgb red { 255, 0, 0 }, green { 0, 255, 0 }, blue { 0, 0, 255 };
} // namespace

TEST_F (DumpStillTest, WideFrameIsScaledTo720TopRowFirstWithoutAlpha)
{
    const auto file = folder.getChildFile ("wide.png");
    ASSERT_TRUE (drawAndSave (file, 1060, 640));

    EXPECT_EQ (pngColourType (file), 2);
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 720);
    EXPECT_EQ (image.getHeight(), 434);

    EXPECT_EQ (pixelAt (image, 400, 20), red) << "the top rows of the frame are the top of the file";
    EXPECT_EQ (pixelAt (image, 400, 300), blue);
    EXPECT_EQ (pixelAt (image, 700, 433), blue);
    EXPECT_EQ (pixelAt (image, 30, 20), green);
    EXPECT_EQ (pixelAt (image, 30, 420), green);
}

TEST_F (DumpStillTest, NarrowFrameKeepsItsSizeAndEveryPixel)
{
    const auto file = folder.getChildFile ("narrow.png");
    ASSERT_TRUE (drawAndSave (file, 500, 300));

    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 500);
    ASSERT_EQ (image.getHeight(), 300);

    int wrong = 0;

    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 500; ++x)
        {
            const Rgb expected = x < 50 ? green : (y < 75 ? red : blue);
            wrong += pixelAt (image, x, y) == expected ? 0 : 1;
        }

    EXPECT_EQ (wrong, 0);
}

TEST_F (DumpStillTest, AnExistingLargerFileIsReplacedWhole)
{
    const auto file = folder.getChildFile ("old.png");
    juce::MemoryBlock junk (4 * 1024 * 1024, true);
    ASSERT_TRUE (file.replaceWithData (junk.getData(), junk.getSize()));

    ASSERT_TRUE (drawAndSave (file, 64, 32));
    EXPECT_LT (file.getSize(), 100000);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid());
}

TEST_F (DumpStillTest, StillsThatCannotBeWrittenReportFailure)
{
    // A folder in the way, a missing folder, and a FIFO, which must not be opened: writing
    // to it would wait for a reader for good.
    const auto directory = folder.getChildFile ("taken.png");
    ASSERT_TRUE (directory.createDirectory());
    const auto fifo = folder.getChildFile ("fifo.png");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    EXPECT_FALSE (drawAndSave (directory, 64, 32));
    EXPECT_FALSE (drawAndSave (folder.getChildFile ("missing").getChildFile ("a.png"), 64, 32));
    EXPECT_FALSE (drawAndSave (fifo, 64, 32));
    EXPECT_TRUE (directory.isDirectory());
}

TEST_F (DumpStillTest, EachJobIsSavedOnItsSeventiethFrame)
{
    // Dump mode on with the default list (the environment leaves it unset here).
    probe.enableDump (folder);

    const auto first = folder.getChildFile ("00_Image_Liquid.png");
    const auto second = folder.getChildFile ("01_Image_Ripple.png");

    onGL ([&]
    {
        FloatTarget target (96, 64);
        target.bind();
        clearRect (0, 0, 96, 64, 0.2f, 0.4f, 0.6f, 1.0f);

        for (int frame = 1; frame <= 140; ++frame)
        {
            renderer->stepDump (96, 64, target.framebuffer);

            if (frame == 69)
            {
                EXPECT_FALSE (first.exists()) << "saved before its 70th frame";
            }
            else if (frame == 70)
            {
                EXPECT_TRUE (first.existsAsFile());
            }
            else if (frame == 139)
            {
                EXPECT_FALSE (second.exists());
            }
        }

        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });

    EXPECT_TRUE (second.existsAsFile());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_FALSE (folder.getChildFile ("done.txt").exists());

    const auto image = juce::ImageFileFormat::loadFrom (second);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 96);
    EXPECT_EQ (pixelAt (image, 10, 10), (Rgb { 51, 102, 153 }));
}
