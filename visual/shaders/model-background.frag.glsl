
// The dark radial backdrop behind the model, brightening with the level. Its alpha is 0: the
// backdrop is never opaque in a recording.

in vec2 vUv;
out vec4 fragColor;

void main()
{
    vec2 pc = (gl_FragCoord.xy - 0.5 * uRes) / uRes.y;
    float r = length (pc);
    vec3 col = vec3 (0.010, 0.012, 0.018) * (1.0 - 0.8 * r);
    col += vec3 (0.045, 0.055, 0.085) * exp (-5.0 * r * r) * (0.3 + 0.9 * uLevel * uAmount);
    fragColor = vec4 (max (col, 0.0), 0.0);
}
