#include "visual/VisualRenderer.h"

#include "core/DriftglowProcessor.h"

// Dump and screenshot modes: the settings from the environment, the fixed look, the test
// signal and the stills. The bodies arrive with the dump mode work.

void VisualRenderer::readDumpSettings()
{
}

void VisualRenderer::applyCurrentDumpLook (FrameParams&, float&, float&, float&) const
{
}

void VisualRenderer::stepDump (int, int, GLuint)
{
}

void VisualRenderer::writeTestSignal (float)
{
}

void VisualRenderer::saveFramebufferPng (const juce::File&, int, int, GLuint)
{
}

void VisualRenderer::stepScreenshot (int, int, GLuint, RecorderState)
{
}
