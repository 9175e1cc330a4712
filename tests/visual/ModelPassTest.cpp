#include "GLTestHarness.h"

#include "models/BuiltInKnot.h"
#include "models/MeshData.h"

#include <cmath>
#include <functional>

using namespace juce::gl;

// The model pass on Mesa: the built-in knot and small meshes of our own, drawn into the
// renderer's scene target as the frame draws scene "Model 3D" (without the backdrop) and read
// back.
namespace
{
constexpr int width = 96, height = 64;
constexpr int numModelModes = 6;
constexpr int chrome = 0, shatter = 1, dust = 2, hologram = 3, wire = 4, iridescent = 5;

using Pixels = std::vector<float>;

struct Vec3 { float x, y, z; };

FrameParams typicalLook (int mode)
{
    FrameParams f;
    f.mode = mode;
    f.scene = 1;
    f.amount = 0.7f;
    f.zoom = 1.0f;
    f.level = f.bass = f.mid = f.high = 0.5f;
    f.beat = f.beatSlow = 0.5f;
    f.bassAcc = 3.1f;
    f.midAcc = 2.3f;
    f.highAcc = 1.7f;
    f.beatCount = 5.0f;
    return f;
}

float at (const Pixels& p, int x, int y, int c) { return p[(size_t) ((y * width + x) * 4 + c)]; }

// Largest difference of any channel, alpha included, between two pictures of the same size.
float maxDifferenceOfAnyChannel (const Pixels& a, const Pixels& b)
{
    float d = 0.0f;

    for (size_t i = 0; i < a.size(); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));

    return d;
}

// Pixels the model covers: alpha 1 for the solid modes, any light for the others.
bool covered (const Pixels& p, int x, int y, bool solid)
{
    return solid ? at (p, x, y, 3) > 0.5f
                 : at (p, x, y, 0) + at (p, x, y, 1) + at (p, x, y, 2) > 0.0f;
}

struct Coverage
{
    int count = 0;
    float cx = 0.0f, cy = 0.0f;  // centroid, pixel units from the bottom left
    float meanRadius = 0.0f;     // mean distance from the target's centre
    float maxRadius = 0.0f;
};

Coverage coverageOf (const Pixels& p, bool solid)
{
    Coverage c;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (covered (p, x, y, solid))
            {
                ++c.count;
                c.cx += (float) x + 0.5f;
                c.cy += (float) y + 0.5f;
                const auto r = std::hypot ((float) x + 0.5f - 0.5f * width, (float) y + 0.5f - 0.5f * height);
                c.meanRadius += r;
                c.maxRadius = std::max (c.maxRadius, r);
            }

    if (c.count > 0)
    {
        c.cx /= (float) c.count;
        c.cy /= (float) c.count;
        c.meanRadius /= (float) c.count;
    }

    return c;
}

// Where a model-space point lands in the target, worked out by hand from the camera the pass
// describes: scaled by 0.85 zoom, turned about y, then tilted about x, seen from (0, 0, 3.4)
// through a 35 degree vertical field of view.
juce::Point<float> projectByHand (Vec3 p, float turnRadians, float tiltRadians)
{
    p = { 0.85f * p.x, 0.85f * p.y, 0.85f * p.z };
    const auto ct = std::cos (turnRadians), st = std::sin (turnRadians);
    const Vec3 turned { ct * p.x + st * p.z, p.y, -st * p.x + ct * p.z };
    const auto cb = std::cos (tiltRadians), sb = std::sin (tiltRadians);
    const Vec3 tilted { turned.x, cb * turned.y - sb * turned.z, sb * turned.y + cb * turned.z };

    const auto f = 1.0f / std::tan (0.305432618f);
    const auto depth = 3.4f - tilted.z;
    const auto ndcX = f / ((float) width / (float) height) * tilted.x / depth;
    const auto ndcY = f * tilted.y / depth;
    return { (ndcX + 1.0f) * 0.5f * (float) width, (ndcY + 1.0f) * 0.5f * (float) height };
}

void addBox (RawMesh& raw, Vec3 c, float half)
{
    const auto corner = [&] (int i)
    {
        return Float3 { c.x + ((i & 1) ? half : -half), c.y + ((i & 2) ? half : -half), c.z + ((i & 4) ? half : -half) };
    };
    const int faces[6][4] { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } };

    for (const auto& q : faces)
    {
        raw.addTriangle (corner (q[0]), corner (q[1]), corner (q[2]));
        raw.addTriangle (corner (q[0]), corner (q[2]), corner (q[3]));
    }
}

