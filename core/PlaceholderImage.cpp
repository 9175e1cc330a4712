/*
 * Paints a fixed placeholder picture pixel by pixel into a software ARGB image: a colour gradient
 * over normalised coordinates, soft-edged ringed discs blended in from the discs table, and bright
 * diagonal stripes, each channel clamped before it is stored.
 */
#include "core/PlaceholderImage.h"

#include <cmath>

namespace
{
struct Disc
{
    float cx, cy, radius, r, g, b;
};

// Centre and radius in normalised picture coordinates, then an RGB colour; later discs are blended
// over earlier ones where they overlap.
constexpr Disc discs[] = {
    { 0.30f, 0.42f, 0.30f, 1.00f, 0.42f, 0.25f },
    { 0.66f, 0.36f, 0.26f, 0.20f, 0.62f, 1.00f },
    { 0.52f, 0.70f, 0.24f, 1.00f, 0.82f, 0.25f },
    { 0.82f, 0.74f, 0.16f, 0.85f, 0.25f, 0.75f },
    { 0.14f, 0.80f, 0.14f, 0.25f, 0.90f, 0.60f },
};
} // namespace

juce::Image makePlaceholderImage()
{
    constexpr int width = 1024, height = 640;
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        const float v = (float) y / (float) height;

        for (int x = 0; x < width; ++x)
        {
            const float u = (float) x / (float) width;

            float r = 0.06f + 0.1f * u;
            float g = 0.05f + 0.06f * v;
            float b = 0.12f + 0.14f * v * (1.0f - u);

            for (const auto& disc : discs)
            {
                // 1.6 = 1024 / 640 keeps the discs round on the wide picture.
                const float dx = 1.6f * (u - disc.cx);
                const float dy = v - disc.cy;
                const float d = std::sqrt (dx * dx + dy * dy);
                // Soft edge about 0.004 wide inside the radius: at d = radius - 0.002, m is 0.5;
                // outside the disc m is 0 and the pixel stays as it was.
                const float m = juce::jlimit (0.0f, 1.0f, (disc.radius - d) / 0.004f);
                // The sine draws the rings; the second factor darkens toward the rim, from 1.0 at
                // the centre to 0.55 at the edge.
                const float w = (0.82f + 0.18f * std::sin (90.0f * d)) * (0.55f + 0.45f * (1.0f - d / disc.radius));

                r += (w * disc.r - r) * m * 0.85f;
                g += (w * disc.g - g) * m * 0.85f;
                b += (w * disc.b - b) * m * 0.85f;
            }

            // Brightens the first 6% of each period of 14u + 6v, which draws the diagonal stripes;
            // u and v are never negative, so fmod stays in 0 to 1.
            if (std::fmod (14.0f * u + 6.0f * v, 1.0f) < 0.06f)
            {
                r += 0.1f;
                g += 0.1f;
                b += 0.1f;
            }

            pixels.setPixelColour (x, y, juce::Colour::fromFloatRGBA (juce::jlimit (0.0f, 1.0f, r),
                                                                     juce::jlimit (0.0f, 1.0f, g),
                                                                     juce::jlimit (0.0f, 1.0f, b),
                                                                     1.0f));
        }
    }

    return image;
}
