#pragma once

#include "core/DriftglowProcessor.h"

#include <memory>

// Shared by the processor's test programs.

// A host play head whose answer the test sets; called on the audio thread only.
struct TestPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;

    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

inline juce::AudioPlayHead::PositionInfo makePosition (juce::Optional<double> bpm,
                                                       juce::Optional<double> ppq,
                                                       bool playing)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (bpm);
    info.setPpqPosition (ppq);
    info.setIsPlaying (playing);
    return info;
}

// The callback tolerates layouts that the bus rules refuse to hosts (more than two inputs,
// fewer inputs than outputs, no input); this processor accepts any so tests can reach them.
struct AnyLayoutProcessor : public DriftglowProcessor
{
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

// Creates a processor the way a wrapper of the given type does.
template <typename Processor = DriftglowProcessor>
std::unique_ptr<Processor> makeProcessorAs (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

inline bool setLayout (juce::AudioProcessor& processor, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return processor.setBusesLayout (layout);
}