// A square facing the camera at depth z, with one normal for all its corners.
void addPlate (RawMesh& raw, float half, float z, Float3 normal)
{
    const Float3 a { -half, -half, z }, b { half, -half, z }, c { half, half, z }, d { -half, half, z };
    raw.addTriangle (a, b, c, normal, normal, normal);
    raw.addTriangle (a, c, d, normal, normal, normal);
}

class ModelPassTest : public RendererTest
{
protected:
    void upload (const MeshData& mesh)
    {
        onGL ([&] { renderer->uploadMesh (mesh); });
    }

    // The model pass into the cleared scene target, as the frame runs it.
    Pixels draw (FrameParams look, float* centreDepth = nullptr, float spectrumScale = 1.0f)
    {
        Pixels pixels;

        onGL ([&]
        {
            renderer->ensureRenderTargets (width, height);

            std::vector<float> audio (1024);

            for (size_t i = 0; i < 512; ++i)
            {
                audio[i] = spectrumScale * (0.45f + 0.35f * std::sin ((float) i * 0.05f));
                audio[512 + i] = 0.6f * std::sin ((float) i * 0.07f);
            }

            glActiveTexture (GL_TEXTURE0);
            glBindTexture (GL_TEXTURE_2D, probe.audioTexture());
            glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
            glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, 512, 2, GL_RED, GL_FLOAT, audio.data());

            probe.animationTime() = 7.3f;
            look.width = width;
            look.height = height;

            glBindFramebuffer (GL_FRAMEBUFFER, probe.sceneTarget().framebuffer);
            glViewport (0, 0, width, height);
            glDepthMask (GL_TRUE);
            glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
            glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glDisable (GL_BLEND);
            glDisable (GL_DEPTH_TEST);

            renderer->drawModel (look);

            EXPECT_FALSE (glIsEnabled (GL_BLEND)) << "blending left on";
            EXPECT_FALSE (glIsEnabled (GL_DEPTH_TEST)) << "depth test left on";

            if (centreDepth != nullptr)
                glReadPixels (width / 2, height / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, centreDepth);

            glUseProgram (0);
            glBindVertexArray (0);
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
            pixels = readTextureFloat (probe.sceneTarget().texture, 0);
        });

        return pixels;
    }
};
} // namespace

TEST_F (ModelPassTest, NothingIsDrawnBeforeAMeshIsUploaded)
{
    for (int mode = 0; mode < numModelModes; ++mode)
    {
        const auto pixels = draw (typicalLook (mode));
        EXPECT_TRUE (std::all_of (pixels.begin(), pixels.end(), [] (float v) { return v == 0.0f; })) << "mode " << mode;
    }
}

