#include "visual/VisualRenderer.h"

#include "core/DriftglowProcessor.h"

// Frame capture for the recorder: the capture target, the asynchronous read-back and the
// hand-over. The bodies arrive with the recorder capture work.

void VisualRenderer::ensureCaptureTargets (int, int)
{
}

void VisualRenderer::deleteCaptureTargets()
{
    pendingFrameIndex = -1;
}

void VisualRenderer::finishFrameReadback()
{
    pendingFrameIndex = -1;
}

void VisualRenderer::captureRecorderFrame (const FrameParams&, GLuint)
{
    pendingFrameIndex = -1;
}
