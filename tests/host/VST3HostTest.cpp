/*
 * Drives the built VST3 plug-in through JUCE's VST3 hosting, the way a DAW would. It checks the
 * description, the order and defaults of the parameters, which bus layouts are accepted, and that
 * audio passes unchanged. It also checks that saved state restores into a second instance and that
 * the editor opens, closes and keeps its size. Each test makes its own instance with
 * createInstance, and the helpers build layouts, fill buffers with seeded noise or run one silent
 * block. Tests that depend on posted calls or windows pump the message loop between steps so that
 * asynchronous work has run before each check.
 */
#include "PluginHost.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <random>
#include <thread>

namespace
{
// One expected parameter: the name a host reads and its default on the 0..1 scale.
struct HostParameter
{
    const char* name;
    double normalisedDefault;
};

// Position of value inside [start, end] on a 0..1 scale, e.g. Speed 1.0 on 0..3 gives 1/3 and FX
// Free BPM 120 on 40..240 gives 80/200 = 0.4; constexpr lets the table entries be computed at
// compile time.
constexpr double linear (double value, double start, double end) { return (value - start) / (end - start); }

// What a host must see, in order: the names and the normalised defaults of the 40 parameters.
// A choice with n entries maps index i to i / (n - 1); the skewed ranges put 1.0 at 0.5.
const HostParameter expectedParameters[] = {
    { "Scene", 1.0 / 7.0 },
    { "Image Mode", 0.0 },
    { "Model Mode", 0.0 },
    { "Image Fit", 0.0 },
    { "Sensitivity", 0.5 },
    { "Smoothing", 0.35 },
    { "Intensity", 0.6 },
    { "Speed", linear (1.0, 0.0, 3.0) },
    { "Zoom", 0.5 },
    { "Trails", 0.0 },
    { "Glow", 0.35 },
    { "Hue", 0.5 },
    { "Saturation", 0.5 },
    { "Brightness", 0.5 },
    { "Turn", 0.5 },
    { "Tilt", 0.5 },
    { "Spin", 0.5 },
    { "FX Sync", 0.0 },
    { "FX Free BPM", linear (120.0, 40.0, 240.0) },
    { "FX Strobe", 0.0 },        { "FX Strobe Rate", 6.0 / 8.0 },
    { "FX Pulse", 0.0 },         { "FX Pulse Rate", 5.0 / 8.0 },
    { "FX Color Shift", 0.0 },   { "FX Color Shift Rate", 1.0 / 8.0 },
    { "FX Zoom Punch", 0.0 },    { "FX Zoom Punch Rate", 5.0 / 8.0 },
    { "FX Shake", 0.0 },         { "FX Shake Rate", 5.0 / 8.0 },
    { "FX Swing", 0.0 },         { "FX Swing Rate", 3.0 / 8.0 },
    { "FX RGB Split", 0.0 },     { "FX RGB Split Rate", 5.0 / 8.0 },
    { "FX Glitch", 0.0 },        { "FX Glitch Rate", 6.0 / 8.0 },
    { "FX Glow Pump", 0.0 },     { "FX Glow Pump Rate", 5.0 / 8.0 },
    { "FX Pixelate", 0.0 },      { "FX Pixelate Rate", 5.0 / 8.0 },
    { "FX Color Mode", 0.0 },
};

using Set = juce::AudioChannelSet;

// One input bus and one output bus, the pair that checkBusesLayoutSupported and setBusesLayout
// judge together.
juce::AudioProcessor::BusesLayout makeLayout (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// Uniform samples in [-1, 1) on every channel; drawing from the caller's seeded generator makes a
// run repeatable, and successive calls continue the sequence so consecutive blocks differ.
void fillNoise (juce::AudioBuffer<float>& buffer, std::mt19937& rng)
{
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, dist (rng));
}

// Runs one block of silence; the buffer takes the larger of the input and output channel counts
// because processBlock reads and writes the same buffer.
void processOnce (juce::AudioPluginInstance& instance, int numSamples)
{
    juce::AudioBuffer<float> buffer (juce::jmax (instance.getTotalNumInputChannels(),
                                                 instance.getTotalNumOutputChannels()), numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}
} // namespace

// "Fx|Fx" is rejected so that the category names the effect type only once.
TEST (VST3Host, DescriptionAsAHostSeesIt)
{
    const auto d = describePlugin();
    EXPECT_EQ (d.name, "Driftglow");
    EXPECT_EQ (d.descriptiveName, "Driftglow");
    EXPECT_EQ (d.manufacturerName, "Driftglow");
    EXPECT_EQ (d.version, "0.2.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_TRUE (d.category.contains ("Analyzer")) << d.category;
    EXPECT_FALSE (d.category.contains ("Fx|Fx")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

// Checking both getDefaultValue and getValue on a fresh instance shows that every parameter starts
// at its default.
TEST (VST3Host, ParametersInLayoutOrder)
{
    auto instance = createInstance();
    const auto& params = instance->getParameters();

    // The VST3 wrapper may add a host bypass parameter of its own after ours; ours come first.
    ASSERT_GE (params.size(), 40);

    // SCOPED_TRACE labels each failure with the 1-based position and name, e.g. "8 Speed".
    for (int i = 0; i < 40; ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (juce::String (i + 1) + " " + e.name);
        EXPECT_EQ (params[i]->getName (100), juce::String (e.name));
        EXPECT_NEAR (params[i]->getDefaultValue(), e.normalisedDefault, 1e-6);
        EXPECT_NEAR (params[i]->getValue(), e.normalisedDefault, 1e-6);
        EXPECT_TRUE (params[i]->isAutomatable());
    }

    // Anything after our 40 parameters is accepted only if its name mentions bypass.
    for (int i = 40; i < params.size(); ++i)
        EXPECT_TRUE (params[i]->getName (100).containsIgnoreCase ("bypass")) << params[i]->getName (100);
}

// Matched mono and stereo are accepted; mixed layouts in either direction are refused.
TEST (VST3Host, BusLayouts)
{
    auto instance = createInstance();
    EXPECT_TRUE (instance->checkBusesLayoutSupported (makeLayout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (makeLayout (Set::mono(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (makeLayout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (makeLayout (Set::stereo(), Set::mono())));
}

// The fixed seed makes the noise repeatable; two rates times three block sizes give six fresh
// instances.
TEST (VST3Host, AudioPassesThroughBitForBit)
{
    std::mt19937 rng (7);

    for (double rate : { 44100.0, 48000.0 })
    {
        for (int block : { 64, 512, 1024 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            auto instance = createInstance (rate, block);
            // The buses are enabled before prepareToPlay so that the instance is prepared with
            // both stereo buses active.
            instance->enableAllBuses();
            instance->prepareToPlay (rate, block);

            // Full blocks, then one shorter than announced.
            for (int n : { block, block, block / 2 + 1 })
            {
                // For a block of 512 the sizes are 512, 512 and 257; for 64 they are 64, 64 and
                // 33.
                juce::AudioBuffer<float> buffer (2, n);
                fillNoise (buffer, rng);
                // The copy is taken before processing because processBlock works in place.
                juce::AudioBuffer<float> original (buffer);
                juce::MidiBuffer midi;
                instance->processBlock (buffer, midi);

                // memcmp compares bits, so any change to a sample fails, even one in the last bit
                // or the sign of a zero.
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch),
                                            sizeof (float) * (size_t) n), 0) << "channel " << ch;
            }

            instance->releaseResources();
        }
    }
}

TEST (VST3Host, MonoPassesThrough)
{
    auto instance = createInstance();
    // The layout must be accepted before prepareToPlay, and the buffer then has the single channel
    // that layout declares.
    ASSERT_TRUE (instance->setBusesLayout (makeLayout (Set::mono(), Set::mono())));
    instance->prepareToPlay (48000.0, 256);

    std::mt19937 rng (3);
    juce::AudioBuffer<float> buffer (1, 256);
    fillNoise (buffer, rng);
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    EXPECT_EQ (std::memcmp (buffer.getReadPointer (0), original.getReadPointer (0), sizeof (float) * 256), 0);
    instance->releaseResources();
}

TEST (VST3Host, StateRestoresParameterValuesInASecondInstance)
{
    auto first = createInstance();
    first->prepareToPlay (44100.0, 512);

    // Indices follow expectedParameters, and values are normalised: 5/11 is entry 5 of a 12-entry
    // choice, and 1.0 is the last entry of "FX Color Mode".
    const std::pair<int, float> changes[] = {
        { 0, 0.0f },          // scene "Image"
        { 1, 5.0f / 11.0f },  // image mode "Flyover"
        { 4, 0.25f },         // sensitivity
        { 9, 0.5f },          // trails
        { 11, 0.75f },        // hue
        { 18, 0.3f },         // free BPM
        { 23, 0.8f },         // colour shift amount
        { 39, 1.0f },         // colour mode "Step"
    };

    auto& params = first->getParameters();
    for (auto [index, value] : changes)
        params[index]->setValueNotifyingHost (value);

    // One block and a pump of the message loop run before saving, so that posted calls following
    // the changes have run.
    processOnce (*first, 512);
    pumpMessages (50);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = createInstance();
    second->prepareToPlay (44100.0, 512);
    // The second instance is prepared and then gets only the block the first saved, as on
    // reopening a project.
    second->setStateInformation (state.getData(), (int) state.getSize());
    processOnce (*second, 512);
    pumpMessages (50);

    // Values snap to their parameter's interval inside the plug-in, hence the tolerance.
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR (second->getParameters()[i]->getValue(), params[i]->getValue(), 1e-3)
            << params[i]->getName (100);

    // Saving the restored instance gives back the same block.
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, state);
}

// An audio thread keeps calling processBlock while the message thread creates and destroys the
// editor twice.
TEST (VST3Host, EditorOpensAndClosesWhileAudioRuns)
{
    auto instance = createInstance();
    instance->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (instance->hasEditor());

    // Both flags are atomic because the audio thread and the test thread share them.
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        std::mt19937 rng (11);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (running.load())
        {
            fillNoise (buffer, rng);
            instance->processBlock (buffer, midi);
            blocks.fetch_add (1);
            // The 2 ms sleep paces the loop; over the roughly 1.6 s of pumping this gives far more
            // than the 10 blocks required at the end.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // The second round shows that an editor can be created again after the first has been deleted.
    for (int round = 0; round < 2; ++round)
    {
        auto* editor = instance->createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);

        {
            juce::DocumentWindow window ("Driftglow host test", juce::Colours::black,
                                         juce::DocumentWindow::allButtons);
            window.setUsingNativeTitleBar (true);
            // The window owns the editor, so leaving this scope deletes both.
            window.setContentOwned (editor, true);
            window.setVisible (true);
            pumpMessages (700);
            EXPECT_TRUE (window.isShowing());
        }

        pumpMessages (100);
        // After the window is gone and messages have run, the instance reports no active editor.
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }

    // The audio thread is stopped and joined before releaseResources, so processBlock is no longer
    // running at that point.
    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 10);
    instance->releaseResources();
}

// The editor through the host's eyes: it opens at the size the plug-in keeps (1060 x 700 by
// default), the host may resize it only within its limits, and it reopens at the size it had,
// also in a new instance restored from the saved state.
TEST (VST3Host, EditorKeepsItsSizeAndResizesWithinItsLimits)
{
    auto instance = createInstance();
    instance->prepareToPlay (48000.0, 512);

    // A size the host asks for and the size the editor should end up with after its limits apply.
    struct Resize
    {
        int width, height;
        int expectedWidth, expectedHeight;
    };

    // The clamps imply a minimum of 520 x 680 and a maximum width of 7680; the last entry is the
    // size expected on every reopen.
    const Resize resizes[] = {
        { 1400, 900, 1400, 900 },
        { 600, 500, 600, 680 },    // below the minimum height
        { 300, 800, 520, 800 },    // below the minimum width
        { 8000, 700, 7680, 700 },  // above the maximum width
        { 1200, 760, 1200, 760 },
    };

    // JUCE's host window answers the plug-in window's resize events with posted calls that must
    // run before the host window goes, so every window is given time before it closes.
    auto settle = [] { pumpMessages (400); };

    // Returns the window that owns the editor, after 300 ms of messages so the editor has opened
    // and drawn.
    auto openWindow = [] (juce::AudioPluginInstance& plugin)
    {
        auto window = std::make_unique<juce::DocumentWindow> ("Driftglow host test", juce::Colours::black,
                                                               juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->setContentOwned (plugin.createEditorIfNeeded(), true);
        window->setVisible (true);
        pumpMessages (300);
        return window;
    };

    {
        auto window = openWindow (*instance);
        // The editor is fetched through getActiveEditor because the window now owns the object
        // that createEditorIfNeeded returned.
        auto* editor = instance->getActiveEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1060);
        EXPECT_EQ (editor->getHeight(), 700);

        for (const auto& r : resizes)
        {
            SCOPED_TRACE (juce::String (r.width) + " x " + juce::String (r.height));
            // After each setSize, 100 ms of messages let the editor apply its limits before the
            // size is read back.
            editor->setSize (r.width, r.height);
            pumpMessages (100);
            EXPECT_EQ (editor->getWidth(), r.expectedWidth);
            EXPECT_EQ (editor->getHeight(), r.expectedHeight);
        }
        settle();
    }

    pumpMessages (100);
    // The first window has closed, so a reopen must create a new editor rather than reuse the old
    // one.
    ASSERT_EQ (instance->getActiveEditor(), nullptr);

    {
        auto window = openWindow (*instance);
        auto* editor = instance->getActiveEditor();
        ASSERT_NE (editor, nullptr);
        // The reopened editor takes the last size set, 1200 x 760, not the 1060 x 700 default.
        EXPECT_EQ (editor->getWidth(), 1200);
        EXPECT_EQ (editor->getHeight(), 760);
        settle();
    }

    juce::MemoryBlock state;
    // The state is saved after the editor has closed, so the restored instance's size can only
    // come from the saved state.
    instance->getStateInformation (state);
    instance->releaseResources();
    pumpMessages (100);

    auto restored = createInstance();
    // The restored instance is never prepared; the editor size has to come from
    // setStateInformation alone.
    restored->setStateInformation (state.getData(), (int) state.getSize());
    {
        auto window = openWindow (*restored);
        auto* editor = restored->getActiveEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1200);
        EXPECT_EQ (editor->getHeight(), 760);
        settle();
    }
    // Messages posted while the last window closed run here, before the restored instance is
    // destroyed.
    pumpMessages (100);
}
