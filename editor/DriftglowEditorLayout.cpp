/*
 * Places the window's controls and decides which of them show. resized() splits the window into
 * the picture and, when the processor says the panel is shown, a 252 px panel on the right. It
 * then fills the panel's content from the top with the title row, the FX page, the scene and
 * source block and the Main page, takes the bottom strip from below, and gives the hint whatever
 * is left between them. updateControls() sets visibility from the page and scene first and then
 * calls resized(), because layoutSliderRow and layoutSceneAndSource read that visibility to decide
 * what takes height.
 */
#include "editor/DriftglowEditor.h"

#include "core/DriftglowProcessor.h"
#include "visual/VisualRenderer.h"

#include <cmath>

namespace
{
// The content inside the panel is this width minus 14 px on each side, so 224 px; for example, a
// slider row gives its label 76 px and its slider the other 148.
constexpr int panelWidth = 252;
constexpr int sectionHeaderHeight = 15;
constexpr int rowHeight = 26;
constexpr int sliderRowHeight = 23;
constexpr int sectionGap = 12;

// Moves the top down by 2 and shrinks the height by 4, never below 0.
juce::Rectangle<int> insetVertically (juce::Rectangle<int> r)
{
    return { r.getX(), r.getY() + 2, r.getWidth(), juce::jmax (0, r.getHeight() - 4) };
}
} // namespace

void DriftglowEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (DriftglowLookAndFeel::windowBackground));

    // The panel's background is filled here by the editor, and only while the panel is shown.
    if (processor.panelVisible)
    {
        g.setColour (juce::Colour (DriftglowLookAndFeel::panelBackground));
        g.fillRect (panel.getBounds());
    }
}

void DriftglowEditor::resized()
{
    // Sizes set while the constructor is still running are not stored, so they cannot overwrite
    // the size the processor remembers.
    if (constructed)
    {
        processor.editorWidth = getWidth();
        processor.editorHeight = getHeight();
    }

    const bool panelShown = processor.panelVisible;
    panel.setVisible (panelShown);

    auto area = getLocalBounds();

    // A hidden panel leaves the whole width to the picture.
    if (panelShown)
        panel.setBounds (area.removeFromRight (panelWidth));

    view.setBounds (area);

    // The renderer may not exist; when it does, it follows the view's size on every layout.
    if (renderer != nullptr)
        renderer->setViewSize (view.getWidth(), view.getHeight());

    // With the panel hidden, nothing inside it is laid out, and its children keep their old bounds
    // until it shows again.
    if (! panelShown)
        return;

    auto content = panel.getLocalBounds().reduced (14, 12);

    layoutTitleRow (content);

    // On the FX page its controls come directly under the title, above the scene block, which then
    // takes no height.
    if (processor.editorPage != mainPage)
        layoutFxPage (content);

    layoutSceneAndSource (content);

    if (processor.editorPage == mainPage)
        layoutMainPage (content);

    // The strip is cut from the bottom after the page content has taken its rows, 120 px in all
    // (24 + 6 + 34 + 6 + 26 + 3 + 15 + 6), and the hint gets the gap left between them.
    layoutBottomStrip (content);

    layoutHint (content);
}

// The hint gets the top of what is left, at most 48 px. Room for less than one line of its text
// would only show cut-off glyphs, so the hint then takes no height at all. One line needs the
// font's height plus the label's border above and below it (14 px in all), which in the
// "Model 3D" scene leaves no hint up to a window height of 687.
void DriftglowEditor::layoutHint (juce::Rectangle<int> area)
{
    auto height = juce::jmin (48, area.getHeight());
    const auto oneLine = (int) std::ceil (hintLabel.getFont().getHeight()) + hintLabel.getBorderSize().getTopAndBottom();

    if (height < oneLine)
        height = 0;

    hintLabel.setBounds (area.withHeight (height));
}

void DriftglowEditor::layoutTitleRow (juce::Rectangle<int>& area)
{
    auto row = area.removeFromTop (rowHeight);
    // Each page button is 42 px wide with a 4 px gap between them, which leaves the title 136 of
    // the 224 px; insetVertically turns the 26 px row into 22 px buttons.
    fxPageButton.setBounds (insetVertically (row.removeFromRight (42)));
    row.removeFromRight (4);
    mainPageButton.setBounds (insetVertically (row.removeFromRight (42)));
    titleLabel.setBounds (row);
    area.removeFromTop (8);
}

void DriftglowEditor::layoutFxPage (juce::Rectangle<int>& area)
{
    syncHeader.setBounds (area.removeFromTop (sectionHeaderHeight));
    area.removeFromTop (3);
    auto syncRow = area.removeFromTop (rowHeight);
    fxSyncBox.setBounds (syncRow.removeFromLeft (108));
    syncRow.removeFromLeft (5);
    fxBpmSlider.setBounds (syncRow);

    area.removeFromTop (sectionGap);
    effectsHeader.setBounds (area.removeFromTop (sectionHeaderHeight));
    area.removeFromTop (3);

    for (int i = 0; i < fxRows.size(); ++i)
    {
        auto& fx = *fxRows[i];
        auto row = area.removeFromTop (rowHeight);
        // Each effect row gives 66 px to the rate box, a 5 px gap and 86 px to the name, and the
        // amount slider gets the remaining 67 px.
        fx.rateBox.setBounds (insetVertically (row.removeFromRight (66)));
        row.removeFromRight (5);
        fx.label.setBounds (row.removeFromLeft (86));
        fx.amountSlider.setBounds (row);

        // The colour mode belongs to Color Shift, so its row follows that effect.
        if (i == 2)
        {
            auto colorRow = area.removeFromTop (rowHeight);
            fxColorModeBox.setBounds (insetVertically (colorRow.removeFromRight (66)));
            colorModeLabel.setBounds (colorRow);
        }
    }
}

