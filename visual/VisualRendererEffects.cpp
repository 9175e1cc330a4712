#include "visual/VisualRenderer.h"

#include "core/DriftglowProcessor.h"
#include "core/Parameters.h"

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
            // A dump still shows its effect at a fixed point of the cycle.
            inputs.amounts[(size_t) i] = dumpEffectAmount (&dumpJobs[(size_t) dumpJobIndex], i);
            inputs.phases[(size_t) i] = dumpEffectPhase (dumpJobIndex, i);
        }
    }

    computeFxValues (frame, inputs);
}

FxPhase VisualRenderer::fxPhase (int index) const
{
    const auto rate = juce::jlimit (0, 8, juce::roundToInt (fxRateValues[(size_t) index]->load()));
    return fxPhaseAt (beatPosition, fxRateBeats (rate));
}
