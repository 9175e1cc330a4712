/*
 * Builds and runs the plug-in's editor window: a picture view and a side panel of controls for the
 * processor's parameters. The constructor builds each group of controls in turn, binding combo
 * boxes and sliders to parameters through attachments, then creates the renderer on the view,
 * sizes the window and starts a timer. Page and panel visibility are kept on the processor; the
 * window's start size and the record preset are read from there. Three environment variables
 * change start-up: a dump mode with a fixed size and visible panel, opening on the effects page,
 * and recording from the start.
 */
#include "editor/DriftglowEditor.h"

#include "core/DriftglowProcessor.h"
#include "core/Parameters.h"
#include "visual/VisualRenderer.h"

#include <cmath>

namespace
{
// One tip per effect, in the order of the effect list; each goes on the effect's label and slider.
const juce::StringArray fxTooltips {
    "Cuts the picture in and out",
    "Full brightness at the start of each cycle, fading until the next",
    "Moves the picture through the colours. White and grey are tinted; colours have their hue turned",
    "Kicks the picture larger at the start of each cycle",
    "Jolts the picture at the start of each cycle",
    "Rocks the picture left and right",
    "Pulls red and blue apart",
    "Slices of the picture jump sideways",
    "Pumps the glow around bright parts",
    "Breaks the picture into blocks that resolve"
};

// Window limits in pixels; applyStartSize clamps the stored size into them, so a stored 400 x 300
// opens at 520 x 680.
constexpr int minimumWidth = 520, minimumHeight = 680;
constexpr int maximumWidth = 7680, maximumHeight = 4320;
// Size asked for in dump mode, before the same clamping.
constexpr int dumpWidth = 1060, dumpHeight = 640;
// About eight timer callbacks a second.
constexpr int timerIntervalMs = 125;

// A variable that is missing or empty counts as not set.
juce::String readEnvironment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

void fillBox (juce::ComboBox& box, const juce::StringArray& items)
{
    // Item IDs start at 1, so list index i gets ID i + 1; a ComboBox reports ID 0 when nothing is
    // selected.
    box.addItemList (items, 1);
}

// Horizontal slider with its value box on the right, as every reaction, look and tempo row has.
void setUpValueSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 18);
    // Wheel turns over the panel do not move these sliders.
    slider.setScrollWheelEnabled (false);
}

// The attachment installs the parameter's own text function, which would override the decimals.
void showDecimals (juce::Slider& slider, int decimals)
{
    slider.textFromValueFunction = nullptr;
    slider.setNumDecimalPlacesToDisplay (decimals);
}
} // namespace

DriftglowEditor::DriftglowEditor (DriftglowProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p)
{
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);
    addAndMakeVisible (view);
    addAndMakeVisible (panel);

    buildTitleAndHeaders();
    buildSceneBoxes();
    buildSourceButtons();
    buildRecordStrip();
    buildPageButtons();
    buildSyncControls();
    buildEffectRows();
    buildColorModeRow();
    buildSliderRows();
    buildStatusLabels();
    // Controls copy some colours (a slider's value box, a box's text) from the look-and-feel they
    // find when they are made, before they have a parent; let them take this window's again.
    sendLookAndFeelChange();
    // Routes the view's double-click, wheel and drag callbacks to this editor's handlers.
    connectView();

    // Made after the view's callbacks are connected; it is given the processor and the view it
    // draws into.
    renderer = std::make_unique<VisualRenderer> (processor, view);

    applyStartSize();
    // The flag is set only once all controls, the renderer and the window size are in place;
    // resized is then run by hand to lay everything out.
    constructed = true;
    resized();

    // Set before updateControls so the first update already shows the effects page.
    if (readEnvironment ("DRIFTGLOW_PAGE") == "fx")
        processor.editorPage = fxPage;

    updateControls();
    updateRecordButton();
    // The timer starts only after the controls have their first values.
    startTimer (timerIntervalMs);

    // Unattended sessions start recording with the window; a refusal shows in the status line.
    if (readEnvironment ("DRIFTGLOW_AUTOREC").isNotEmpty())
        processor.startRecording();
}

