/*
 * Checks the processor's parameter layout against a hand-written table of ids, names, ranges and
 * defaults, then spot-checks the skewed ranges, clamping and snapping, the effect rate rows, the
 * order of the choice lists and the beat lengths from fxRateBeats. Each test builds a fresh
 * DriftglowProcessor and reads values back through the JUCE parameter classes. The table is
 * indexed by parameter position, so its row order must match the order in which the layout adds
 * parameters.
 */
#include "core/DriftglowProcessor.h"
#include "core/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One expected row. For a choice row only defaultValue is read, as the default index; the range
// end is checked against the list size instead of the end column.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const juce::StringArray* choices; // null for a float parameter
    float start, end, interval, skew, defaultValue;
};

// A null choices pointer is what makes the test treat a row as a float parameter.
const juce::StringArray* const noChoices = nullptr;

// The published parameter table, written out independently of the code that builds it.
const ExpectedParameter expectedParameters[] = {
    { "scene", "Scene", &sceneNames, 0, 7, 1, 1, 1 },
    { "imageMode", "Image Mode", &imageModeNames, 0, 11, 1, 1, 0 },
    { "modelMode", "Model Mode", &modelModeNames, 0, 5, 1, 1, 0 },
    { "imageFit", "Image Fit", &imageFitNames, 0, 1, 1, 1, 0 },
    { "sensitivity", "Sensitivity", noChoices, 0.1f, 4.0f, 0.001f, 0.472707f, 1.0f },
    { "smoothing", "Smoothing", noChoices, 0.0f, 1.0f, 0.001f, 1, 0.35f },
    { "amount", "Intensity", noChoices, 0.0f, 1.0f, 0.001f, 1, 0.6f },
    { "speed", "Speed", noChoices, 0.0f, 3.0f, 0.001f, 1, 1.0f },
    { "zoom", "Zoom", noChoices, 0.25f, 4.0f, 0.001f, 0.430677f, 1.0f },
    { "trails", "Trails", noChoices, 0.0f, 0.98f, 0.001f, 1, 0.0f },
    { "glow", "Glow", noChoices, 0.0f, 1.0f, 0.001f, 1, 0.35f },
    { "hue", "Hue", noChoices, -180.0f, 180.0f, 0.1f, 1, 0.0f },
    { "saturation", "Saturation", noChoices, 0.0f, 2.0f, 0.001f, 1, 1.0f },
    { "brightness", "Brightness", noChoices, 0.0f, 2.0f, 0.001f, 1, 1.0f },
    { "turn", "Turn", noChoices, -180.0f, 180.0f, 0.1f, 1, 0.0f },
    { "tilt", "Tilt", noChoices, -180.0f, 180.0f, 0.1f, 1, 0.0f },
    { "spin", "Spin", noChoices, -1.0f, 1.0f, 0.001f, 1, 0.0f },
    { "fxSync", "FX Sync", &fxSyncNames, 0, 1, 1, 1, 0 },
    { "fxBpm", "FX Free BPM", noChoices, 40.0f, 240.0f, 0.1f, 1, 120.0f },
    { "fxStrobe", "FX Strobe", noChoices, 0, 1, 0.001f, 1, 0 },
    { "fxStrobeRate", "FX Strobe Rate", &fxRateNames, 0, 8, 1, 1, 6 },
    { "fxPulse", "FX Pulse", noChoices, 0, 1, 0.001f, 1, 0 },
    { "fxPulseRate", "FX Pulse Rate", &fxRateNames, 0, 8, 1, 1, 5 },
    { "fxColor", "FX Color Shift", noChoices, 0, 1, 0.001f, 1, 0 },
    { "fxColorRate", "FX Color Shift Rate", &fxRateNames, 0, 8, 1, 1, 1 },
    { "fxZoom", "FX Zoom Punch", noChoices, 0, 1, 0.001f, 1, 0 },
    { "fxZoomRate", "FX Zoom Punch Rate", &fxRateNames, 0, 8, 1, 1, 5 },
    { "fxShake", "FX Shake", noChoices, 0, 1, 0.001f, 1, 0 },
    { "fxShakeRate", "FX Shake Rate", &fxRateNames, 0, 8, 1, 1, 5 },
    { "fxSwing", "FX Swing", noChoices, 0, 1, 0.001f, 1, 0 },
    { "fxSwingRate", "FX Swing Rate", &fxRateNames, 0, 8, 1, 1, 3 },
    { "fxSplit", "FX RGB Split", noChoices, 0, 1, 0.001f, 1, 0 },
    { "fxSplitRate", "FX RGB Split Rate", &fxRateNames, 0, 8, 1, 1, 5 },
    { "fxGlitch", "FX Glitch", noChoices, 0, 1, 0.001f, 1, 0 },
    { "fxGlitchRate", "FX Glitch Rate", &fxRateNames, 0, 8, 1, 1, 6 },
    { "fxGlow", "FX Glow Pump", noChoices, 0, 1, 0.001f, 1, 0 },
    { "fxGlowRate", "FX Glow Pump Rate", &fxRateNames, 0, 8, 1, 1, 5 },
    { "fxPixel", "FX Pixelate", noChoices, 0, 1, 0.001f, 1, 0 },
    { "fxPixelRate", "FX Pixelate Rate", &fxRateNames, 0, 8, 1, 1, 5 },
    { "fxColorMode", "FX Color Mode", &fxColorModeNames, 0, 1, 1, 1, 0 },
};
} // namespace

