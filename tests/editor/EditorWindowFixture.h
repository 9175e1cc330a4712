#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "core/DriftglowProcessor.h"
#include "editor/DriftglowEditor.h"
#include "recorder/VideoRecorder.h"
#include "visual/VisualRenderer.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// Reaches the editor's controls and fields the way the editor's own code does.
struct DriftglowEditorTestAccess
{
    static juce::Component& panel (DriftglowEditor& e) { return e.panel; }
    static VisualView& view (DriftglowEditor& e) { return e.view; }
    static juce::Label& statusLabel (DriftglowEditor& e) { return e.statusLabel; }
    static juce::Label& hintLabel (DriftglowEditor& e) { return e.hintLabel; }
    static juce::ComboBox& recordSizeBox (DriftglowEditor& e) { return e.recordSizeBox; }
    static juce::TextButton& loadButton (DriftglowEditor& e) { return e.loadButton; }
    static juce::TextButton& sourceButton (DriftglowEditor& e) { return e.sourceButton; }
    static juce::TextButton& hideButton (DriftglowEditor& e) { return e.hideButton; }
    static juce::TextButton& recordButton (DriftglowEditor& e) { return e.recordButton; }
    static juce::TextButton& folderButton (DriftglowEditor& e) { return e.folderButton; }
    static juce::TextButton& mainPageButton (DriftglowEditor& e) { return e.mainPageButton; }
    static juce::TextButton& fxPageButton (DriftglowEditor& e) { return e.fxPageButton; }
    static bool dragging (DriftglowEditor& e) { return e.dragging; }
    static double& messageUntilMs (DriftglowEditor& e) { return e.messageUntilMs; }
    static juce::FileChooser* fileChooser (DriftglowEditor& e) { return e.fileChooser.get(); }
    static VisualRenderer* renderer (DriftglowEditor& e) { return e.renderer.get(); }
    static void tick (DriftglowEditor& e) { e.timerCallback(); }
};

using Access = DriftglowEditorTestAccess;

// Keeps the message loop running until `condition` holds or `timeoutMs` passes.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

inline void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Sets an environment variable for the test's lifetime and puts the old value back afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* name, const juce::String& value) : variable (name)
    {
        if (const auto* old = std::getenv (name))
        {
            hadValue = true;
            oldValue = old;
        }

        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv (variable, oldValue.toRawUTF8(), 1);
        else
            unsetenv (variable);
    }

private:
    const char* variable;
    bool hadValue = false;
    juce::String oldValue;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};

// Records what the processor tells a host about parameter changes and gestures.
struct HostNotifications : public juce::AudioProcessorListener
{
    struct Event
    {
        char kind;   // 'b' gesture begins, 'v' value changed, 'e' gesture ends
        juce::String id;
        float value;
    };

    explicit HostNotifications (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotifications() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
    {
        events.push_back ({ 'v', idOf (p, index), value });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        events.push_back ({ 'b', idOf (p, index), 0.0f });
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
    {
        events.push_back ({ 'e', idOf (p, index), 0.0f });
    }

    // The kinds of the events for one parameter, in order, with runs of value changes folded
    // into one 'v' (the attachment may echo values).
    juce::String kindsFor (const juce::String& id) const
    {
        juce::String kinds;

        for (const auto& e : events)
            if (e.id == id && ! (e.kind == 'v' && kinds.endsWithChar ('v')))
                kinds << juce::String::charToString ((juce::juce_wchar) e.kind);

        return kinds;
    }

    // The order of gesture events over all parameters, as "b:turn b:tilt e:turn e:tilt".
    juce::String gestureOrder() const
    {
        juce::StringArray order;

        for (const auto& e : events)
            if (e.kind != 'v')
                order.add (juce::String::charToString ((juce::juce_wchar) e.kind) + ":" + e.id);

        return order.joinIntoString (" ");
    }

    static juce::String idOf (juce::AudioProcessor* p, int index)
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p->getParameters()[index]))
            return withId->paramID;

        return {};
    }

    juce::AudioProcessor& processor;
    std::vector<Event> events;
};