// The six modes with the knot: each draws a finite picture, the same twice, at the centre and
// inside the view, unlike every other mode, with the alpha the mode leaves.
TEST_F (ModelPassTest, KnotIsDrawnAtTheCentreInEveryModeAndTheModesDiffer)
{
    const auto knot = makeBuiltInKnot();
    upload (*knot);

    onGL ([&]
    {
        EXPECT_EQ (probe.meshVertexCount(), knot->triangleCount * 3);
        EXPECT_EQ (probe.pointCount(), MeshData::pointCount);
    });

    std::vector<Pixels> modes;

    for (int mode = 0; mode < numModelModes; ++mode)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        const auto pixels = draw (typicalLook (mode));
        EXPECT_TRUE (allFinite (pixels));
        EXPECT_EQ (draw (typicalLook (mode)), pixels);

        const bool solid = mode == chrome || mode == shatter || mode == iridescent;
        EXPECT_GT (coverageOf (pixels, solid).count, width * height / 10);

        // At amount 0 (no breathing, no shatter, no blown dust) the knot sits at the centre,
        // wholly inside the view.
        auto still = typicalLook (mode);
        still.amount = 0.0f;
        const auto stillPixels = draw (still);
        const auto c = coverageOf (stillPixels, solid);
        EXPECT_NEAR (c.cx, 0.5f * width, 3.0f);
        EXPECT_NEAR (c.cy, 0.5f * height, 3.0f);

        for (int x = 0; x < width; ++x)
        {
            EXPECT_FALSE (covered (stillPixels, x, 0, solid) || covered (stillPixels, x, height - 1, solid)) << "column " << x;
        }

        for (int y = 0; y < height; ++y)
        {
            EXPECT_FALSE (covered (stillPixels, 0, y, solid) || covered (stillPixels, width - 1, y, solid)) << "row " << y;
        }

        // Solid surfaces leave alpha 1; light ("Dust", "Hologram", "Wire") leaves the target's 0.
        float maxAlpha = 0.0f;

        for (size_t i = 3; i < pixels.size(); i += 4)
            maxAlpha = std::max (maxAlpha, pixels[i]);

        EXPECT_EQ (maxAlpha, solid ? 1.0f : 0.0f);
        modes.push_back (pixels);
    }

    for (int a = 0; a < numModelModes; ++a)
        for (int b = a + 1; b < numModelModes; ++b)
            EXPECT_GT (maxDifferenceOfAnyChannel (modes[(size_t) a], modes[(size_t) b]), 0.02f) << "modes " << a << " and " << b;

    // Light adds to what the target holds: "Dust" and "Hologram" over an opaque grey.
    for (int mode : { dust, hologram })
    {
        Pixels over;

        onGL ([&]
        {
            glBindFramebuffer (GL_FRAMEBUFFER, probe.sceneTarget().framebuffer);
            glViewport (0, 0, width, height);
            glClearColor (0.25f, 0.25f, 0.25f, 1.0f);
            glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            auto look = typicalLook (mode);
            look.width = width;
            look.height = height;
            renderer->drawModel (look);
            glUseProgram (0);
            glBindVertexArray (0);
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
            over = readTextureFloat (probe.sceneTarget().texture, 0);
        });

        // Alpha stays the target's; colour is what was there plus the light (up to the half
        // floats' rounding, which adds up over many points).
        const auto& alone = modes[(size_t) mode];
        double added = 0.0;

        for (size_t i = 0; i < over.size(); ++i)
        {
            if (i % 4 == 3)
            {
                ASSERT_EQ (over[i], 1.0f) << "mode " << mode;
            }
            else
            {
                ASSERT_GE (over[i], 0.249f) << "mode " << mode;
                added += over[i] - alone[i];
            }
        }

        EXPECT_NEAR (added / (double) (over.size() / 4 * 3), 0.25, 0.005) << "mode " << mode;
    }
}

// Each mode against each audio input that its shaders read: the input at rest and at full
// strength (a spectrum with energy against silence) give different pictures.
TEST_F (ModelPassTest, EveryModeReactsToTheAudioItReads)
{
    upload (*makeBuiltInKnot());

    using Set = std::function<void (FrameParams&, float)>;
    const Set bass = [] (FrameParams& f, float v) { f.bass = v; };
    const Set beat = [] (FrameParams& f, float v) { f.beat = v; };
    const Set beatSlow = [] (FrameParams& f, float v) { f.beatSlow = v; };
    const Set high = [] (FrameParams& f, float v) { f.high = v; };
    const Set level = [] (FrameParams& f, float v) { f.level = v; };

    struct Case
    {
        int mode;
        const char* input;
        Set set;  // null: the spectrum
    };

    const std::vector<Case> cases {
        { chrome, "bass", bass }, { chrome, "beat", beat }, { chrome, "level", level }, { chrome, "spectrum", nullptr },
        { shatter, "bass", bass }, { shatter, "slow beat", beatSlow }, { shatter, "spectrum", nullptr },
        // (The highs swell the points, but at this size every point stays at its 1 pixel floor.)
        { dust, "bass", bass }, { dust, "beat", beat }, { dust, "level", level },
        { hologram, "bass", bass }, { hologram, "beat", beat }, { hologram, "high", high }, { hologram, "level", level },
        { wire, "bass", bass }, { wire, "beat", beat }, { wire, "spectrum", nullptr },
        { iridescent, "bass", bass }, { iridescent, "level", level }, { iridescent, "spectrum", nullptr },
    };

    for (const auto& c : cases)
    {
        auto quiet = typicalLook (c.mode), loud = typicalLook (c.mode);
        float quietSpectrum = 1.0f;

        if (c.set != nullptr)
        {
            c.set (quiet, 0.0f);
            c.set (loud, 1.0f);
        }
        else
        {
            quietSpectrum = 0.0f;
        }

        EXPECT_GT (maxDifferenceOfAnyChannel (draw (quiet, nullptr, quietSpectrum), draw (loud)), 0.01f)
            << "mode " << c.mode << " does not react to " << c.input;
    }
}