TEST (Parameters, LayoutMatchesThePublishedTable)
{
    DriftglowProcessor processor;
    const auto& params = processor.getParameters();
    // Both counts are asserted before the loop because expectedParameters is indexed by parameter
    // position, and a longer list would read past the table.
    ASSERT_EQ (params.size(), 40);
    ASSERT_EQ ((int) std::size (expectedParameters), 40);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        // Labels each failure with its 1-based position and id, for example "5 sensitivity".
        SCOPED_TRACE (juce::String (i + 1) + " " + e.id);

        // ASSERT stops the test at the first parameter that is not a RangedAudioParameter, before
        // p is used.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), juce::String (e.id));
        EXPECT_EQ (p->getVersionHint(), 1);
        // A limit of 100 characters is longer than any expected name, so the full name is
        // compared.
        EXPECT_EQ (p->getName (100), juce::String (e.name));
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getLabel(), juce::String());

        const auto& range = p->getNormalisableRange();

        if (e.choices != nullptr)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p);
            ASSERT_NE (choice, nullptr);
            EXPECT_EQ (choice->choices, *e.choices);
            // On a fresh processor the current index is the default, for example 1 for scene.
            EXPECT_EQ (choice->getIndex(), (int) e.defaultValue);
            // A choice range runs from 0 to the last index, so the 9-entry rate list must end at
            // 8.
            EXPECT_EQ (range.end, (float) (e.choices->size() - 1));
        }
        else
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
            ASSERT_NE (f, nullptr);
            EXPECT_FLOAT_EQ (range.start, e.start);
            EXPECT_FLOAT_EQ (range.end, e.end);
            EXPECT_FLOAT_EQ (range.interval, e.interval);
            // The tolerance is there because the table gives the skew to six decimals, while the
            // range holds a float computed from logarithms.
            EXPECT_NEAR (range.skew, e.skew, 1e-6);
            EXPECT_FALSE (range.symmetricSkew);
            EXPECT_FLOAT_EQ (f->get(), e.defaultValue);
            // The stored normalised default, mapped back through the range, must give the same
            // value as the fresh parameter's current value.
            EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getDefaultValue()), e.defaultValue);
        }
    }
}

