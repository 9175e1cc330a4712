#include "editor/DriftglowEditor.h"

#include "core/DriftglowProcessor.h"
#include "editor/FolderOpener.h"
#include "editor/ViewGestures.h"
#include "models/ModelLoader.h"
#include "recorder/VideoRecorder.h"

// What the user's actions do: the buttons, the record-size box, the picture's mouse gestures,
// the file dialog and drops. Message thread only.

namespace
{
const char* const imageWildcard = "*.png;*.jpg;*.jpeg;*.gif;*.webp";

// A dropped or chosen path is judged by its extension only (case-insensitive); whether the
// file exists and what it holds is the loaders' business.
juce::File fileFromPath (const juce::String& path)
{
    return juce::File::createFileWithoutCheckingPath (path);
}

bool isLoadableFile (const juce::File& file)
{
    return isSupportedModelFile (file) || DriftglowProcessor::isImageFile (file);
}
} // namespace

//==============================================================================
void DriftglowEditor::loadButtonClicked()
{
    chooseFile (getScene() == 1);
}

void DriftglowEditor::chooseFile (bool model)
{
    const auto title = model ? juce::String ("Choose a 3D model") : juce::String ("Choose an image");
    const auto wildcard = model ? getModelFileWildcard() : juce::String (imageWildcard);

    fileChooser = std::make_unique<juce::FileChooser> (title, juce::File(), wildcard);

    // The dialog may answer after the window has closed; then the answer is dropped.
    juce::Component::SafePointer<DriftglowEditor> editor (this);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [editor] (const juce::FileChooser& chooser)
                              {
                                  if (editor != nullptr)
                                      editor->fileChosen (chooser);
                              });
}

void DriftglowEditor::fileChosen (const juce::FileChooser& chooser)
{
    // A cancelled dialog gives an empty result.
    const auto file = chooser.getResult();

    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        loadFile (file);
}

void DriftglowEditor::loadFile (const juce::File& file)
{
    // The scene switches at once, even if the load fails later; the status line tells why.
    if (isSupportedModelFile (file))
    {
        processor.loadModel (file);
        setParameterValue ("scene", 1.0f);
    }
    else if (DriftglowProcessor::isImageFile (file))
    {
        processor.loadImage (file);
        setParameterValue ("scene", 0.0f);
    }
}

bool DriftglowEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (isLoadableFile (fileFromPath (path)))
            return true;

    return false;
}

void DriftglowEditor::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        const auto file = fileFromPath (path);

        if (isLoadableFile (file))
        {
            loadFile (file);
            return;
        }
    }
}

//==============================================================================
void DriftglowEditor::sourceButtonClicked()
{
    if (getScene() == 1)
        processor.clearModel();
    else
        processor.usePlaceholderImage();
}

void DriftglowEditor::hideButtonClicked()
{
    setPanelVisible (false);
}

void DriftglowEditor::viewDoubleClicked()
{
    setPanelVisible (! processor.panelVisible);
}

void DriftglowEditor::mainPageClicked()
{
    setPage (mainPage);
}

void DriftglowEditor::fxPageClicked()
{
    setPage (fxPage);
}

void DriftglowEditor::recordSizeChanged()
{
    // No selection stores the first preset.
    processor.recordPreset = juce::jmax (0, recordSizeBox.getSelectedItemIndex());
}

void DriftglowEditor::recordButtonClicked()
{
    // Stopping moves the shared state by compare-and-swap only, so a take the audio thread has
    // just started is asked to save rather than cancelled behind its back.
    if (processor.recorder.getState() != RecorderState::idle)
        processor.recorder.stop();
    else
        processor.startRecording();   // a failure shows in the status line

    updateRecordButton();
}

void DriftglowEditor::folderButtonClicked()
{
    // A file manager cannot be asked to select a file here, so the last take's folder opens.
    const auto last = processor.recorder.getLastFile();

    if (last.existsAsFile())
    {
        FolderOpener::getInstance()->open (last.getParentDirectory());
        return;
    }

    // An unusable setting (a relative "DRIFTGLOW_REC_DIR", no home folder) names no folder.
    const auto folder = DriftglowProcessor::getRecordingsFolder();

    if (folder != juce::File() && folder.createDirectory().wasOk() && folder.isDirectory())
        FolderOpener::getInstance()->open (folder);
}

//==============================================================================
void DriftglowEditor::viewWheelMoved (float deltaY)
{
    if (auto* zoom = processor.parameters.getRawParameterValue ("zoom"))
        setParameterValue ("zoom", zoomAfterWheel (zoom->load(), deltaY));
}

void DriftglowEditor::viewDragged (juce::Point<float> offset, bool began, bool ended)
{
    if (began)
    {
        // A release that never arrived (the pointer was taken elsewhere) must not leave the
        // host's automation touched.
        endModelDrag();

        if (getScene() == 1)
            beginModelDrag();

        return;
    }

    // The scene is not looked at again, so a drag that began on the model always finishes.
    if (! dragging)
        return;

    setParameterValue ("turn", turnAfterDrag (dragStartTurn, offset.x));
    setParameterValue ("tilt", tiltAfterDrag (dragStartTilt, offset.y));

    if (ended)
        endModelDrag();
}

void DriftglowEditor::beginModelDrag()
{
    auto* turn = processor.parameters.getParameter ("turn");
    auto* tilt = processor.parameters.getParameter ("tilt");

    if (turn == nullptr || tilt == nullptr)
        return;

    dragging = true;
    dragStartTurn = processor.parameters.getRawParameterValue ("turn")->load();
    dragStartTilt = processor.parameters.getRawParameterValue ("tilt")->load();
    turn->beginChangeGesture();
    tilt->beginChangeGesture();
}

void DriftglowEditor::endModelDrag()
{
    if (! dragging)
        return;

    dragging = false;

    for (auto* id : { "turn", "tilt" })
        if (auto* parameter = processor.parameters.getParameter (id))
            parameter->endChangeGesture();
}
