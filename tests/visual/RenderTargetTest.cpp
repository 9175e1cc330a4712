/*
 * Checks, inside a GL context reached through onGL, how the renderer makes, keeps, clears and
 * frees its scene and trail render targets. It also covers how the renderer uploads a picture into
 * its image texture, and how syncSourcesFrom takes over pictures and meshes from a source object.
 * The renderer is driven directly and its state is read back through the probe; the helpers at the
 * top read framebuffer attachments and texture texels. FakeSources stands in for a source with
 * version counters, so tests can publish changes between frames and count the copies a sync makes.
 */
#include "GLTestHarness.h"

using namespace juce::gl;

namespace
{
// Binds the given framebuffer and leaves it bound. The value starts at -1, so a query that writes
// nothing reads back as -1.
GLint framebufferAttachment (GLuint framebuffer, GLenum attachment, GLenum name)
{
    GLint value = -1;
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glGetFramebufferAttachmentParameteriv (GL_FRAMEBUFFER, attachment, name, &value);
    return value;
}

// Leaves the target bound, with the viewport set to its full size.
void fillTarget (const RenderTarget& target, float r, float g, float b, float a)
{
    glBindFramebuffer (GL_FRAMEBUFFER, target.framebuffer);
    glViewport (0, 0, target.width, target.height);
    glClearColor (r, g, b, a);
    glClear (GL_COLOR_BUFFER_BIT);
}

// Whether every texel of level 0 holds this colour.
bool holds (const RenderTarget& target, float r, float g, float b, float a)
{
    // Exact float comparison works because every colour the tests use (0, 0.25, 0.5, 0.75, 1) is
    // exact in the 16-bit float format of the targets.
    const auto pixels = readTextureFloat (target.texture, 0);

    // A read of the wrong size, such as an empty one, counts as a mismatch; otherwise it would
    // pass the loop with nothing to check.
    if (pixels.size() != (size_t) (target.width * target.height * 4))
        return false;

    for (size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] != r || pixels[i + 1] != g || pixels[i + 2] != b || pixels[i + 3] != a)
            return false;

    return true;
}

int mipLevelCount (GLuint texture)
{
    int levels = 0;

    // Counts levels from 0 until one reads back with width 0; a 20 x 12 texture with its full
    // chain gives 5.
    while (textureLevelSize (texture, levels).x > 0)
        ++levels;

    return levels;
}

juce::Image argbImage (int w, int h)
{
    // A software ARGB image cleared at creation, so every pixel left untouched is transparent
    // black.
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}
} // namespace

using RenderTargetTest = RendererTest;