// A processor prepared for 48 kHz with an editor for it. With `onScreen` the editor is a window
// on the display, so mouse input can be fed through its peer (and its OpenGL view draws);
// without it, the editor has no window and nothing draws, so a test may stand in for the
// renderer's frame capture.
class EditorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("editor-window-test");
        ASSERT_TRUE (folder.createDirectory());
        recordingsFolder = folder.getChildFile ("Recordings");
        recDir = std::make_unique<ScopedEnvironment> ("DRIFTGLOW_REC_DIR", recordingsFolder.getFullPathName());

        processor = std::make_unique<DriftglowProcessor>();
        // As a host prepares it.
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        closeEditor();
        processor.reset();
        recDir.reset();
        folder.deleteRecursively();
    }

    void openEditor (bool onScreen)
    {
        editor = std::make_unique<DriftglowEditor> (*processor);

        if (onScreen)
        {
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
            peer = editor->getPeer();
            ASSERT_NE (peer, nullptr);
        }
    }

    void closeEditor()
    {
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();

        peer = nullptr;
        editor.reset();
    }

    // Mouse input through the window, as the display's events arrive; positions in editor pixels.
    void mouse (juce::Point<float> position, bool buttonDown)
    {
        time += 30;
        const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    void click (juce::Component& target)
    {
        const auto centre = editor->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        mouse (centre, false);
        mouse (centre, true);
        mouse (centre, false);
        time += 1000;   // no double-click with the next click
    }

    juce::Point<float> viewCentre()
    {
        auto& view = Access::view (*editor);
        return editor->getLocalPoint (&view, view.getLocalBounds().getCentre()).toFloat();
    }

    void wheel (float deltaY)
    {
        time += 30;
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, viewCentre(), time, details);
    }

    // Drops files on the picture and lets the drop's asynchronous delivery run: until the scene
    // changes, or for a fifth of a second when it does not.
    bool dropFiles (const juce::StringArray& paths)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = paths;
        info.position = viewCentre().toInt();
        const auto sceneBefore = value ("scene");
        // Each drag comes in from outside the window, as the display reports a drag leaving.
        peer->handleDragExit (info);
        peer->handleDragMove (info);
        const bool taken = peer->handleDragDrop (info);
        pumpUntil ([&] { return value ("scene") != sceneBefore; }, 200);
        return taken;
    }

    float value (const juce::String& id) const
    {
        return processor->parameters.getRawParameterValue (id)->load();
    }

    void setValue (const juce::String& id, float v)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    juce::String status() { return Access::statusLabel (*editor).getText(); }
    juce::String firstStatusLine() { return juce::StringArray::fromLines (status())[0]; }

    // One block of a quiet tone through the audio callback, as a host would deliver it.
    void processAudio (int blocks = 1)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, 0.1f * std::sin ((float) (i + b * 512) * 0.05f));

            processor->processBlock (buffer, midi);
        }
    }

    // Stands in for the renderer's capture while no window draws: hands over the frame now due
    // (a plain opaque picture), if any. Returns whether one was handed over.
    bool pushDueFrame()
    {
        auto& recorder = processor->recorder;
        const auto index = recorder.claimFrameIndex();

        if (index < 0)
            return false;

        const auto format = recorder.getFormat();
        std::vector<std::uint8_t> pixels ((size_t) format.width * (size_t) format.height * 4, 0x80);
        recorder.pushFrame (index, pixels.data());
        return true;
    }

    void expectStrip (const char* text, bool toggled, bool enabled, bool sizeBoxEnabled)
    {
        auto& button = Access::recordButton (*editor);
        EXPECT_EQ (button.getButtonText(), text);
        EXPECT_EQ (button.getToggleState(), toggled) << text;
        EXPECT_EQ (button.isEnabled(), enabled) << text;
        EXPECT_EQ (Access::recordSizeBox (*editor).isEnabled(), sizeBoxEnabled) << text;
    }

    juce::String hint() { return Access::hintLabel (*editor).getText(); }

    // Runs audio and hands over frames until the recorder has written something.
    void recordUntilWritten()
    {
        ASSERT_TRUE (pumpUntil ([&]
        {
            processAudio();
            pushDueFrame();
            return processor->recorder.getBytesWritten() > 0;
        }, 5000));
    }

    juce::File writePicture (const juce::String& name, juce::Colour colour = juce::Colours::orange)
    {
        juce::Image image (juce::Image::ARGB, 16, 12, true);
        image.clear (image.getBounds(), colour);
        auto file = folder.getChildFile (name);
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    juce::File folder, recordingsFolder;
    std::unique_ptr<ScopedEnvironment> recDir;
    std::unique_ptr<DriftglowProcessor> processor;
    std::unique_ptr<DriftglowEditor> editor;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// Stand-ins for xdg-open: a shell script of that name in `bin`, and PATH with `bin` first.
inline void writeStandInOpener (const juce::File& bin, const char* scriptBody)
{
    bin.createDirectory();
    const auto script = bin.getChildFile ("xdg-open");
    script.replaceWithText (juce::String ("#!/bin/sh\n") + scriptBody, false, false, "\n");
    script.setExecutePermission (true);
}

inline juce::String pathWithFirst (const juce::File& bin)
{
    return bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
}

// A stand-in for xdg-open, first on PATH: writes its argument count and arguments to a log.
struct StandInOpener
{
    explicit StandInOpener (const juce::File& folder)
        : bin (folder.getChildFile ("bin")),
          log (folder.getChildFile ("opener.log")),
          path ("PATH", pathWithFirst (bin)),
          logVariable ("DRIFTGLOW_TEST_OPENER_LOG", log.getFullPathName())
    {
        writeStandInOpener (bin, "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$DRIFTGLOW_TEST_OPENER_LOG.part\"\n"
                                 "mv \"$DRIFTGLOW_TEST_OPENER_LOG.part\" \"$DRIFTGLOW_TEST_OPENER_LOG\"\n");
    }

    // The arguments of the next call (waits for it), or an empty list after five seconds.
    juce::StringArray nextCall()
    {
        if (! pumpUntil ([this] { return log.existsAsFile(); }, 5000))
            return {};

        auto lines = juce::StringArray::fromLines (log.loadFileAsString().trimEnd());
        log.deleteFile();
        return lines;
    }

    juce::File bin, log;
    ScopedEnvironment path, logVariable;
};

inline bool anyFileNamed (const juce::File& root, const juce::String& name)
{
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile().getFileName() == name)
            return true;

    return false;
}
