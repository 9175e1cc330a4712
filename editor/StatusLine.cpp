/*
 * Pure functions that turn recorder and scene values into display text and Record strip settings,
 * with no state of their own. makeStatusText picks the first line by priority and calls
 * makeRecordingLine while a take runs. The strip look and the hint text are each mapped straight
 * from the recorder state and scene.
 */
#include "editor/StatusLine.h"

#include <cmath>

juce::String makeRecordingLine (double recordedSeconds, juce::int64 bytesWritten, int heldFrames)
{
    // Negative times clamp to zero and fractions are dropped: 125.9 becomes 125, shown as "2:05".
    const auto seconds = (juce::int64) std::trunc (juce::jmax (0.0, recordedSeconds));

    // Minutes never roll into hours: 3725 s shows as "62:05".
    auto line = "REC " + juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2)
                + "   " + juce::File::descriptionOfSizeInBytes (bytesWritten);

    if (heldFrames > 0)
        line << "   " << heldFrames << " held";

    return line;
}

juce::String makeStatusText (const StatusLineInputs& in)
{
    juce::String text;
    bool appendFrameRate = true;

    // Without a renderer, a stale shader error is ignored and the recorder state is shown instead.
    if (in.hasRenderer && in.shaderError.isNotEmpty())
    {
        text = in.shaderError;
    }
    else
    {
        switch (in.recorderState)
        {
            case RecorderState::armed:
                text = "Armed. Starts on play.";
                break;

            case RecorderState::recording:
                text = makeRecordingLine (in.recordedSeconds, in.bytesWritten, in.heldFrames);
                break;

            case RecorderState::saving:
                text = "Saving...";
                break;

            case RecorderState::idle:
            // Values outside the named states fall here too and are treated as idle.
            default:
                if (in.recorderMessage.isNotEmpty() && in.recorderMessageDue)
                {
                    // The result of a take stands alone, so it is not missed.
                    text = in.recorderMessage;
                    appendFrameRate = false;
                }
                else if (in.processorStatus.isNotEmpty())
                {
                    text = in.processorStatus;
                }
                else if (in.scene == 0)
                {
                    text = in.imageName;
                }
                else if (in.scene == 1)
                {
                    text = in.modelName;
                }
                break;
        }
    }

    // The rate is rounded to a whole number: 59.6 shows as "60 fps".
    if (in.hasRenderer && appendFrameRate)
        text << "\n" << juce::roundToInt (in.fps) << " fps";

    return text;
}

RecordStripLook recordStripLookFor (RecorderState state)
{
    switch (state)
    {
        // Fields run text, toggled, enabled, size box enabled. The size box is enabled only when
        // idle, and the button is disabled only while saving.
        case RecorderState::armed:     return { "Cancel", true, true, false };
        case RecorderState::recording: return { "Stop", true, true, false };
        case RecorderState::saving:    return { "Saving", false, false, false };
        case RecorderState::idle:
        default:                       return { "Record", false, true, true };
    }
}

juce::String makeHintText (RecorderState state, int scene)
{
    if (state != RecorderState::idle)
        return scene == 1 ? "The checks are see-through in the video. The model stays solid."
                          : "The checks are see-through in the video: black is transparent.";

    if (scene == 0)
        return "Drop a PNG, JPG, GIF or WebP on the window.";

    if (scene == 1)
        return "Drop a GLB, glTF, FBX, OBJ, STL or PLY. Drag the model to turn it.";

    // An idle recorder with any scene other than 0 or 1 shows no hint.
    return {};
}