TEST_F (RenderTargetTest, TargetsHaveTheirFormatsSizesAndMipChains)
{
    onGL ([&]
    {
        renderer->ensureRenderTargets (20, 12);

        auto& scene = probe.sceneTarget();
        ASSERT_NE (scene.framebuffer, 0u);
        EXPECT_EQ (scene.width, 20);
        EXPECT_EQ (scene.height, 12);
        EXPECT_EQ (textureLevelParameter (scene.texture, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA16F);
        EXPECT_EQ (textureLevelSize (scene.texture, 0), juce::Point<int> (20, 12));
        EXPECT_EQ (textureParameter (scene.texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ (textureParameter (scene.texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ (textureParameter (scene.texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ (textureParameter (scene.texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        // The scene texture has a single level and filters that do not use mipmaps.
        EXPECT_EQ (mipLevelCount (scene.texture), 1);

        // Only the scene target gets a depth attachment: a 24-bit renderbuffer of the same size,
        // attached to its framebuffer.
        ASSERT_NE (scene.depthRenderbuffer, 0u);
        EXPECT_EQ (framebufferAttachment (scene.framebuffer, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
                   (GLint) scene.depthRenderbuffer);
        GLint depthFormat = 0, depthWidth = 0, depthHeight = 0;
        glBindRenderbuffer (GL_RENDERBUFFER, scene.depthRenderbuffer);
        glGetRenderbufferParameteriv (GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &depthFormat);
        glGetRenderbufferParameteriv (GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &depthWidth);
        glGetRenderbufferParameteriv (GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &depthHeight);
        EXPECT_EQ (depthFormat, GL_DEPTH_COMPONENT24);
        EXPECT_EQ (depthWidth, 20);
        EXPECT_EQ (depthHeight, 12);

        for (int i = 0; i < 2; ++i)
        {
            const auto& trail = probe.trailTarget (i);
            ASSERT_NE (trail.framebuffer, 0u);
            EXPECT_NE (trail.framebuffer, scene.framebuffer);
            EXPECT_EQ (trail.depthRenderbuffer, 0u);
            EXPECT_EQ (framebufferAttachment (trail.framebuffer, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
            EXPECT_EQ (textureLevelParameter (trail.texture, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA16F);
            // Trails use a mipmapped minifying filter, so each needs its full chain of levels
            // allocated.
            EXPECT_EQ (textureParameter (trail.texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
            EXPECT_EQ (textureParameter (trail.texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
            EXPECT_EQ (textureParameter (trail.texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
            EXPECT_EQ (textureParameter (trail.texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

            // 20 x 12, 10 x 6, 5 x 3, 2 x 1, 1 x 1: the whole chain.
            EXPECT_EQ (mipLevelCount (trail.texture), 5);
            EXPECT_EQ (textureLevelSize (trail.texture, 4), juce::Point<int> (1, 1));
            EXPECT_EQ (textureLevelParameter (trail.texture, 4, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA16F);
        }

        // Each target's colour attachment 0 is its own texture.
        for (auto* target : { &scene, &probe.trailTarget (0), &probe.trailTarget (1) })
            EXPECT_EQ (framebufferAttachment (target->framebuffer, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
                       (GLint) target->texture);

        // Creation leaves trail 1's framebuffer bound, which is also the framebuffer whose
        // completeness is checked. Binding 0 afterwards puts the default framebuffer back for
        // later code.
        GLint bound = 0;
        glGetIntegerv (GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ ((GLuint) bound, probe.trailTarget (1).framebuffer) << "creation leaves the last target bound";
        EXPECT_EQ (glCheckFramebufferStatus (GL_FRAMEBUFFER), (GLenum) GL_FRAMEBUFFER_COMPLETE);
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });
}

TEST_F (RenderTargetTest, TargetsAreRecreatedTransparentOnlyOnASizeChange)
{
    onGL ([&]
    {
        renderer->ensureRenderTargets (16, 16);

        // Every target starts transparent black and is then filled with a colour; whether that
        // colour survives shows whether the target was recreated.
        for (auto* target : { &probe.sceneTarget(), &probe.trailTarget (0), &probe.trailTarget (1) })
        {
            EXPECT_TRUE (holds (*target, 0.0f, 0.0f, 0.0f, 0.0f)) << "a new target starts transparent black";
            fillTarget (*target, 1.0f, 0.5f, 0.25f, 1.0f);
        }

        const auto sceneTexture = probe.sceneTarget().texture;

        // Same size: nothing is recreated, the contents stay.
        renderer->ensureRenderTargets (16, 16);
        EXPECT_EQ (probe.sceneTarget().texture, sceneTexture);

        for (auto* target : { &probe.sceneTarget(), &probe.trailTarget (0), &probe.trailTarget (1) })
            EXPECT_TRUE (holds (*target, 1.0f, 0.5f, 0.25f, 1.0f));

        // Another size: all three are made again at it, transparent black.
        renderer->ensureRenderTargets (17, 9);

        for (auto* target : { &probe.sceneTarget(), &probe.trailTarget (0), &probe.trailTarget (1) })
        {
            EXPECT_EQ (target->width, 17);
            EXPECT_EQ (target->height, 9);
            EXPECT_EQ (textureLevelSize (target->texture, 0), juce::Point<int> (17, 9));
            EXPECT_TRUE (holds (*target, 0.0f, 0.0f, 0.0f, 0.0f));
        }

        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });
}

TEST_F (RenderTargetTest, DeleteRenderTargetFreesEverythingAndZeroesTheFields)
{
    onGL ([&]
    {
        RenderTarget target;
        createRenderTarget (target, 8, 8, true);
        // The names are saved before deletion so the glIs* calls can confirm afterwards that GL no
        // longer knows them.
        const auto framebuffer = target.framebuffer, texture = target.texture, depth = target.depthRenderbuffer;
        glBindFramebuffer (GL_FRAMEBUFFER, 0);

        deleteRenderTarget (target);
        EXPECT_EQ (target.framebuffer, 0u);
        EXPECT_EQ (target.texture, 0u);
        EXPECT_EQ (target.depthRenderbuffer, 0u);
        EXPECT_EQ (target.width, 0);
        EXPECT_EQ (target.height, 0);
        EXPECT_FALSE (glIsFramebuffer (framebuffer));
        EXPECT_FALSE (glIsTexture (texture));
        EXPECT_FALSE (glIsRenderbuffer (depth));

        deleteRenderTarget (target);  // an empty target: nothing to do
    });
}

TEST_F (RenderTargetTest, ClearTrailsClearsOnlyExistingTrails)
{
    onGL ([&]
    {
        renderer->clearTrails();  // no targets yet: nothing happens

        renderer->ensureRenderTargets (12, 10);

        for (auto* target : { &probe.sceneTarget(), &probe.trailTarget (0), &probe.trailTarget (1) })
            fillTarget (*target, 0.25f, 0.5f, 0.75f, 1.0f);

        // The viewport is shrunk to 1 x 1 first. Both trails must still read back fully cleared,
        // and the scene must keep its fill.
        glViewport (0, 0, 1, 1);
        renderer->clearTrails();

        EXPECT_TRUE (holds (probe.trailTarget (0), 0.0f, 0.0f, 0.0f, 0.0f));
        EXPECT_TRUE (holds (probe.trailTarget (1), 0.0f, 0.0f, 0.0f, 0.0f)) << "the whole target, not the old viewport";
        EXPECT_TRUE (holds (probe.sceneTarget(), 0.25f, 0.5f, 0.75f, 1.0f)) << "the scene target is left alone";
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
    });
}

TEST_F (RenderTargetTest, UploadImageKeepsPremultipliedPixelsTopRowFirst)
{
    // A 3 x 2 window into a larger picture, so rows are read with the picture's own stride.
    auto whole = argbImage (8, 4);
    // getClippedImage shares the whole image's pixels, so the rows of this 3 x 2 window lie a full
    // 8-pixel row apart, as the stride assertion below relies on.
    auto picture = whole.getClippedImage ({ 2, 1, 3, 2 });

    {
        // Bytes as JUCE keeps ARGB pixels on this machine: B, G, R, A, colour premultiplied.
        const juce::Image::BitmapData bitmap (picture, juce::Image::BitmapData::writeOnly);
        const juce::uint8 bgra[2][3][4] {
            { { 10, 20, 30, 40 }, { 0, 0, 255, 255 }, { 0, 0, 0, 0 } },
            { { 50, 60, 70, 128 }, { 255, 255, 255, 255 }, { 1, 2, 3, 4 } }
        };

        // Copies 12 bytes into each row; the rest of the wider row stays cleared.
        for (int y = 0; y < 2; ++y)
            std::memcpy (bitmap.getLinePointer (y), bgra[y], sizeof (bgra[y]));
    }

    ASSERT_GT (juce::Image::BitmapData (picture, juce::Image::BitmapData::readOnly).lineStride, 3 * 4);

    onGL ([&]
    {
        renderer->uploadImage (picture);

        const auto texture = probe.imageTexture();
        EXPECT_EQ (textureLevelParameter (texture, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
        EXPECT_EQ (textureLevelSize (texture, 0), juce::Point<int> (3, 2));
        // The chain is 3 x 2, then 1 x 1: two levels.
        EXPECT_EQ (mipLevelCount (texture), 2);
        EXPECT_EQ (textureParameter (texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_EQ (textureParameter (texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ (textureParameter (texture, GL_TEXTURE_WRAP_S), GL_MIRRORED_REPEAT);
        EXPECT_EQ (textureParameter (texture, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);

        // Texture row 0 is the picture's top row; channels come out as R, G, B, A.
        const std::vector<juce::uint8> expected {
            30, 20, 10, 40,   255, 0, 0, 255,     0, 0, 0, 0,
            70, 60, 50, 128,  255, 255, 255, 255, 3, 2, 1, 4
        };
        // B and R swap in each pixel, and colour is not divided by alpha: 50, 60, 70 at alpha 128
        // comes out as 70, 60, 50, 128.
        EXPECT_EQ (readTextureRGBA8 (texture, 0), expected);
        // The aspect is width over height: 3 / 2.
        EXPECT_FLOAT_EQ (probe.imageAspect(), 1.5f);
    });
}

TEST_F (RenderTargetTest, UploadImageAspectOfExtremeShapes)
{
    onGL ([&]
    {
        auto tiny = argbImage (1, 1);
        // 0xff336699 is alpha ff, red 33, green 66, blue 99, read back in R, G, B, A order.
        tiny.setPixelAt (0, 0, juce::Colour (0xff336699));
        renderer->uploadImage (tiny);
        EXPECT_FLOAT_EQ (probe.imageAspect(), 1.0f);
        EXPECT_EQ (readTextureRGBA8 (probe.imageTexture(), 0), (std::vector<juce::uint8> { 0x33, 0x66, 0x99, 0xff }));

        auto wide = argbImage (4096, 1);
        wide.setPixelAt (4095, 0, juce::Colours::white);
        renderer->uploadImage (wide);
        EXPECT_FLOAT_EQ (probe.imageAspect(), 4096.0f);
        EXPECT_EQ (textureLevelSize (probe.imageTexture(), 0), juce::Point<int> (4096, 1));
        // Halving 4096 down to 1 gives 13 levels.
        EXPECT_EQ (mipLevelCount (probe.imageTexture()), 13);

        const auto pixels = readTextureRGBA8 (probe.imageTexture(), 0);
        ASSERT_EQ (pixels.size(), (size_t) 4096 * 4);
        // Only the last pixel was set white, so its alpha is 255 and its neighbour's is 0, which
        // shows the row is not reversed.
        EXPECT_EQ (pixels[4095 * 4 + 3], 255);
        EXPECT_EQ (pixels[4094 * 4 + 3], 0);
    });
}

TEST_F (RenderTargetTest, UploadImageIgnoresPicturesThatAreNotARGB)
{
    onGL ([&]
    {
        auto picture = argbImage (2, 2);
        picture.clear (picture.getBounds(), juce::Colours::red);
        renderer->uploadImage (picture);
        const auto before = readTextureRGBA8 (probe.imageTexture(), 0);

        juce::Image rgb (juce::Image::RGB, 5, 1, true, juce::SoftwareImageType());
        // Neither an RGB picture nor a null image changes the texture, its size or the aspect left
        // by the 2 x 2 red picture.
        renderer->uploadImage (rgb);
        renderer->uploadImage (juce::Image());

        EXPECT_EQ (readTextureRGBA8 (probe.imageTexture(), 0), before);
        EXPECT_FLOAT_EQ (probe.imageAspect(), 1.0f);
        EXPECT_EQ (textureLevelSize (probe.imageTexture(), 0), juce::Point<int> (2, 2));
    });
}

namespace
{
// Stands in for the processor's picture and model: version counters bumped after each change
// is published under the lock, and copies handed out under it.
struct FakeMesh
{
    // Carries only an id, so tests can tell which mesh the upload callback received.
    int id = 0;
};

struct FakeSources
{
    // The image is replaced under the lock and the version is bumped after the lock is released. A
    // reader that sees the new version therefore finds that image, or a later one, under the lock.
    void publishImage (const juce::Image& newImage)
    {
        {
            const juce::ScopedLock sl (lock);
            image = newImage;
        }

        imageVersion.fetch_add (1);
    }

    void publishMesh (std::shared_ptr<FakeMesh> newMesh)
    {
        {
            const juce::ScopedLock sl (lock);
            mesh = std::move (newMesh);
        }

        modelVersion.fetch_add (1);
    }

    // Counts each copy handed out, which lets tests check how many take-overs a sync makes.
    juce::Image getImage()
    {
        const juce::ScopedLock sl (lock);
        ++imageCopies;
        return image;
    }

    std::shared_ptr<FakeMesh> getMesh()
    {
        const juce::ScopedLock sl (lock);
        return mesh;
    }

    // Both versions start at 1, so the first publish makes them 2.
    std::atomic<int> imageVersion { 1 }, modelVersion { 1 };
    juce::CriticalSection lock;
    juce::Image image;
    std::shared_ptr<FakeMesh> mesh;
    int imageCopies = 0;
};

juce::Image solidImage (int w, int h, juce::Colour colour)
{
    auto image = argbImage (w, h);
    image.clear (image.getBounds(), colour);
    return image;
}
} // namespace

TEST_F (RenderTargetTest, SyncSourcesTakesOverOnlyTheNewestOfTwoPictureChanges)
{
    FakeSources sources;
    sources.publishImage (solidImage (2, 1, juce::Colour (0xff102030)));
    std::vector<int> uploadedMeshes;
    const auto uploadMesh = [&uploadedMeshes] (const FakeMesh& mesh) { uploadedMeshes.push_back (mesh.id); };

    onGL ([&]
    {
        // A new context takes over whatever is current.
        probe.sceneAge() = 5.0f;
        // A fresh renderer takes version 2 from the one publish, resets the scene age from 5 to 0,
        // and gets aspect 2 / 1 from the 2 x 1 picture.
        renderer->syncSourcesFrom (sources, uploadMesh);
        EXPECT_EQ (probe.lastImageVersion(), 2);
        EXPECT_EQ (probe.sceneAge(), 0.0f);
        EXPECT_FLOAT_EQ (probe.imageAspect(), 2.0f);
    });

    // Two changes between two frames.
    sources.publishImage (solidImage (3, 1, juce::Colour (0xff405060)));
    sources.publishImage (solidImage (4, 1, juce::Colour (0xff708090)));
    // The copy count is reset so the next check counts only the copies made by the following sync.
    sources.imageCopies = 0;

    onGL ([&]
    {
        probe.sceneAge() = 1.5f;
        renderer->syncSourcesFrom (sources, uploadMesh);
        // Versions 3 and 4 both arrived, yet one getImage call takes over the 4 x 1 picture in
        // 0xff708090, read back as R 0x70, G 0x80, B 0x90.
        EXPECT_EQ (sources.imageCopies, 1) << "one take-over";
        EXPECT_EQ (probe.lastImageVersion(), 4);
        EXPECT_EQ (probe.sceneAge(), 0.0f);
        EXPECT_FLOAT_EQ (probe.imageAspect(), 4.0f);
        EXPECT_EQ (readTextureRGBA8 (probe.imageTexture(), 0),
                   (std::vector<juce::uint8> { 0x70, 0x80, 0x90, 0xff, 0x70, 0x80, 0x90, 0xff,
                                               0x70, 0x80, 0x90, 0xff, 0x70, 0x80, 0x90, 0xff }));

        // Nothing new: no copy, and the scene age runs on.
        probe.sceneAge() = 0.75f;
        renderer->syncSourcesFrom (sources, uploadMesh);
        EXPECT_EQ (sources.imageCopies, 1);
        EXPECT_EQ (probe.sceneAge(), 0.75f);
    });

    EXPECT_TRUE (uploadedMeshes.empty()) << "no mesh published yet";
}

TEST_F (RenderTargetTest, SyncSourcesRestartsTheSceneAgeEvenForAPictureItCannotUpload)
{
    FakeSources sources;
    sources.publishImage (solidImage (2, 2, juce::Colours::white));
    const auto ignoreMesh = [] (const FakeMesh&) {};

    onGL ([&] { renderer->syncSourcesFrom (sources, ignoreMesh); });

    sources.publishImage (juce::Image (juce::Image::RGB, 8, 1, true, juce::SoftwareImageType()));

    onGL ([&]
    {
        probe.sceneAge() = 3.0f;
        // The upload refuses the RGB picture, but its new version still resets the scene age; the
        // 2 x 2 white texture and aspect 1 stay.
        renderer->syncSourcesFrom (sources, ignoreMesh);
        EXPECT_EQ (probe.sceneAge(), 0.0f);
        EXPECT_FLOAT_EQ (probe.imageAspect(), 1.0f) << "the previous picture stays";
        EXPECT_EQ (textureLevelSize (probe.imageTexture(), 0), juce::Point<int> (2, 2));
    });
}

TEST_F (RenderTargetTest, SyncSourcesHandsOverNewMeshesAndSkipsANullOne)
{
    FakeSources sources;
    std::vector<int> uploaded;
    const auto uploadMesh = [&uploaded] (const FakeMesh& mesh) { uploaded.push_back (mesh.id); };

    sources.publishMesh (std::make_shared<FakeMesh> (FakeMesh { 7 }));

    onGL ([&]
    {
        // Version 2 brings mesh 7 to the callback.
        renderer->syncSourcesFrom (sources, uploadMesh);
        EXPECT_EQ (probe.lastModelVersion(), 2);

        // A mesh change leaves the scene age alone.
        probe.sceneAge() = 2.0f;
        // Nothing new here: no upload, and the age set to 2 survives into the next frame's checks.
        renderer->syncSourcesFrom (sources, uploadMesh);
    });

    sources.publishMesh (std::make_shared<FakeMesh> (FakeMesh { 8 }));
    sources.publishMesh (std::make_shared<FakeMesh> (FakeMesh { 9 }));

    onGL ([&]
    {
        // Meshes 8 and 9 arrived together; only 9, the current one, reaches the callback, and the
        // version becomes 4 without touching the scene age.
        renderer->syncSourcesFrom (sources, uploadMesh);
        EXPECT_EQ (probe.sceneAge(), 2.0f);
        EXPECT_EQ (probe.lastModelVersion(), 4);
    });

    sources.publishMesh (nullptr);

    onGL ([&]
    {
        // A null mesh advances the version to 5 but is not passed to the callback, so the final
        // list is 7 then 9.
        renderer->syncSourcesFrom (sources, uploadMesh);
        EXPECT_EQ (probe.lastModelVersion(), 5) << "the version is taken over even without a mesh";
    });

    EXPECT_EQ (uploaded, (std::vector<int> { 7, 9 }));
}

TEST_F (RenderTargetTest, SyncSourcesTakesOverTheProcessorsPictureAndModel)
{
    std::vector<juce::String> uploaded;
    const auto uploadMesh = [&uploaded] (const MeshData& mesh) { uploaded.push_back (mesh.name); };

    // A fresh processor: the placeholder picture and the built-in knot, both at version 1.
    onGL ([&]
    {
        // A fresh processor's placeholder is 1024 x 640, so the aspect is 1.6.
        renderer->syncSourcesFrom (processor, uploadMesh);
        EXPECT_EQ (probe.lastImageVersion(), 1);
        EXPECT_EQ (probe.lastModelVersion(), 1);
        EXPECT_FLOAT_EQ (probe.imageAspect(), 1024.0f / 640.0f);
        EXPECT_EQ (textureLevelSize (probe.imageTexture(), 0), juce::Point<int> (1024, 640));
    });

    // Back to the knot and the placeholder from those very sources publishes nothing, so
    // nothing is taken over again.
    processor.clearModel();
    processor.usePlaceholderImage();

    onGL ([&]
    {
        probe.sceneAge() = 0.5f;
        renderer->syncSourcesFrom (processor, uploadMesh);
        EXPECT_EQ (probe.lastImageVersion(), 1);
        EXPECT_EQ (probe.lastModelVersion(), 1);
        EXPECT_EQ (probe.sceneAge(), 0.5f);
    });

    EXPECT_EQ (uploaded, (std::vector<juce::String> { "Built-in knot" }));

    // A picture file the processor loads is taken over on the next frame, top row first.
    juce::TemporaryFile pngFile (".png");
    {
        juce::Image picture (juce::Image::ARGB, 3, 2, true, juce::SoftwareImageType());
        picture.setPixelAt (0, 0, juce::Colour (0xff204060));
        juce::FileOutputStream out (pngFile.getFile());
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    // Loading the written PNG publishes version 2 of the picture, which the next sync takes over
    // and uploads at 3 x 2.
    processor.loadImage (pngFile.getFile());

    onGL ([&]
    {
        renderer->syncSourcesFrom (processor, uploadMesh);
        EXPECT_EQ (probe.lastImageVersion(), 2);
        EXPECT_EQ (probe.sceneAge(), 0.0f);
        EXPECT_FLOAT_EQ (probe.imageAspect(), 1.5f);
        EXPECT_EQ (textureLevelSize (probe.imageTexture(), 0), juce::Point<int> (3, 2));

        const auto pixels = readTextureRGBA8 (probe.imageTexture(), 0);
        ASSERT_EQ (pixels.size(), (size_t) 3 * 2 * 4);
        EXPECT_EQ (std::vector<juce::uint8> (pixels.begin(), pixels.begin() + 4),
                   (std::vector<juce::uint8> { 0x20, 0x40, 0x60, 0xff }));
        // Index 3 x 4 + 3 is the alpha of the first pixel of the second row, which was never set.
        EXPECT_EQ (pixels[3 * 4 + 3], 0) << "the picture's bottom row is transparent";
    });

    // The model was never changed, so the knot is still the only mesh handed over.
    EXPECT_EQ (uploaded, (std::vector<juce::String> { "Built-in knot" }));
}
