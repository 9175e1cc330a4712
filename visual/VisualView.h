#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The component that shows the picture. The renderer's OpenGL context draws into it; the view
// itself paints black and turns mouse input over the picture into three callbacks for the
// editor: dragging turns the model, the wheel zooms, a double-click brings the panel back.
// Message thread only. An unset callback is simply skipped.
class VisualView : public juce::Component
{
public:
    // Offset of the pointer from where the button went down, in whole logical pixels held as
    // floats; `began` is true only for the press, `ended` only for the release.
    std::function<void (juce::Point<float> offset, bool began, bool ended)> onDrag;
    std::function<void (float deltaY)> onWheel;
    std::function<void()> onDoubleClick;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
};