// A small box off the centre of an asymmetric mesh lands where the pass's rotations put it:
// turned about the vertical axis first, then tilted, with the spin added to the turn.
TEST_F (ModelPassTest, TurnTiltAndSpinPutAMarkedCornerWhereTheRotationsSay)
{
    RawMesh raw;
    addBox (raw, { 1.0f, 0.6f, 0.8f }, 0.15f);
    addBox (raw, { -1.0f, -0.6f, -0.8f }, 0.004f);  // only widens the bounds, too small to show
    const auto mesh = finishMesh (raw, "marked");
    ASSERT_TRUE (mesh->error.isEmpty());
    upload (*mesh);

    // The big box's centre in the finished mesh's space: the mean of its triangle centres.
    Vec3 marker { 0, 0, 0 };
    int markerVertices = 0;

    for (size_t v = 0; v < mesh->vertices.size(); v += MeshData::floatsPerVertex)
        if (mesh->vertices[v + 6] > 0.0f)
        {
            marker = { marker.x + mesh->vertices[v + 6], marker.y + mesh->vertices[v + 7], marker.z + mesh->vertices[v + 8] };
            ++markerVertices;
        }

    ASSERT_EQ (markerVertices, 36);
    marker = { marker.x / 36.0f, marker.y / 36.0f, marker.z / 36.0f };

    struct Case { float turn, tilt, spin; };
    constexpr float degrees = 0.017453292f;

    for (const auto& c : { Case { 0, 0, 0 }, Case { 40, 0, 0 }, Case { 0, 35, 0 }, Case { -60, 25, 0 },
                           Case { 60, 50, 0 }, Case { 30, -20, 0.3f }, Case { 0, 0, -1.0f } })
    {
        SCOPED_TRACE ("turn " + std::to_string (c.turn) + ", tilt " + std::to_string (c.tilt) + ", spin " + std::to_string (c.spin));
        onGL ([&] { probe.spinAngle() = c.spin; });
        auto look = typicalLook (chrome);
        look.turn = c.turn;
        look.tilt = c.tilt;

        const auto expected = projectByHand (marker, c.turn * degrees + c.spin, c.tilt * degrees);
        const auto drawn = coverageOf (draw (look), true);
        ASSERT_GT (drawn.count, 20);
        EXPECT_NEAR (drawn.cx, expected.x, 1.0f);
        EXPECT_NEAR (drawn.cy, expected.y, 1.0f);
    }

    // The order matters in the case above with both angles: tilting first would land elsewhere.
    const auto tiltFirst = [&]
    {
        const auto cb = std::cos (50 * degrees), sb = std::sin (50 * degrees);
        const Vec3 tilted { marker.x, cb * marker.y - sb * marker.z, sb * marker.y + cb * marker.z };
        const auto ct = std::cos (60 * degrees), st = std::sin (60 * degrees);
        return projectByHand ({ ct * tilted.x + st * tilted.z, tilted.y, -st * tilted.x + ct * tilted.z }, 0, 0);
    }();
    EXPECT_GT (tiltFirst.getDistanceFrom (projectByHand (marker, 60 * degrees, 50 * degrees)), 4.0f);
}

