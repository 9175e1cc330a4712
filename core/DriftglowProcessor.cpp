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

// Real-time code: no allocation, no lock, no parameter read. The only outside calls are the
// host's play-head query and the high-resolution clock.
void DriftglowProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto ins = getTotalNumInputChannels();
    const auto outs = getTotalNumOutputChannels();
    const auto n = buffer.getNumSamples();

    // Outputs without a matching input would otherwise pass on whatever the host left there.
    for (int ch = ins; ch < outs; ++ch)
        buffer.clear (ch, 0, n);

    // Mono mix of the first two inputs into the analysis ring; the audio itself passes unchanged.
    const float* left = nullptr;
    const float* right = nullptr;

    if (ins >= 1 && n >= 1)
    {
        left = buffer.getReadPointer (0);
        right = ins >= 2 ? buffer.getReadPointer (1) : nullptr;
        audioRing.write (left, right, n);
    }

    // The standalone application has no host transport to follow.
    bool hostSynced = false;
    bool hostPlaying = false;

    if (wrapperType != wrapperType_Standalone)
        publishTransport (hostSynced, hostPlaying);

    // Offline renders still feed the visuals but are never recorded.
    if (ins >= 1 && n >= 1 && ! isNonRealtime())
        feedRecorder (left, right, n, hostSynced, hostPlaying);
}

void DriftglowProcessor::publishTransport (bool& hostSynced, bool& hostPlaying)
{
    auto* head = getPlayHead();

    if (head == nullptr)
        return;

    const auto position = head->getPosition();

    if (! position.hasValue())
        return;   // the last published values stay, and age

    const auto ppq = position->getPpqPosition();
    const auto playing = position->getIsPlaying();

    // Odd while the fields are being written; readers retry or give up.
    transportSequence.fetch_add (1);
    bpm.store (position->getBpm().orFallback (0.0));
    ppqPosition.store (ppq.orFallback (0.0));
    hasPpq.store (ppq.hasValue());
    isPlaying.store (playing);
    hostTimeMs.store (juce::Time::getMillisecondCounterHiRes());
    transportSequence.fetch_add (1);

    hostSynced = true;
    hostPlaying = playing;
}

// Where the video recorder takes its audio: called for every real-time block with at least
// one input channel and one sample, with the ring's channel pointers (right is null for a
// single input) and the host flags of this block. The recorder is not part of the processor
// yet; once it is, this forwards the block while a take is armed or running:
//     if (recorder.getState() != RecorderState::idle)
//         recorder.pushAudio (left, right, numFrames, getSampleRate(), hostSynced, hostPlaying);
void DriftglowProcessor::feedRecorder (const float* left, const float* right, int numFrames,
                                       bool hostSynced, bool hostPlaying) noexcept
{
    juce::ignoreUnused (left, right, numFrames, hostSynced, hostPlaying);
}

TransportSnapshot DriftglowProcessor::getTransportSnapshot() const
{
    // A bounded number of back-to-back tries: the writer holds the counter odd only for a few
    // stores, and a reader must never wait on the audio thread.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto before = transportSequence.load();

        if ((before & 1u) != 0)
            continue;

        TransportSnapshot snapshot;
        snapshot.bpm = bpm.load();
        snapshot.ppqPosition = ppqPosition.load();
        snapshot.hostTimeMs = hostTimeMs.load();
        snapshot.isPlaying = isPlaying.load();
        snapshot.hasPpq = hasPpq.load();

        if (transportSequence.load() == before)
            return snapshot;
    }

    return {};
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
