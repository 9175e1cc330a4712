#include "core/DriftglowProcessor.h"

#include "core/Parameters.h"

DriftglowProcessor::DriftglowProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Driftglow", createParameterLayout())
{
    imageName = "Placeholder";
    imageVersion.exchange (1);
    modelVersion.exchange (1);
}

DriftglowProcessor::~DriftglowProcessor()
{
    loadGeneration.fetch_add (1);
}

const juce::String DriftglowProcessor::getName() const { return "Driftglow"; }

void DriftglowProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate.store (newSampleRate);
}

void DriftglowProcessor::releaseResources() {}

void DriftglowProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto ins = getTotalNumInputChannels();
    const auto outs = getTotalNumOutputChannels();
    const auto n = buffer.getNumSamples();

    for (int ch = ins; ch < outs; ++ch)
        buffer.clear (ch, 0, n);
}

double DriftglowProcessor::getTailLengthSeconds() const { return 0.0; }
bool DriftglowProcessor::acceptsMidi() const { return false; }
bool DriftglowProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* DriftglowProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool DriftglowProcessor::hasEditor() const { return true; }

int DriftglowProcessor::getNumPrograms() { return 1; }
int DriftglowProcessor::getCurrentProgram() { return 0; }
void DriftglowProcessor::setCurrentProgram (int) {}
const juce::String DriftglowProcessor::getProgramName (int) { return {}; }
void DriftglowProcessor::changeProgramName (int, const juce::String&) {}

void DriftglowProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void DriftglowProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

bool DriftglowProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}