TEST (Parameters, CentredRangesAndLimits)
{
    DriftglowProcessor processor;
    auto& apvts = processor.parameters;

    // 1.0 sits at the middle of the travel of both skewed controls.
    for (auto* id : { "sensitivity", "zoom" })
    {
        auto* p = apvts.getParameter (id);
        // Normalised = proportion^skew. For sensitivity, 1.0 lies (1 - 0.1) / (4 - 0.1) = 0.9/3.9
        // of the way along, so skew = log(0.5)/log(0.9/3.9) ≈ 0.4727. For zoom, (1 - 0.25) / (4 -
        // 0.25) = 0.2 gives log(0.5)/log(0.2) ≈ 0.4307.
        EXPECT_NEAR (p->getNormalisableRange().convertFrom0to1 (0.5f), 1.0f, 1e-5f) << id;
        // Both defaults are 1.0, so both normalised defaults sit at the midpoint, 0.5.
        EXPECT_FLOAT_EQ (p->getDefaultValue(), 0.5f) << id;
    }

    // Single precision, as the framework computes it when the layout is built.
    EXPECT_EQ (apvts.getParameter ("sensitivity")->getNormalisableRange().skew,
               std::log (0.5f) / std::log (0.9f / 3.9f));
    EXPECT_EQ (apvts.getParameter ("zoom")->getNormalisableRange().skew,
               std::log (0.5f) / std::log (0.2f));

    auto* trails = apvts.getParameter ("trails");
    // Normalised 1.0 maps to the range end, so the raw value holds 0.98 rather than 1.0.
    trails->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (apvts.getRawParameterValue ("trails")->load(), 0.98f);

    // Values snap to their interval.
    auto* hue = apvts.getParameter ("hue");
    // Hue's 0.1 step rounds 12.34 to 12.3. Amount's 0.001 step gives 0.123, which is compared with
    // a tolerance because 0.123 is not exact in float.
    EXPECT_FLOAT_EQ (hue->getNormalisableRange().snapToLegalValue (12.34f), 12.3f);
    auto* amount = apvts.getParameter ("amount");
    EXPECT_NEAR (amount->getNormalisableRange().snapToLegalValue (0.12345f), 0.123f, 1e-6f);
}

TEST (Parameters, EffectRowsPairAmountAndRate)
{
    // The id list and the name list must be the same length, so that each effect id has a name.
    ASSERT_EQ (fxParamIds.size(), fxNames.size());
    DriftglowProcessor processor;
    auto* rate = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("fxColorRate"));
    ASSERT_NE (rate, nullptr);
    EXPECT_EQ (rate->getName (100), "FX Color Shift Rate");
    // The table gives fxColorRate a default index of 1, and that entry of fxRateNames is "4 bars".
    EXPECT_EQ (rate->getCurrentChoiceName(), "4 bars");
}

TEST (Parameters, ChoiceListsKeepTheirOrder)
{
    // Choice parameters hold an index, so these checks pin each entry to its position; the scene
    // default of 1 is "Model 3D".
    EXPECT_EQ (sceneNames.size(), 8);
    EXPECT_EQ (sceneNames[1], "Model 3D");
    EXPECT_EQ (sceneNames[7], "Spectrum");
    EXPECT_EQ (imageModeNames.size(), 12);
    EXPECT_EQ (imageModeNames[11], "Prism");
    EXPECT_EQ (modelModeNames.size(), 6);
    EXPECT_EQ (modelModeNames[5], "Iridescent");
    EXPECT_EQ (fxRateNames.size(), 9);
    EXPECT_EQ (recordPresetNames, juce::StringArray ({ "1080p 30", "1080p 60", "720p 30",
                                                      "720p 60", "Vertical 30", "Square 30" }));
}

TEST (Parameters, FxRateBeatsClampsToTheTable)
{
    // Index 0 is 32 beats and each step halves it, down to 0.125 at 8. Indices below 0, including
    // the lowest int, clamp to 32; indices above 8 clamp to 0.125.
    const std::pair<int, double> cases[] = {
        { -1, 32.0 }, { 0, 32.0 }, { 1, 16.0 }, { 2, 8.0 }, { 3, 4.0 }, { 4, 2.0 }, { 5, 1.0 },
        { 6, 0.5 }, { 7, 0.25 }, { 8, 0.125 }, { 12, 0.125 }, { std::numeric_limits<int>::min(), 32.0 },
    };

    // Exact double comparison holds because every expected length is a power of two.
    for (auto [index, beats] : cases)
        EXPECT_EQ (fxRateBeats (index), beats) << index;
}
