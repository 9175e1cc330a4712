#version 330 core
// Round points, brightest at their centres; the additive blend adds them up as light.

in vec3 vCol;
out vec4 fragColor;

void main()
{
    vec2 c = gl_PointCoord - 0.5;
    float d = 4.0 * dot (c, c);

    if (d > 1.0)
        discard;

    fragColor = vec4 (0.5 * (1.0 - d) * vCol, 1.0);
}