DriftglowEditor::~DriftglowEditor()
{
    // The timer stops first so no callback runs while members are being torn down.
    stopTimer();
    // Any model drag still in progress is ended before the window goes.
    endModelDrag();
    endRecording();
    // The renderer detaches its context from the view, which must still exist then.
    renderer.reset();
    // The look-and-feel member is destroyed after this body, so the window must stop using it
    // here.
    setLookAndFeel (nullptr);
}

void DriftglowEditor::buildTitleAndHeaders()
{
    titleLabel.setText ("DRIFTGLOW", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (17.0f, juce::Font::bold).withExtraKerningFactor (0.14f));
    titleLabel.setBorderSize (juce::BorderSize<int> (0));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (DriftglowLookAndFeel::accent));
    panel.addAndMakeVisible (titleLabel);

    addSectionHeader (sceneHeader, "SCENE");
    addSectionHeader (sourceHeader, "SOURCE");
    addSectionHeader (reactHeader, "REACT");
    addSectionHeader (lookHeader, "LOOK");
}

void DriftglowEditor::buildSceneBoxes()
{
    fillBox (sceneBox, sceneNames);
    fillBox (imageModeBox, imageModeNames);
    fillBox (modelModeBox, modelModeNames);
    fillBox (imageFitBox, imageFitNames);

    for (auto* box : { &sceneBox, &imageModeBox, &modelModeBox, &imageFitBox })
        panel.addAndMakeVisible (*box);

    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    // Each box is filled before its attachment exists, because the attachment selects the
    // parameter's current choice when it is made; items match by position in the same lists the
    // parameters use.
    sceneAttachment = std::make_unique<ComboBoxAttachment> (processor.parameters, "scene", sceneBox);
    imageModeAttachment = std::make_unique<ComboBoxAttachment> (processor.parameters, "imageMode", imageModeBox);
    modelModeAttachment = std::make_unique<ComboBoxAttachment> (processor.parameters, "modelMode", modelModeBox);
    imageFitAttachment = std::make_unique<ComboBoxAttachment> (processor.parameters, "imageFit", imageFitBox);
}

void DriftglowEditor::buildSourceButtons()
{
    panel.addAndMakeVisible (loadButton);
    panel.addAndMakeVisible (sourceButton);
    panel.addAndMakeVisible (hideButton);

    hideButton.setButtonText ("Hide controls");
    hideButton.setTooltip ("Double-click the picture to bring the controls back");

    loadButton.onClick = [this] { loadButtonClicked(); };
    sourceButton.onClick = [this] { sourceButtonClicked(); };
    hideButton.onClick = [this] { hideButtonClicked(); };
}

void DriftglowEditor::buildRecordStrip()
{
    addSectionHeader (recordHeader, "RECORD");

    // This box starts from processor.recordPreset rather than being attached to an automatable
    // parameter.
    fillBox (recordSizeBox, recordPresetNames);
    // An index outside the list selects nothing.
    recordSizeBox.setSelectedItemIndex (processor.recordPreset, juce::dontSendNotification);
    recordSizeBox.setTooltip ("Size and frame rate of the video");
    // onChange is set after the initial selection, which is made without a notification, so
    // recordSizeChanged does not run during construction.
    recordSizeBox.onChange = [this] { recordSizeChanged(); };
    panel.addAndMakeVisible (recordSizeBox);

    recordButton.setButtonText ("Record");
    recordButton.getProperties().set ("danger", true);
    recordButton.setTooltip ("Records a video with a transparent background. It starts when playback starts "
                             "and ends when playback stops.");
    recordButton.onClick = [this] { recordButtonClicked(); };
    panel.addAndMakeVisible (recordButton);

    folderButton.setButtonText ("Folder");
    folderButton.setTooltip ("Show the recorded videos");
    folderButton.onClick = [this] { folderButtonClicked(); };
    panel.addAndMakeVisible (folderButton);
}

