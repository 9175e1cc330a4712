#include "editor/DriftglowEditor.h"

#include "core/DriftglowProcessor.h"

// The 125 ms timer, the status line, the Record button's texts and the hint. Placeholders
// until the status line is written.

void DriftglowEditor::timerCallback()
{
    if (getScene() != lastScene)
        updateControls();
}

void DriftglowEditor::updateRecordButton() {}
void DriftglowEditor::updateHint() {}