// Two plates, one behind the other, give the same picture in either order of drawing: the
// depth test hides the back one, and the depth left at the centre is the front plate's.
TEST_F (ModelPassTest, DepthTestHidesTheBack)
{
    const auto makeMesh = [] (bool frontFirst)
    {
        RawMesh raw;
        const Float3 frontNormal { 0.3f, 0.4f, 0.866f }, backNormal { -0.5f, -0.3f, 0.812f };

        if (frontFirst)
        {
            addPlate (raw, 0.3f, 0.5f, frontNormal);
            addPlate (raw, 0.6f, -0.5f, backNormal);
        }
        else
        {
            addPlate (raw, 0.6f, -0.5f, backNormal);
            addPlate (raw, 0.3f, 0.5f, frontNormal);
        }

        return finishMesh (raw, "plates");
    };

    const auto frontFirst = makeMesh (true), backFirst = makeMesh (false);
    ASSERT_TRUE (frontFirst->error.isEmpty());

    // The front plate's depth at the centre, worked out from the finished mesh.
    float frontZ = -10.0f;

    for (size_t v = 0; v < frontFirst->vertices.size(); v += MeshData::floatsPerVertex)
        frontZ = std::max (frontZ, frontFirst->vertices[v + 2]);

    const auto eyeZ = 0.85f * frontZ - 3.4f;
    const auto ndcZ = (-1.0040080f * eyeZ - 0.2004008f) / -eyeZ;
    const auto expectedDepth = 0.5f * ndcZ + 0.5f;

    for (int mode : { chrome, shatter, wire, iridescent })
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        auto look = typicalLook (mode);
        look.amount = 0.0f;  // "Shatter" at amount 0 keeps every chunk in place

        float depthA = 0.0f, depthB = 0.0f;
        upload (*frontFirst);
        const auto a = draw (look, &depthA);
        upload (*backFirst);
        const auto b = draw (look, &depthB);

        for (int y = height / 2 - 3; y <= height / 2 + 3; ++y)
            for (int x = width / 2 - 3; x <= width / 2 + 3; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_NEAR (at (a, x, y, ch), at (b, x, y, ch), 1.0e-3f) << x << ", " << y;

        EXPECT_NEAR (depthA, expectedDepth, 1.0e-4f);
        EXPECT_NEAR (depthB, expectedDepth, 1.0e-4f);
    }
}

// "Shatter" flies the chunks outward as the amount (with the slow beat and the bass) grows.
TEST_F (ModelPassTest, ShatterMovesTrianglesOutwardWithAmount)
{
    upload (*makeBuiltInKnot());
    auto look = typicalLook (shatter);
    look.beatSlow = 1.0f;
    look.bass = 1.0f;

    look.amount = 0.0f;
    const auto still = coverageOf (draw (look), true);
    look.amount = 0.5f;
    const auto half = coverageOf (draw (look), true);
    look.amount = 1.0f;
    const auto full = coverageOf (draw (look), true);

    EXPECT_GT (half.meanRadius, still.meanRadius + 1.0f);
    EXPECT_GT (full.meanRadius, half.meanRadius + 1.0f);
    EXPECT_GT (full.maxRadius, still.maxRadius + 2.0f);
}

// "Dust" draws the mesh's surface points, not its triangles: points moved away from the
// surface light up where they are.
TEST_F (ModelPassTest, DustDrawsTheSurfacePoints)
{
    auto moved = std::make_shared<MeshData> (*makeBuiltInKnot());
    juce::Random random (7);

    for (size_t i = 0; i < moved->points.size(); i += MeshData::floatsPerPoint)
    {
        moved->points[i] = 0.8f + 0.15f * random.nextFloat();
        moved->points[i + 1] = 0.5f + 0.15f * random.nextFloat();
        moved->points[i + 2] = 0.0f;
    }

    upload (*moved);
    auto look = typicalLook (dust);
    look.amount = 0.0f;  // the points sit exactly on their positions
    const auto lit = coverageOf (draw (look), false);
    const auto expected = projectByHand ({ 0.875f, 0.575f, 0.0f }, 0.0f, 0.0f);

    ASSERT_GT (lit.count, 9);
    EXPECT_NEAR (lit.cx, expected.x, 2.0f);
    EXPECT_NEAR (lit.cy, expected.y, 2.0f);
    EXPECT_LT (lit.count, 60) << "only the points' patch lights up";

    // The triangles are still there for the other modes.
    EXPECT_GT (coverageOf (draw (typicalLook (chrome)), true).count, width * height / 10);
}

// The processor's mesh reaches the buffers on the first take-over and again only after its
// version changes.
TEST_F (ModelPassTest, MeshIsUploadedOncePerVersionChange)
{
    const auto mesh = processor.getMesh();
    ASSERT_NE (mesh, nullptr);

    onGL ([&]
    {
        renderer->syncSources();
        EXPECT_EQ (probe.meshVertexCount(), mesh->triangleCount * 3);
        EXPECT_EQ (probe.pointCount(), (int) (mesh->points.size() / MeshData::floatsPerPoint));

        probe.meshVertexCount() = 3;  // as if a one-triangle mesh were in the buffers
        renderer->syncSources();
        EXPECT_EQ (probe.meshVertexCount(), 3) << "uploaded again without a change";
    });

    processor.modelVersion.fetch_add (1);
    onGL ([&]
    {
        renderer->syncSources();
        EXPECT_EQ (probe.meshVertexCount(), mesh->triangleCount * 3);
    });
}