void DriftglowEditor::buildPageButtons()
{
    mainPageButton.setButtonText ("Main");
    mainPageButton.setTooltip ("Scene, source and look");
    mainPageButton.onClick = [this] { mainPageClicked(); };
    panel.addAndMakeVisible (mainPageButton);

    fxPageButton.setButtonText ("FX");
    fxPageButton.setTooltip ("Effects in time with the music");
    fxPageButton.onClick = [this] { fxPageClicked(); };
    panel.addAndMakeVisible (fxPageButton);
}

void DriftglowEditor::buildSyncControls()
{
    addSectionHeader (syncHeader, "SYNC");
    addSectionHeader (effectsHeader, "EFFECTS");

    fillBox (fxSyncBox, fxSyncNames);
    fxSyncBox.setTooltip ("Host tempo: effects follow the host's tempo and bar position. "
                          "Free: they run at the tempo set here.");
    panel.addAndMakeVisible (fxSyncBox);
    fxSyncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.parameters,
                                                                                                 "fxSync", fxSyncBox);

    setUpValueSlider (fxBpmSlider);
    fxBpmSlider.setTooltip ("Tempo in BPM, used when Sync is Free or the host reports no tempo");
    panel.addAndMakeVisible (fxBpmSlider);
    fxBpmAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters,
                                                                                              "fxBpm", fxBpmSlider);
    // One decimal matches the parameter's 0.1 BPM step.
    showDecimals (fxBpmSlider, 1);
}

void DriftglowEditor::buildEffectRows()
{
    for (int i = 0; i < fxNames.size(); ++i)
    {
        // Rows follow fxNames order, so index i pairs the name, the tooltip and the parameters
        // fxParamIds[i] and fxParamIds[i] + "Rate", for example "fxPulse" and "fxPulseRate".
        auto* row = fxRows.add (std::make_unique<FxRow>());

        row->label.setText (fxNames[i], juce::dontSendNotification);
        row->label.setFont (juce::Font (13.0f));
        row->label.setMinimumHorizontalScale (1.0f);
        row->label.setTooltip (fxTooltips[i]);
        panel.addAndMakeVisible (row->label);

        row->amountSlider.setSliderStyle (juce::Slider::LinearHorizontal);
        // Unlike the value sliders, effect amount sliders show no value box.
        row->amountSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        row->amountSlider.setScrollWheelEnabled (false);
        row->amountSlider.setTooltip (fxTooltips[i]);
        panel.addAndMakeVisible (row->amountSlider);

        fillBox (row->rateBox, fxRateNames);
        row->rateBox.setTooltip ("Length of one cycle");
        panel.addAndMakeVisible (row->rateBox);

        row->amountAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.parameters, fxParamIds[i], row->amountSlider);
        row->rateAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
            processor.parameters, fxParamIds[i] + "Rate", row->rateBox);
    }
}

void DriftglowEditor::buildColorModeRow()
{
    colorModeLabel.setText ("Color mode", juce::dontSendNotification);
    colorModeLabel.setFont (juce::Font (13.0f));
    colorModeLabel.setColour (juce::Label::textColourId, juce::Colour (DriftglowLookAndFeel::dimText));
    panel.addAndMakeVisible (colorModeLabel);

    fillBox (fxColorModeBox, fxColorModeNames);
    fxColorModeBox.setTooltip ("Cycle: glide through the colours over each cycle. "
                               "Step: jump to a new colour at the start of each cycle.");
    panel.addAndMakeVisible (fxColorModeBox);
    fxColorModeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        processor.parameters, "fxColorMode", fxColorModeBox);
}

void DriftglowEditor::buildSliderRows()
{
    // Each ID names a float parameter from createParameterLayout; the last three, Turn, Tilt and
    // Spin, are marked model-only.
    addSliderRow ("sensitivity", "Sensitivity", false);
    addSliderRow ("smoothing", "Smoothing", false);
    addSliderRow ("amount", "Intensity", false);
    addSliderRow ("speed", "Speed", false);
    addSliderRow ("zoom", "Zoom", false);
    addSliderRow ("trails", "Trails", false);
    addSliderRow ("glow", "Glow", false);
    addSliderRow ("hue", "Hue", false);
    addSliderRow ("saturation", "Saturation", false);
    addSliderRow ("brightness", "Brightness", false);
    addSliderRow ("turn", "Turn", true);
    addSliderRow ("tilt", "Tilt", true);
    addSliderRow ("spin", "Spin", true);
}

