#version 330 core
// One triangle that covers the whole viewport, drawn without vertex attributes: vertices 0, 1
// and 2 land at (-1, -1), (3, -1) and (-1, 3), and vUv runs from 0 to 1 across the visible
// part with (0, 0) at the lower left.

out vec2 vUv;

void main()
{
    vec2 p = vec2 (float ((gl_VertexID << 1) & 2), float (gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4 (2.0 * p.x - 1.0, 2.0 * p.y - 1.0, 0.0, 1.0);
}
