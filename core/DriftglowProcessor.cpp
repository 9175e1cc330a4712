#include "core/DriftglowProcessor.h"

#include "core/Parameters.h"
#include "core/PictureDecoding.h"
#include "core/PlaceholderImage.h"
#include "editor/DriftglowEditor.h"
#include "models/BuiltInKnot.h"
#include "models/ModelLoader.h"

DriftglowProcessor::DriftglowProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Driftglow", createParameterLayout())
{
    // No other thread can see the processor yet, so the lock is not needed here.
    image = makePlaceholderImage();
    imageName = "Placeholder";
    mesh = makeBuiltInKnot();
    imageVersion.exchange (1);
    modelVersion.exchange (1);
}

DriftglowProcessor::~DriftglowProcessor()
{
    // A parse under way runs to its end (it never polls for an exit request), but its result
    // is no longer current and is dropped.
    ++loadGeneration;
    loadPool.removeAllJobs (true, -1);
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
// single input) and the host flags of this block. Only a take that is armed or running sees it.
void DriftglowProcessor::feedRecorder (const float* left, const float* right, int numFrames,
                                       bool hostSynced, bool hostPlaying) noexcept
{
    if (recorder.getState() != RecorderState::idle)
        recorder.pushAudio (left, right, numFrames, getSampleRate(), hostSynced, hostPlaying);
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
    return new DriftglowEditor (*this);
}

bool DriftglowProcessor::hasEditor() const { return true; }

int DriftglowProcessor::getNumPrograms() { return 1; }
int DriftglowProcessor::getCurrentProgram() { return 0; }
void DriftglowProcessor::setCurrentProgram (int) {}
const juce::String DriftglowProcessor::getProgramName (int) { return {}; }
void DriftglowProcessor::changeProgramName (int, const juce::String&) {}

void DriftglowProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    {
        const juce::ScopedLock lock (assetLock);
        state.setProperty ("imagePath", imagePath, nullptr);
        state.setProperty ("modelPath", modelPath, nullptr);
    }

    state.setProperty ("editorWidth", editorWidth, nullptr);
    state.setProperty ("editorHeight", editorHeight, nullptr);
    state.setProperty ("panelVisible", panelVisible, nullptr);
    state.setProperty ("recordPreset", recordPreset, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void DriftglowProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);

    if (! state.isValid())
        return;

    parameters.replaceState (state);

    editorWidth = juce::jlimit (480, 8192, (int) state.getProperty ("editorWidth", editorWidth));
    editorHeight = juce::jlimit (320, 8192, (int) state.getProperty ("editorHeight", editorHeight));
    panelVisible = (bool) state.getProperty ("panelVisible", true);

    const int preset = state.getProperty ("recordPreset", recordPreset);
    recordPreset = preset < 0 ? 0 : juce::jmin (preset, recordPresetNames.size() - 1);

    const auto newImagePath = state.getProperty ("imagePath").toString();
    const auto newModelPath = state.getProperty ("modelPath").toString();

    if (newImagePath.isNotEmpty())
        loadImage (juce::File (newImagePath));
    else
        usePlaceholderImage();

    if (newModelPath.isNotEmpty())
        loadModel (juce::File (newModelPath));
    else
        clearModel();
}

//==============================================================================
void DriftglowProcessor::loadImage (const juce::File& file)
{
    auto decoded = decodePictureFile (file);

    if (! decoded.isValid())
    {
        setStatus ("Could not open image: " + file.getFileName());
        return;
    }

    const int width = decoded.getWidth(), height = decoded.getHeight();

    if (width > 4096 || height > 4096)
    {
        const double s = 4096.0 / juce::jmax (width, height);
        decoded = decoded.rescaled (juce::jmax (1, juce::roundToInt (width * s)),
                                    juce::jmax (1, juce::roundToInt (height * s)),
                                    juce::Graphics::highResamplingQuality);
    }

    // Always a software ARGB picture, so the GL thread can read its pixels directly.
    decoded = juce::SoftwareImageType().convert (decoded.convertedToFormat (juce::Image::ARGB));

    {
        const juce::ScopedLock lock (assetLock);
        image = decoded;
        imagePath = file.getFullPathName();
        imageName = file.getFileName();
        statusText = imageName + "  " + juce::String (decoded.getWidth()) + " x " + juce::String (decoded.getHeight());
    }

    ++imageVersion;
}

