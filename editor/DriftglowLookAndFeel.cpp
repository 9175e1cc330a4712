/*
 * Sets the palette's colours on the standard component colour IDs once, in the constructor, and
 * then overrides three font choices and three painting routines. Combo boxes, button backgrounds
 * and horizontal slider tracks are painted as flat rounded shapes from the same palette constants.
 * Hover, toggle, press and enabled state only change brightness or alpha. A button's "danger"
 * property picks the colour it takes while toggled on. Labels keep whatever font the editor set on
 * them.
 */
#include "editor/DriftglowLookAndFeel.h"

DriftglowLookAndFeel::DriftglowLookAndFeel()
{
    // Built once because the accent is reused below, both plain and with reduced alpha.
    const juce::Colour accentColour (accent);

    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (windowBackground));
    setColour (juce::Label::textColourId, juce::Colour (text));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (dimText));
    // A transparent outline and background let the slider's value box sit directly on the panel,
    // leaving only its text visible.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (transparent));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (transparent));
    setColour (juce::Slider::textBoxHighlightColourId, accentColour.withAlpha (0.4f));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (controlFill));
    setColour (juce::ComboBox::textColourId, juce::Colour (text));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (transparent));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (dimText));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (controlFill));
    setColour (juce::PopupMenu::textColourId, juce::Colour (text));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accentColour);
    // The highlighted menu item's text takes the window background colour, drawn over the accent
    // fill.
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (windowBackground));
    setColour (juce::TextButton::buttonColourId, juce::Colour (controlFill));
    setColour (juce::TextButton::textColourOffId, juce::Colour (text));
    setColour (juce::TextButton::textColourOnId, juce::Colour (text));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (controlFill));
    setColour (juce::TextEditor::textColourId, juce::Colour (text));
    setColour (juce::TextEditor::highlightColourId, accentColour.withAlpha (0.4f));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (transparent));
    setColour (juce::TextEditor::focusedOutlineColourId, accentColour);
    setColour (juce::CaretComponent::caretColourId, accentColour);
}

// Every label shows the font the editor gave it.
juce::Font DriftglowLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

juce::Font DriftglowLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The size is fixed, whatever the button's height.
    return juce::Font (13.5f, juce::Font::plain);
}

juce::Font DriftglowLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (14.0f, juce::Font::plain);
}

// The arrow-area arguments are ignored: the whole box is filled, and the chevron is placed from
// the box's own width and height.
void DriftglowLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                         juce::ComboBox& box)
{
    auto fill = juce::Colour (controlFill);

    // Passing true counts child components too, so hovering the box's inner label also brightens
    // it.
    if (box.isMouseOver (true))
        fill = fill.brighter (0.15f);

    g.setColour (fill);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);

    // For a box 24 high, cy = 12 and the stroke runs (w-19, 10), (w-15, 14.5), (w-11, 10): a
    // downward V 8 wide and 4.5 tall, centred 15 px from the right edge.
    const auto cx = (float) width - 15.0f;
    const auto cy = (float) height * 0.5f;

    juce::Path chevron;
    chevron.startNewSubPath (cx - 4.0f, cy - 2.0f);
    chevron.lineTo (cx, cy + 2.5f);
    chevron.lineTo (cx + 4.0f, cy - 2.0f);

    g.setColour (juce::Colour (dimText));
    g.strokePath (chevron, juce::PathStrokeType (1.6f));
}

void DriftglowLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // A button without the property reads as false. Toggled danger buttons fill with the danger
    // colour; other toggled buttons mix 45% of the accent into the control fill.
    const bool isDanger = button.getProperties().getWithDefault ("danger", false);
    const bool isOn = button.getToggleState();

    auto base = juce::Colour (controlFill);

    if (isOn)
        base = isDanger ? juce::Colour (danger) : base.interpolatedWith (juce::Colour (accent), 0.45f);

    auto colour = base;

    // Pressing an off button flashes the accent at alpha 140 of 255; pressing an on button darkens
    // its toggled base instead.
    if (shouldDrawButtonAsDown)
        colour = isOn ? base.darker (0.2f) : juce::Colour (accent).withAlpha ((juce::uint8) 140);
    else if (shouldDrawButtonAsHighlighted)
        colour = base.brighter (0.15f);

    // isEnabled() is false also when a parent is disabled.
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    g.setColour (colour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 4.0f);
}

void DriftglowLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto cy = (float) y + (float) height * 0.5f;

    g.setColour (juce::Colour (controlFill));
    g.fillRoundedRectangle ((float) x, cy - 1.5f, (float) width, 3.0f, 1.5f);

    // Bipolar ranges (hue, turn, tilt, spin) fill from their zero point.
    auto start = (float) x;

    // For a linear range of -180 to 180 with x = 10 and width = 200, zero sits at proportion 0.5,
    // so start = 110.
    if (slider.getMinimum() < 0.0)
        start = (float) x + (float) width * (float) slider.valueToProportionOfLength (0.0);

    g.setColour (juce::Colour (accent).withAlpha ((juce::uint8) (slider.isEnabled() ? 255 : 76)));
    // Ordering the two ends lets the fill grow leftward when the thumb is below zero.
    const auto left = juce::jmin (start, sliderPos);
    const auto right = juce::jmax (start, sliderPos);
    g.fillRoundedRectangle (left, cy - 1.5f, right - left, 3.0f, 1.5f);

    // The thumb grows from radius 5 to 6 while hovered or dragged.
    const auto radius = slider.isMouseOverOrDragging() ? 6.0f : 5.0f;
    g.setColour (juce::Colour (text));
    g.fillEllipse (sliderPos - radius, cy - radius, radius * 2.0f, radius * 2.0f);
}
