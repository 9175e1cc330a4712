#include "core/DriftglowProcessor.h"

// Entry point of both wrappers: the framework owns and deletes the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DriftglowProcessor();
}
