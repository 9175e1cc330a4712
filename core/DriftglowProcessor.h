#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#include "core/AudioRing.h"
#include "core/TransportSnapshot.h"
#include "models/MeshData.h"
#include "recorder/RecordFormat.h"
#include "recorder/VideoRecorder.h"

#include <atomic>
#include <cstdint>

// The plug-in's audio processor: one per instance, the root of the plug-in core. It owns
// everything that lives as long as the instance; the editor and the renderer reach it
// through a reference.
class DriftglowProcessor : public juce::AudioProcessor
{
public:
    DriftglowProcessor();
    ~DriftglowProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The last host transport published by the audio callback, read consistently through the
    // sequence counter; all zero when no consistent reading was possible. Any thread.
    TransportSnapshot getTransportSnapshot() const;

    // Picture and model sources. Loads and returns to the defaults run on the message thread;
    // the getters may be called from any thread.
    void loadImage (const juce::File& file);
    void usePlaceholderImage();
    static bool isImageFile (const juce::File& file);

    // A model is parsed on the load pool and published only if no newer request (another
    // load, a return to the knot, or the processor's destruction) came in meanwhile.
    void loadModel (const juce::File& file);
    void clearModel();
    // Whether a model load is queued or still parsing. Any thread.
    bool isModelLoadPending() const { return loadPool.getNumJobs() > 0; }

    void setStatus (const juce::String& text);
    juce::String getStatus() const;
    juce::String getImageName() const;
    juce::String getModelName() const;
    juce::Image getImage() const;
    std::shared_ptr<MeshData> getMesh() const;

    // Recording start (message thread): creates the recordings folder, picks a file name from
    // the date and time, and arms the recorder at the size and rate of the chosen preset. False
    // when the folder cannot be created (the status says so) or the recorder refused.
    bool startRecording();

    // Where recordings go: "DRIFTGLOW_REC_DIR" when set to a full path, otherwise "Driftglow"
    // inside the user's Videos folder. An empty file when there is no such folder (a relative
    // variable, or no known home folder). Any thread; creates nothing.
    static juce::File getRecordingsFolder();

    // The size and frame rate of a record preset; unknown presets give 1920 x 1080 at 30.
    static RecordFormat getRecordFormat (int preset);

    // Members read or written directly by the editor and the renderer.
    juce::AudioProcessorValueTreeState parameters;
    AudioRing audioRing;
    std::atomic<double> sampleRate { 44100.0 };
    int editorPage = 0;
    VideoRecorder recorder;
    int recordPreset = 0;
    int editorWidth = 1060;
    int editorHeight = 700;
    bool panelVisible = true;

    std::atomic<int> imageVersion { 0 };
    std::atomic<int> modelVersion { 0 };

private:
    // Guards the picture and model with their paths, names and the status text. Held only for
    // copies and assignments (and while the placeholder or the knot is generated).
    juce::CriticalSection assetLock;
    juce::Image image;
    std::shared_ptr<MeshData> mesh;
    juce::String imagePath, modelPath, imageName, statusText;
    juce::String loadingStatus;   // the "Loading" text of a model request not yet answered
    std::atomic<int> loadGeneration { 0 };

    std::atomic<std::uint32_t> transportSequence { 0 };
    std::atomic<double> bpm { 0.0 }, ppqPosition { 0.0 }, hostTimeMs { 0.0 };
    std::atomic<bool> isPlaying { false }, hasPpq { false };

    // Pool thread: parses the file, then publishes the result if `generation` is still current.
    class ModelLoadJob;
    void runModelLoadJob (const juce::File& file, int generation);

    // Declared last so that it is destroyed first, before anything a running load job touches.
    juce::ThreadPool loadPool { 1 };

    // Audio-thread helpers of processBlock.
    void publishTransport (bool& hostSynced, bool& hostPlaying);
    void feedRecorder (const float* left, const float* right, int numFrames, bool hostSynced, bool hostPlaying) noexcept;

    friend struct DriftglowProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DriftglowProcessor)
};
