#include "visual/VisualView.h"

namespace
{
// The pointer's offset from the press, rounded per axis to whole pixels (halves to even), so
// the callback only ever sees whole-pixel steps.
juce::Point<float> dragOffset (const juce::MouseEvent& e)
{
    const auto delta = e.position - e.mouseDownPosition;
    return { (float) juce::roundToInt (delta.x), (float) juce::roundToInt (delta.y) };
}
} // namespace

void VisualView::mouseDown (const juce::MouseEvent&)
{
    if (onDrag)
        onDrag ({ 0.0f, 0.0f }, true, false);
}

void VisualView::mouseDrag (const juce::MouseEvent& e)
{
    if (onDrag)
        onDrag (dragOffset (e), false, false);
}

void VisualView::mouseUp (const juce::MouseEvent& e)
{
    if (onDrag)
        onDrag (dragOffset (e), false, true);
}

void VisualView::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void VisualView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (onWheel)
        onWheel (wheel.deltaY);
}

void VisualView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}
