#include "editor/DriftglowEditor.h"

#include "core/DriftglowProcessor.h"
#include "editor/StatusLine.h"
#include "recorder/VideoRecorder.h"
#include "visual/VisualRenderer.h"

#include <filesystem>

// The editor polls instead of listening: every 125 ms it follows the scene, the recorder and
// the record preset, and rebuilds the status line. Message thread only.

namespace
{
// How long the result of a take stays in the status line.
constexpr double resultMessageMs = 20000.0;

// Recorded time after which the first take of an editor asks for the panel picture.
constexpr double panelShotAfterSeconds = 2.0;

// A state restored while the window is open changes the preset behind the box's back; the box
// follows the processor, which is what the next take uses. An index outside the list selects
// nothing, as at construction.
void showPreset (juce::ComboBox& box, int preset)
{
    if (box.getSelectedItemIndex() == preset)
        return;

    if (juce::isPositiveAndBelow (preset, box.getNumItems()))
        box.setSelectedItemIndex (preset, juce::dontSendNotification);
    else
        box.setSelectedId (0, juce::dontSendNotification);
}

// Writes a PNG of the control panel to the file named by the variable, if any. The picture is
// taken and encoded first: a hidden panel gives an empty picture, and writing that would abort
// inside the PNG library after the file had been truncated. Anything but a regular file (or a
// file yet to be made) is left alone, so a pipe or device is never opened. Failures are silent.
void writePanelShot (juce::Component& panel)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("DRIFTGLOW_PANEL_SHOT", {});

    if (path.isEmpty())
        return;

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    const auto shot = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

    if (! shot.isValid() || shot.getWidth() <= 0 || shot.getHeight() <= 0)
        return;

    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (shot, png))
        return;

    std::error_code error;
    const auto status = std::filesystem::status (file.getFullPathName().toStdString(), error);

    if (std::filesystem::exists (status) && ! std::filesystem::is_regular_file (status))
        return;

    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return;

    out.setPosition (0);
    out.truncate();
    out.write (png.getData(), png.getDataSize());
}

// The values behind the status line. Each shared text is copied under its owner's lock, one
// owner at a time, and no lock is held while the label changes.
StatusLineInputs gatherStatus (const DriftglowProcessor& processor, const VisualRenderer* renderer,
                               double messageUntilMs, int scene)
{
    const auto& recorder = processor.recorder;

    StatusLineInputs in;
    in.hasRenderer = renderer != nullptr;

    if (renderer != nullptr)
    {
        in.shaderError = renderer->getErrorText();
        in.fps = renderer->getFps();
    }

    in.recorderState = recorder.getState();
    in.recordedSeconds = recorder.getRecordedSeconds();
    in.bytesWritten = recorder.getBytesWritten();
    in.heldFrames = recorder.getHeldFrames();
    in.recorderMessage = recorder.getStatusMessage();
    in.recorderMessageDue = messageUntilMs > juce::Time::getMillisecondCounterHiRes();
    in.processorStatus = processor.getStatus();
    in.scene = scene;
    in.imageName = processor.getImageName();
    in.modelName = processor.getModelName();
    return in;
}
} // namespace

void DriftglowEditor::timerCallback()
{
    if (getScene() != lastScene)
        updateControls();

    updateRecordButton();
    showPreset (recordSizeBox, processor.recordPreset);

    const auto text = makeStatusText (gatherStatus (processor, renderer.get(), messageUntilMs, getScene()));

    auto& recorder = processor.recorder;

    if (! panelShotTaken && recorder.getState() == RecorderState::recording
        && recorder.getRecordedSeconds() > panelShotAfterSeconds)
    {
        panelShotTaken = true;   // one attempt per editor, whatever happens
        writePanelShot (panel);
    }

    if (text != statusLabel.getText())
        statusLabel.setText (text, juce::dontSendNotification);
}

void DriftglowEditor::updateRecordButton()
{
    const auto state = processor.recorder.getState();

    if ((int) state == lastRecorderState)
        return;

    // A take was cancelled, stopped or saved since the last look: show its result for a while.
    // The first call after construction (-1) never opens that window.
    if (state == RecorderState::idle && lastRecorderState > 0)
        messageUntilMs = juce::Time::getMillisecondCounterHiRes() + resultMessageMs;

    lastRecorderState = (int) state;

    const auto look = recordStripLookFor (state);
    recordButton.setButtonText (look.buttonText);
    recordButton.setToggleState (look.buttonToggled, juce::dontSendNotification);
    recordButton.setEnabled (look.buttonEnabled);
    recordSizeBox.setEnabled (look.sizeBoxEnabled);

    updateHint();
}

void DriftglowEditor::updateHint()
{
    const auto hint = makeHintText (processor.recorder.getState(), getScene());

    if (hint != hintLabel.getText())
        hintLabel.setText (hint, juce::dontSendNotification);
}