void DriftglowEditor::layoutSceneAndSource (juce::Rectangle<int>& area)
{
    // Placed on both pages; the FX page gives the scene block no height.
    const bool onMain = processor.editorPage == mainPage;
    sceneHeader.setBounds (area.removeFromTop (onMain ? sectionHeaderHeight : 0));
    area.removeFromTop (onMain ? 3 : 0);
    sceneBox.setBounds (area.removeFromTop (onMain ? rowHeight : 0));
    area.removeFromTop (onMain ? sectionGap : 0);

    // The FX page and scenes other than 0 and 1 hide the source header, and then no source control
    // is placed.
    if (! sourceHeader.isVisible())
        return;

    sourceHeader.setBounds (area.removeFromTop (sectionHeaderHeight));
    area.removeFromTop (3);

    auto modeRow = area.removeFromTop (rowHeight);

    // Scene 0 puts the 68 px fit box beside a 151 px image mode box; scene 1 gives the model mode
    // box the whole row.
    if (imageFitBox.isVisible())
    {
        imageFitBox.setBounds (modeRow.removeFromRight (68));
        modeRow.removeFromRight (5);
        imageModeBox.setBounds (modeRow);
    }
    else
    {
        modelModeBox.setBounds (modeRow);
    }

    area.removeFromTop (5);
    auto buttonRow = area.removeFromTop (rowHeight);
    sourceButton.setBounds (buttonRow.removeFromRight (86));
    buttonRow.removeFromRight (5);
    loadButton.setBounds (buttonRow);
    area.removeFromTop (sectionGap);
}

void DriftglowEditor::layoutMainPage (juce::Rectangle<int>& area)
{
    reactHeader.setBounds (area.removeFromTop (sectionHeaderHeight));
    area.removeFromTop (2);

    // The first four rows in sliderRows go under the reaction header and every later one under the
    // look header, in the order the array holds them.
    for (int i = 0; i < 4; ++i)
        layoutSliderRow (area, *sliderRows[i]);

    area.removeFromTop (10);
    lookHeader.setBounds (area.removeFromTop (sectionHeaderHeight));
    area.removeFromTop (2);

    for (int i = 4; i < sliderRows.size(); ++i)
        layoutSliderRow (area, *sliderRows[i]);

    area.removeFromTop (10);
}

// The bottom strip gets whatever the page content above left over.
void DriftglowEditor::layoutBottomStrip (juce::Rectangle<int>& area)
{
    hideButton.setBounds (area.removeFromBottom (24));
    area.removeFromBottom (6);
    statusLabel.setBounds (area.removeFromBottom (34));
    area.removeFromBottom (6);

    auto row = area.removeFromBottom (rowHeight);
    recordButton.setBounds (row.removeFromRight (62));
    row.removeFromRight (5);
    folderButton.setBounds (row.removeFromRight (54));
    row.removeFromRight (5);
    recordSizeBox.setBounds (row);

    area.removeFromBottom (3);
    recordHeader.setBounds (area.removeFromBottom (sectionHeaderHeight));
    area.removeFromBottom (6);
}

void DriftglowEditor::layoutSliderRow (juce::Rectangle<int>& area, SliderRow& row)
{
    // A hidden row takes no space.
    if (! row.slider.isVisible())
        return;

    auto strip = area.removeFromTop (sliderRowHeight);
    row.label.setBounds (strip.removeFromLeft (76));
    row.slider.setBounds (strip);
}

void DriftglowEditor::updateControls()
{
    const auto scene = getScene();
    // Storing the scene here lets timerCallback call this method again only when the scene
    // parameter moves.
    lastScene = scene;
    const auto page = processor.editorPage;
    const bool onMain = page == mainPage;
    // Only scene 0 (image) and scene 1 (model) have a source to load or reset.
    const bool hasSource = scene == 0 || scene == 1;

    mainPageButton.setToggleState (onMain, juce::dontSendNotification);
    fxPageButton.setToggleState (! onMain, juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*> { &sceneHeader, &sceneBox, &reactHeader, &lookHeader, &hintLabel })
        c->setVisible (onMain);

    sourceHeader.setVisible (onMain && hasSource);
    imageModeBox.setVisible (onMain && scene == 0);
    imageFitBox.setVisible (onMain && scene == 0);
    modelModeBox.setVisible (onMain && scene == 1);
    loadButton.setVisible (onMain && hasSource);
    sourceButton.setVisible (onMain && hasSource);

    loadButton.setButtonText (scene == 1 ? "Load model..." : "Load image...");
    sourceButton.setButtonText (scene == 1 ? "Built-in" : "Placeholder");

    for (auto* row : sliderRows)
    {
        // Model-only rows show only in scene 1; in scene 0 on the Main page they are hidden, and
        // layoutSliderRow then closes their gap.
        const bool shown = onMain && (! row->modelOnly || scene == 1);
        row->label.setVisible (shown);
        row->slider.setVisible (shown);
    }

    for (auto* c : std::initializer_list<juce::Component*> { &syncHeader, &effectsHeader, &fxSyncBox, &fxBpmSlider,
                                                             &colorModeLabel, &fxColorModeBox })
        c->setVisible (! onMain);

    for (auto* fx : fxRows)
    {
        fx->label.setVisible (! onMain);
        fx->amountSlider.setVisible (! onMain);
        fx->rateBox.setVisible (! onMain);
    }

    updateHint();
    // Layout runs last because it reads the visibility set above.
    resized();
}
