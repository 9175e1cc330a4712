#include "visual/VisualRenderer.h"

#include "core/DriftglowProcessor.h"
#include "models/MeshData.h"

// The model pass: taking over the processor's sources, the mesh upload and the drawing of the
// model. The mesh upload and the model's drawing arrive with the model pass work.

void VisualRenderer::syncSources()
{
    syncSourcesFrom (processor, [this] (const MeshData& mesh) { uploadMesh (mesh); });
}

void VisualRenderer::uploadMesh (const MeshData&)
{
    // The vertex and point buffers are filled here once the model pass lands.
}

void VisualRenderer::drawModel (const FrameParams&)
{
    // The model is drawn here once the model pass lands.
}
