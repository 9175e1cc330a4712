#include "editor/DriftglowEditor.h"

#include "core/DriftglowProcessor.h"

// What the user's actions do: buttons, the record-size box, the picture's mouse gestures, the
// file dialog and drops. Placeholders until the actions are written; the window is complete
// and usable with its parameter-bound controls meanwhile.

bool DriftglowEditor::isInterestedInFileDrag (const juce::StringArray&) { return false; }
void DriftglowEditor::filesDropped (const juce::StringArray&, int, int) {}

void DriftglowEditor::loadButtonClicked() {}
void DriftglowEditor::sourceButtonClicked() {}
void DriftglowEditor::hideButtonClicked() {}
void DriftglowEditor::recordSizeChanged() {}
void DriftglowEditor::recordButtonClicked() {}
void DriftglowEditor::folderButtonClicked() {}
void DriftglowEditor::mainPageClicked() { setPage (mainPage); }
void DriftglowEditor::fxPageClicked() { setPage (fxPage); }
void DriftglowEditor::viewDoubleClicked() {}
void DriftglowEditor::viewWheelMoved (float) {}
void DriftglowEditor::viewDragged (juce::Point<float>, bool, bool) {}

void DriftglowEditor::chooseFile (bool) {}
void DriftglowEditor::fileChosen (const juce::FileChooser&) {}
void DriftglowEditor::loadFile (const juce::File&) {}
