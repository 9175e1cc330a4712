#include "visual/VisualRenderer.h"

#include "core/DriftglowProcessor.h"
#include "models/MeshData.h"
#include "visual/Angles.h"
#include "visual/Mat4.h"

// The model pass: taking over the processor's sources, the mesh upload into the triangle and
// point buffers, and the drawing of the model in its six modes.

using namespace juce::gl;

namespace
{
constexpr float fieldOfViewY = 2.0f * 0.305432618f;  // 35 degrees
constexpr float cameraDistance = 3.4f;

// Describes one float attribute of an interleaved vertex buffer.
void describeAttribute (GLuint location, GLint components, int strideFloats, int offsetFloats)
{
    glEnableVertexAttribArray (location);
    glVertexAttribPointer (location, components, GL_FLOAT, GL_FALSE, strideFloats * (GLsizei) sizeof (float),
                           reinterpret_cast<const void*> ((size_t) offsetFloats * sizeof (float)));
}

void fillBuffer (GLuint vao, GLuint vbo, const std::vector<float>& floats)
{
    glBindVertexArray (vao);
    glBindBuffer (GL_ARRAY_BUFFER, vbo);
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (floats.size() * sizeof (float)), floats.data(), GL_STATIC_DRAW);
}

// The camera sits at (0, 0, 3.4), looking down -z with +y up.
Mat4 viewProjection (const FrameParams& frame)
{
    const auto aspect = (float) frame.width / (float) juce::jmax (frame.height, 1);
    return Mat4::product (Mat4::perspective (fieldOfViewY, aspect, 0.1f, 50.0f),
                          Mat4::translation (0.0f, 0.0f, -cameraDistance));
}

// Scaled first, then turned about the vertical axis, then tilted about the horizontal one.
Mat4 modelMatrix (const FrameParams& frame, float spinAngle)
{
    return Mat4::product (Mat4::rotationX (frame.tilt * degreesToRadians),
                          Mat4::product (Mat4::rotationY (frame.turn * degreesToRadians + spinAngle),
                                         Mat4::scaling (0.85f * frame.zoom)));
}

constexpr int modeDust = 2;
constexpr int modeHologram = 3;
} // namespace

void VisualRenderer::syncSources()
{
    syncSourcesFrom (processor, [this] (const MeshData& mesh) { uploadMesh (mesh); });
}

void VisualRenderer::uploadMesh (const MeshData& mesh)
{
    fillBuffer (meshVao, meshVbo, mesh.vertices);
    describeAttribute (0, 3, MeshData::floatsPerVertex, 0);  // aPos
    describeAttribute (1, 3, MeshData::floatsPerVertex, 3);  // aNrm
    describeAttribute (2, 3, MeshData::floatsPerVertex, 6);  // aCen
    describeAttribute (3, 1, MeshData::floatsPerVertex, 9);  // aRnd
    // Never more vertices than the buffer holds, whatever the count claims.
    meshVertexCount = juce::jmin (mesh.triangleCount * 3, (int) (mesh.vertices.size() / MeshData::floatsPerVertex));

    fillBuffer (pointVao, pointVbo, mesh.points);
    describeAttribute (0, 3, MeshData::floatsPerPoint, 0);  // aPos
    describeAttribute (1, 3, MeshData::floatsPerPoint, 3);  // aNrm
    describeAttribute (2, 1, MeshData::floatsPerPoint, 6);  // aRnd
    pointCount = (int) (mesh.points.size() / MeshData::floatsPerPoint);

    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

void VisualRenderer::drawModel (const FrameParams& frame)
{
    if (meshVertexCount == 0)
        return;

    const auto program = getProgram (frame.mode == modeDust ? ShaderProgram::dust : ShaderProgram::mesh);

    if (program == 0)
        return;

    setCommonUniforms (program, frame);
    setUniformMat4 (program, "uModel", modelMatrix (frame, spinAngle).data());
    setUniformMat4 (program, "uViewProj", viewProjection (frame).data());
    setCameraUniform (program, 0.0f, 0.0f, cameraDistance);
    setUniformFloat (program, "uShatter", (0.85f * frame.beatSlow + 0.03f + 0.3f * frame.bass) * frame.amount);
    setUniformFloat (program, "uPointScale", 0.0075f * (float) frame.height);

    if (frame.mode == modeDust || frame.mode == modeHologram)
    {
        // Made of light: colours add up, the target's alpha stays, nothing hides anything.
        glEnable (GL_BLEND);
        glBlendFuncSeparate (GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
        glDisable (GL_DEPTH_TEST);
    }
    else
    {
        glDisable (GL_BLEND);
        glEnable (GL_DEPTH_TEST);
        glDepthFunc (GL_LESS);
        glDepthMask (GL_TRUE);
    }

    if (frame.mode == modeDust)
    {
        glEnable (GL_PROGRAM_POINT_SIZE);
        glBindVertexArray (pointVao);
        glDrawArrays (GL_POINTS, 0, pointCount);
        glDisable (GL_PROGRAM_POINT_SIZE);
    }
    else
    {
        glBindVertexArray (meshVao);
        glDrawArrays (GL_TRIANGLES, 0, meshVertexCount);
    }

    glDisable (GL_BLEND);
    glDisable (GL_DEPTH_TEST);
}
