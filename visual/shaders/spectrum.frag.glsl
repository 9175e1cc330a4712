
// "Spectrum": 72 bars over a faint grid, mirrored below the baseline, and an oscilloscope line
// near the top.

in vec2 vUv;
out vec4 fragColor;

void main()
{
    vec2 uv = gl_FragCoord.xy / uRes;
    vec3 col = vec3 (0.008, 0.010, 0.016);

    vec2 g = abs (fract (uv * vec2 (16.0, 9.0)) - 0.5);
    col += vec3 (0.02, 0.025, 0.035) * smoothstep (0.48, 0.5, max (g.x, g.y));

    // Bars between margins of 4 % left and right, standing on a baseline at 36 % of the height.
    float x = (uv.x - 0.04) / 0.92;

    if (x > 0.0 && x < 1.0)
    {
        float id = floor (72.0 * x);
        float fx = fract (72.0 * x);
        float s = spec ((id + 0.5) / 72.0);
        float y = uv.y - 0.36;
        float h = 0.42 * s * (0.5 + uAmount);
        float bar = (fx >= 0.14 && fx <= 0.86) ? 1.0 : 0.0;
        vec3 bc = pal (0.75 * id / 72.0 + 0.02 * uTime,
                       vec3 (0.55, 0.5, 0.5), vec3 (0.45), vec3 (1.0), vec3 (0.0, 0.2, 0.5));

        if (y >= 0.0)
        {
            if (y <= h)
                col += bc * bar * (0.55 + 0.7 * y / max (h, 0.001));
        }
        else if (-4.0 * y <= h)
        {
            col += bc * bar * 0.22 * (1.0 + y / 0.36);
        }

        if (abs (y - h - 0.006) <= 0.003)
            col += 0.9 * bc * bar;
    }

    float w = 0.09 * wave (uv.x) * (0.5 + uAmount);
    float d = abs (uv.y - 0.88 - w);
    col += vec3 (0.5, 0.9, 1.0) * (0.0018 / (d + 0.0012)) * (0.6 + 0.6 * uLevel);

    fragColor = vec4 (col, 1.0);
}
