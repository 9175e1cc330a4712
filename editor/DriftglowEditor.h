#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/DriftglowLookAndFeel.h"
#include "visual/VisualView.h"

#include <memory>

class DriftglowProcessor;
class VisualRenderer;

// The plug-in's window: the picture on the left and a control panel 252 px wide on the right
// that can be hidden. The panel has two pages, Main (scene, source, reaction and look) and FX
// (tempo sync and the ten beat-synced effects); the record strip, status line and Hide button
// sit below both. Everything that must outlive a closed window (size, panel visibility, page,
// record preset) lives in the processor. Message thread only.
class DriftglowEditor : public juce::AudioProcessorEditor,
                        public juce::FileDragAndDropTarget,
                        public juce::Timer
{
public:
    explicit DriftglowEditor (DriftglowProcessor& processor);
    ~DriftglowEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void timerCallback() override;

    // Applies the show/hide rules of the current page and scene, the button texts and the
    // hint, then lays the panel out again.
    void updateControls();
    // Remembers the page in the processor (0 = Main, 1 = FX) and updates the controls.
    void setPage (int page);
    // Remembers the panel visibility in the processor and lays the window out again.
    void setPanelVisible (bool visible);
    // Sets a parameter by ID (snapped to a legal value, then normalised) and tells the host; an
    // unknown ID does nothing. No change gesture is opened.
    void setParameterValue (const juce::String& paramId, float value);
    // The "scene" parameter rounded to the nearest integer.
    int getScene() const;

    // Keeps the Record button, its texts and the record-size box in line with the recorder.
    void updateRecordButton();
    // Sets the hint under the Main page for the scene and the recorder's state.
    void updateHint();

    // Control callbacks.
    void loadButtonClicked();
    void sourceButtonClicked();
    void hideButtonClicked();
    void recordSizeChanged();
    void recordButtonClicked();
    void folderButtonClicked();
    void mainPageClicked();
    void fxPageClicked();
    void viewDoubleClicked();
    void viewWheelMoved (float deltaY);
    void viewDragged (juce::Point<float> offset, bool began, bool ended);

    // File choice and loading.
    void chooseFile (bool model);
    void fileChosen (const juce::FileChooser& chooser);
    void loadFile (const juce::File& file);

    // Pages of the control panel, as kept in the processor's editorPage.
    enum EditorPage
    {
        mainPage = 0,
        fxPage = 1
    };

    // One reaction or look control: its text, slider and binding.
    struct SliderRow
    {
        juce::Label label;
        juce::Slider slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        bool modelOnly = false;
    };

    // One beat-synced effect: its name, amount and cycle length.
    struct FxRow
    {
        juce::Label label;
        juce::Slider amountSlider;
        juce::ComboBox rateBox;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> amountAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> rateAttachment;
    };

private:
    friend struct DriftglowEditorTestAccess;

    void addSliderRow (const juce::String& paramId, const juce::String& text, bool modelOnly);
    void addSectionHeader (juce::Label& header, const juce::String& text);
    void layoutSliderRow (juce::Rectangle<int>& area, SliderRow& row);

    // Construction steps, in the order the constructor runs them.
    void buildTitleAndHeaders();
    void buildSceneBoxes();
    void buildSourceButtons();
    void buildRecordStrip();
    void buildPageButtons();
    void buildSyncControls();
    void buildEffectRows();
    void buildColorModeRow();
    void buildSliderRows();
    void buildStatusLabels();
    void connectView();
    void applyStartSize();

    // Layout steps of resized().
    void layoutTitleRow (juce::Rectangle<int>& area);
    void layoutFxPage (juce::Rectangle<int>& area);
    void layoutSceneAndSource (juce::Rectangle<int>& area);
    void layoutMainPage (juce::Rectangle<int>& area);
    void layoutBottomStrip (juce::Rectangle<int>& area);
    void layoutHint (juce::Rectangle<int> area);

    // Ends a take as the Record button does: cancels an armed one, asks a running one to save.
    void endRecording();

    // Turning the model by dragging: opens the change gestures on "turn" and "tilt" at the
    // press, and closes an open pair (also from the destructor and before a new press, so a
    // lost release never leaves the host's automation touched).
    void beginModelDrag();
    void endModelDrag();

    DriftglowProcessor& processor;
    DriftglowLookAndFeel lookAndFeel;
    VisualView view;
    juce::Component panel;
    juce::Label titleLabel;
    juce::Label sceneHeader, sourceHeader, reactHeader, lookHeader, recordHeader;
    juce::Label statusLabel;
    juce::Label hintLabel;
    juce::ComboBox sceneBox, imageModeBox, modelModeBox, imageFitBox, recordSizeBox;
    juce::TextButton loadButton, sourceButton, hideButton, recordButton, folderButton;
    juce::TooltipWindow tooltipWindow { this, 600 };
    int lastRecorderState = -1;
    double messageUntilMs = 0.0;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> sceneAttachment, imageModeAttachment,
        modelModeAttachment, imageFitAttachment;
    juce::OwnedArray<SliderRow> sliderRows;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::TextButton mainPageButton, fxPageButton;
    juce::Label syncHeader, effectsHeader;
    juce::Label colorModeLabel;
    juce::ComboBox fxSyncBox, fxColorModeBox;
    juce::Slider fxBpmSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> fxSyncAttachment, fxColorModeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> fxBpmAttachment;
    juce::OwnedArray<FxRow> fxRows;
    int lastScene = -1;
    float dragStartTurn = 0.0f, dragStartTilt = 0.0f;
    bool dragging = false;
    bool constructed = false;
    bool panelShotTaken = false;
    std::unique_ptr<VisualRenderer> renderer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DriftglowEditor)
};
