#include "visual/VisualRenderer.h"

#include "core/DriftglowProcessor.h"
#include "core/Parameters.h"

namespace
{
// A dump still shows its effect at a fixed point of the cycle, bright enough to judge.
constexpr float dumpStrobeAmount = 0.7f;
constexpr float dumpStrobePhase = 0.6f;
constexpr float dumpEffectPhase = 0.12f;
constexpr int dumpCycleOffset = 3;
} // namespace

void VisualRenderer::computeFx (FrameParams& frame, float dt)
{
    const auto transport = processor.getTransportSnapshot();
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();

    beatPosition = advanceBeatPosition (beatPosition, transport, nowMs,
                                        juce::roundToInt (look (lookFxSync)), look (lookFxBpm), dt);

    FxInputs inputs;
    inputs.colorMode = juce::roundToInt (look (lookFxColorMode));

    // In dump mode the live amounts never count: only a job's own effect is shown.
    const auto dumpEffect = dumpMode ? getDumpEffect() : -1;
    inputs.glitchAlwaysOn = dumpEffect >= 0;

    for (int i = 0; i < numEffects; ++i)
    {
        if (! dumpMode)
        {
            inputs.amounts[(size_t) i] = fxAmountValues[(size_t) i]->load();
            inputs.phases[(size_t) i] = fxPhase (i);
        }
        else if (i == dumpEffect)
        {
            inputs.amounts[(size_t) i] = i == fxStrobe ? dumpStrobeAmount : 1.0f;
            inputs.phases[(size_t) i] = { i == fxStrobe ? dumpStrobePhase : dumpEffectPhase,
                                          (double) (dumpJobIndex + dumpCycleOffset) };
        }
    }

    computeFxValues (frame, inputs);
}

FxPhase VisualRenderer::fxPhase (int index) const
{
    const auto rate = juce::jlimit (0, 8, juce::roundToInt (fxRateValues[(size_t) index]->load()));
    return fxPhaseAt (beatPosition, fxRateBeats (rate));
}
