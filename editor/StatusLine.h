#pragma once

#include <juce_core/juce_core.h>

#include "recorder/RecorderState.h"

// What the editor's status line, Record button and hint show, worked out from plain values so
// that the rules can be checked without a window. The editor gathers the values on its timer.

// Everything the two-line status text is made from.
struct StatusLineInputs
{
    bool hasRenderer = false;
    juce::String shaderError;               // the renderer's last build failure, empty if none
    RecorderState recorderState = RecorderState::idle;
    double recordedSeconds = 0.0;           // audio recorded in the take so far
    juce::int64 bytesWritten = 0;           // size of the take's file so far
    int heldFrames = 0;                     // frames skipped because every buffer was busy
    juce::String recorderMessage;           // result of the last take
    bool recorderMessageDue = false;        // still inside the window after a take ended
    juce::String processorStatus;
    int scene = 0;
    juce::String imageName, modelName;
    float fps = 0.0f;
};

// The first line is, by priority: a shader error; the recorder's state (armed, the running
// take's time and size, saving); the last take's result while it is due (then alone, without
// the frame-rate line); the processor's status; the picture or model name of the scene. With
// a renderer, the frame rate follows on a second line.
juce::String makeStatusText (const StatusLineInputs& in);

// "REC m:ss   <size>" with "   <n> held" when frames were held back.
juce::String makeRecordingLine (double recordedSeconds, juce::int64 bytesWritten, int heldFrames);

// How the Record strip looks in one recorder state.
struct RecordStripLook
{
    juce::String buttonText;
    bool buttonToggled = false;   // painted in the danger colour while on
    bool buttonEnabled = true;
    bool sizeBoxEnabled = true;
};

RecordStripLook recordStripLookFor (RecorderState state);

// The hint under the Main page for a scene while the recorder is in a state.
juce::String makeHintText (RecorderState state, int scene);
