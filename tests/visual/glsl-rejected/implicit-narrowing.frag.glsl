
// Must be rejected by the GLSL check: GLSL 3.30 has no implicit float-to-int conversion.

out vec4 fragColor;

void main()
{
    int steps = 2.0;
    fragColor = vec4 (float (steps));
}