void DriftglowProcessor::usePlaceholderImage()
{
    {
        const juce::ScopedLock lock (assetLock);

        if (imagePath.isEmpty())
            return;

        image = makePlaceholderImage();
        imagePath = {};
        imageName = "Placeholder";
    }

    ++imageVersion;
}

//==============================================================================
// One model load, queued on the processor's pool; the pool deletes it when it has run.
class DriftglowProcessor::ModelLoadJob : public juce::ThreadPoolJob
{
public:
    ModelLoadJob (DriftglowProcessor& owner, const juce::File& fileToLoad, int requestGeneration)
        : juce::ThreadPoolJob ("Model load"), processor (owner), file (fileToLoad), generation (requestGeneration)
    {
    }

    JobStatus runJob() override
    {
        processor.runModelLoadJob (file, generation);
        return jobHasFinished;
    }

private:
    DriftglowProcessor& processor;
    const juce::File file;
    const int generation;
};

void DriftglowProcessor::loadModel (const juce::File& file)
{
    const int generation = ++loadGeneration;

    {
        const juce::ScopedLock lock (assetLock);
        statusText = "Loading " + file.getFileName() + "...";
        loadingStatus = statusText;
    }

    loadPool.addJob (new ModelLoadJob (*this, file, generation), true);
}

void DriftglowProcessor::runModelLoadJob (const juce::File& file, int generation)
{
    auto result = loadModelFile (file);
    bool published = false;

    {
        const juce::ScopedLock lock (assetLock);

        if (generation != loadGeneration.load())
            return;   // a newer request came in; the result is dropped

        loadingStatus = {};

        if (result->error.isNotEmpty() || result->triangleCount < 1)
        {
            statusText = result->error;
        }
        else
        {
            mesh = result;
            modelPath = file.getFullPathName();
            statusText = result->name + "  " + juce::String (result->totalTriangleCount) + " triangles";

            if (result->triangleCount < result->totalTriangleCount)
                statusText << " (drawing " << result->triangleCount << ")";

            published = true;
        }
    }

    if (published)
        ++modelVersion;
}

void DriftglowProcessor::clearModel()
{
    ++loadGeneration;

    {
        const juce::ScopedLock lock (assetLock);

        // Any load still queued or parsing is cancelled by the new generation and will never
        // replace its "Loading" text, so that text goes; anything reported since (a picture,
        // a recording) stays.
        const bool showsCancelledLoad = loadingStatus.isNotEmpty() && statusText == loadingStatus;
        loadingStatus = {};

        if (modelPath.isEmpty() && mesh != nullptr)
        {
            if (showsCancelledLoad)
                statusText = {};

            return;
        }

        mesh = makeBuiltInKnot();
        modelPath = {};
        statusText = {};
    }

    ++modelVersion;
}

juce::String DriftglowProcessor::getModelName() const
{
    const juce::ScopedLock lock (assetLock);
    return mesh != nullptr ? mesh->name : juce::String();
}

std::shared_ptr<MeshData> DriftglowProcessor::getMesh() const
{
    const juce::ScopedLock lock (assetLock);
    return mesh;
}

bool DriftglowProcessor::isImageFile (const juce::File& file)
{
    return file.hasFileExtension ("png;jpg;jpeg;gif;webp");
}

void DriftglowProcessor::setStatus (const juce::String& text)
{
    const juce::ScopedLock lock (assetLock);
    statusText = text;
}

juce::String DriftglowProcessor::getStatus() const
{
    const juce::ScopedLock lock (assetLock);
    return statusText;
}

juce::String DriftglowProcessor::getImageName() const
{
    const juce::ScopedLock lock (assetLock);
    return imageName;
}

juce::Image DriftglowProcessor::getImage() const
{
    const juce::ScopedLock lock (assetLock);
    return image;
}

bool DriftglowProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}