void DriftglowEditor::buildStatusLabels()
{
    for (auto* label : { &statusLabel, &hintLabel })
    {
        label->setFont (juce::Font (12.0f));
        label->setColour (juce::Label::textColourId, juce::Colour (DriftglowLookAndFeel::dimText));
        label->setJustificationType (juce::Justification::topLeft);
        label->setMinimumHorizontalScale (1.0f);
        panel.addAndMakeVisible (*label);
    }
}

void DriftglowEditor::connectView()
{
    view.onDoubleClick = [this] { viewDoubleClicked(); };
    view.onWheel = [this] (float deltaY) { viewWheelMoved (deltaY); };
    view.onDrag = [this] (juce::Point<float> offset, bool began, bool ended) { viewDragged (offset, began, ended); };
}

// The stored size may be anything the plug-in state accepted; the window opens within its limits.
void DriftglowEditor::applyStartSize()
{
    auto width = processor.editorWidth;
    auto height = processor.editorHeight;

    // Dump mode forces its own size and shows the panel whatever the stored state says.
    if (readEnvironment ("DRIFTGLOW_DUMP").isNotEmpty())
    {
        width = dumpWidth;
        height = dumpHeight;
        processor.panelVisible = true;
    }

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    setSize (juce::jlimit (minimumWidth, maximumWidth, width), juce::jlimit (minimumHeight, maximumHeight, height));
}

void DriftglowEditor::addSectionHeader (juce::Label& header, const juce::String& text)
{
    header.setText (text, juce::dontSendNotification);
    header.setFont (juce::Font (11.0f, juce::Font::bold).withExtraKerningFactor (0.14f));
    header.setColour (juce::Label::textColourId, juce::Colour (DriftglowLookAndFeel::dimText));
    panel.addAndMakeVisible (header);
}

void DriftglowEditor::addSliderRow (const juce::String& paramId, const juce::String& text, bool modelOnly)
{
    // Rows are kept in creation order, which is the order buildSliderRows adds them.
    auto* row = sliderRows.add (std::make_unique<SliderRow>());
    row->modelOnly = modelOnly;

    row->label.setText (text, juce::dontSendNotification);
    row->label.setFont (juce::Font (13.0f));
    row->label.setMinimumHorizontalScale (1.0f);
    panel.addAndMakeVisible (row->label);

    setUpValueSlider (row->slider);
    panel.addAndMakeVisible (row->slider);

    // The attachment copies the parameter's range into the slider, which the decimals choice below
    // reads; speed, which ends at 3, shows two decimals.
    row->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters,
                                                                                              paramId, row->slider);
    // Wide ranges (hue, turn, tilt in degrees) show whole numbers; a range ending at 100 keeps 2.
    showDecimals (row->slider, row->slider.getMaximum() > 100.0 ? 0 : 2);
}

void DriftglowEditor::setPage (int page)
{
    // Stored on the processor, then the controls are refreshed to show the chosen page.
    processor.editorPage = page;
    updateControls();
}

void DriftglowEditor::setPanelVisible (bool visible)
{
    processor.panelVisible = visible;
    // resized is run at once so the layout follows the new value.
    resized();
}

void DriftglowEditor::setParameterValue (const juce::String& paramId, float value)
{
    // An ID that names no parameter does nothing.
    if (auto* parameter = processor.parameters.getParameter (paramId))
    {
        const auto& range = parameter->getNormalisableRange();
        // snapToLegalValue clamps into the range and onto its step before the value is normalised
        // for the host: zoom 5.0 becomes 4.0 and then 1.0.
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }
}

int DriftglowEditor::getScene() const
{
    // Rounds halves to even, as the current rounding mode does.
    return (int) std::nearbyint (processor.parameters.getRawParameterValue ("scene")->load());
}

// Closing the window ends a take: an armed one is cancelled, a running one saves its file.
void DriftglowEditor::endRecording()
{
    processor.recorder.stop();
}
