/*
 * Holds the choice lists that the parameters and the editor share, and builds the automatable
 * parameter layout from them. createParameterLayout adds choice and float parameters through small
 * helpers in a fixed order, which is the order hosts list them, and every ID goes through
 * makeParameterID. The ten effects each get an amount and a rate parameter whose IDs come from
 * fxParamIds by index, so fxNames, fxParamIds and fxRateDefaults line up position by position.
 * fxRateBeats turns a stored rate index into a cycle length in beats.
 */
#include "core/Parameters.h"

// The scene parameter's default index of 1 makes "Model 3D" the starting scene.
const juce::StringArray sceneNames { "Image", "Model 3D", "Neon Tunnel", "Ink Flow",
                                     "Kaleido Bloom", "Liquid Metal", "Fractal Dive", "Spectrum" };

const juce::StringArray imageModeNames { "Liquid", "Ripple", "Swirl", "Kaleido", "Tunnel", "Flyover",
                                         "Relief", "Glitch", "Mosaic", "Echo", "Wave", "Prism" };

const juce::StringArray modelModeNames { "Chrome", "Shatter", "Dust", "Hologram", "Wire", "Iridescent" };

const juce::StringArray imageFitNames { "Fill", "Fit" };

// Parallel to fxParamIds: entry i names the effect whose parameters are fxParamIds[i] and
// fxParamIds[i] + "Rate".
const juce::StringArray fxNames { "Strobe", "Pulse", "Color Shift", "Zoom Punch", "Shake",
                                  "Swing", "RGB Split", "Glitch", "Glow Pump", "Pixelate" };

const juce::StringArray fxParamIds { "fxStrobe", "fxPulse", "fxColor", "fxZoom", "fxShake",
                                     "fxSwing", "fxSplit", "fxGlitch", "fxGlow", "fxPixel" };

// Entry i matches rateBeats[i]; counting four beats a bar, "8 bars" is 32 beats and "1/4" is one
// beat.
const juce::StringArray fxRateNames { "8 bars", "4 bars", "2 bars", "1 bar", "1/2",
                                      "1/4", "1/8", "1/16", "1/32" };

const juce::StringArray fxSyncNames { "Host tempo", "Free" };

const juce::StringArray fxColorModeNames { "Cycle", "Step" };

const juce::StringArray recordPresetNames { "1080p 30", "1080p 60", "720p 30",
                                            "720p 60", "Vertical 30", "Square 30" };

namespace
{
// One default rate index per effect, in fxNames order; Strobe's 6 picks "1/8" and Color Shift's 1
// picks "4 bars".
constexpr int fxRateDefaults[] = { 6, 5, 1, 5, 5, 3, 5, 6, 5, 5 };

constexpr double rateBeats[] = { 32.0, 16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 0.125 };

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

void addChoice (Layout& layout, const juce::String& id, const juce::String& name,
                const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (makeParameterID (id), name, choices, defaultIndex));
}

void addFloat (Layout& layout, const juce::String& id, const juce::String& name,
               float start, float end, float interval, float defaultValue)
{
    juce::NormalisableRange<float> range (start, end, interval);
    layout.add (std::make_unique<juce::AudioParameterFloat> (makeParameterID (id), name, range, defaultValue));
}

// A range whose value 1.0 sits at the middle of the control's travel.
void addCentredFloat (Layout& layout, const juce::String& id, const juce::String& name,
                      float start, float end, float interval, float defaultValue)
{
    juce::NormalisableRange<float> range (start, end, interval);
    // Moves the middle of the normalised range onto 1.0, so sensitivity (0.1 to 4) and zoom (0.25
    // to 4) spend half their travel below 1.0 and half above it.
    range.setSkewForCentre (1.0f);
    layout.add (std::make_unique<juce::AudioParameterFloat> (makeParameterID (id), name, range, defaultValue));
}
} // namespace

juce::ParameterID makeParameterID (const juce::String& id)
{
    return juce::ParameterID { id, 1 };
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;

    addChoice (layout, "scene", "Scene", sceneNames, 1);
    addChoice (layout, "imageMode", "Image Mode", imageModeNames, 0);
    addChoice (layout, "modelMode", "Model Mode", modelModeNames, 0);
    addChoice (layout, "imageFit", "Image Fit", imageFitNames, 0);

    addCentredFloat (layout, "sensitivity", "Sensitivity", 0.1f, 4.0f, 0.001f, 1.0f);
    addFloat (layout, "smoothing", "Smoothing", 0.0f, 1.0f, 0.001f, 0.35f);
    addFloat (layout, "amount", "Intensity", 0.0f, 1.0f, 0.001f, 0.6f);
    addFloat (layout, "speed", "Speed", 0.0f, 3.0f, 0.001f, 1.0f);
    addCentredFloat (layout, "zoom", "Zoom", 0.25f, 4.0f, 0.001f, 1.0f);
    addFloat (layout, "trails", "Trails", 0.0f, 0.98f, 0.001f, 0.0f);
    addFloat (layout, "glow", "Glow", 0.0f, 1.0f, 0.001f, 0.35f);
    addFloat (layout, "hue", "Hue", -180.0f, 180.0f, 0.1f, 0.0f);
    addFloat (layout, "saturation", "Saturation", 0.0f, 2.0f, 0.001f, 1.0f);
    addFloat (layout, "brightness", "Brightness", 0.0f, 2.0f, 0.001f, 1.0f);
    addFloat (layout, "turn", "Turn", -180.0f, 180.0f, 0.1f, 0.0f);
    addFloat (layout, "tilt", "Tilt", -180.0f, 180.0f, 0.1f, 0.0f);
    addFloat (layout, "spin", "Spin", -1.0f, 1.0f, 0.001f, 0.0f);

    addChoice (layout, "fxSync", "FX Sync", fxSyncNames, 0);
    addFloat (layout, "fxBpm", "FX Free BPM", 40.0f, 240.0f, 0.1f, 120.0f);

    // Each effect adds its amount (0 to 1, default 0, so every effect starts off) and then its
    // rate choice, for example "fxStrobe" named "FX Strobe" followed by "fxStrobeRate" named "FX
    // Strobe Rate".
    for (int i = 0; i < fxParamIds.size(); ++i)
    {
        const auto name = "FX " + fxNames[i];
        addFloat (layout, fxParamIds[i], name, 0.0f, 1.0f, 0.001f, 0.0f);
        addChoice (layout, fxParamIds[i] + "Rate", name + " Rate", fxRateNames, fxRateDefaults[i]);
    }

    addChoice (layout, "fxColorMode", "FX Color Mode", fxColorModeNames, 0);

    return layout;
}

double fxRateBeats (int rateIndex)
{
    // Out-of-range indices are clamped rather than rejected: 12 gives index 8 (0.125 beats) and -1
    // gives index 0 (32 beats).
    return rateBeats[juce::jlimit (0, (int) std::size (rateBeats) - 1, rateIndex)];
}
