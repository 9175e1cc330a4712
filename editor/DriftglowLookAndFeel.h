#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's dark palette with one warm accent, its fonts, and its own drawing of combo
// boxes, text-button backgrounds and horizontal sliders. Everything else (labels, popup menus,
// text editors, tooltips, the slider's text box) is drawn by LookAndFeel_V4 in these colours.
// Message thread only; no state changes after construction.
class DriftglowLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 windowBackground = 0xff0e0d10;
    static constexpr juce::uint32 panelBackground = 0xff17151b;
    static constexpr juce::uint32 controlFill = 0xff27242e;
    static constexpr juce::uint32 text = 0xffece7df;
    static constexpr juce::uint32 dimText = 0xff8d8794;
    static constexpr juce::uint32 accent = 0xffffb454;
    static constexpr juce::uint32 danger = 0xffb42a34;
    static constexpr juce::uint32 transparent = 0x00000000;

    DriftglowLookAndFeel();

    juce::Font getLabelFont (juce::Label& label) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
};
