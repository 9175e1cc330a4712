
// "Ink Flow": domain-warped noise in ink colours, with bright veins along the level lines.

in vec2 vUv;
out vec4 fragColor;

void main()
{
    vec2 pc = (gl_FragCoord.xy - 0.5 * uRes) / uRes.y;
    vec2 p = 2.2 * pc / uZoom;
    float t = 0.12 * uTime + 0.25 * uMidAcc;

    vec2 q = vec2 (fbm (p + vec2 (0.0, t)), fbm (p + vec2 (5.2, 1.3 - t)));
    vec2 r = vec2 (fbm (p + 4.0 * q + vec2 (1.7 + 0.5 * t, 9.2 + 0.5 * t)),
                   fbm (p + 4.0 * q + vec2 (8.3 - 0.4 * t, 2.8 - 0.4 * t)));
    r += 0.3 * uAmount * uBass * vec2 (sin (3.0 * p.y + 4.0 * t), cos (3.0 * p.x - 3.0 * t));
    float f = fbm (p + 4.0 * r);

    vec3 col = mix (vec3 (0.02, 0.03, 0.08), vec3 (0.08, 0.42, 0.72), clamp (4.0 * f * f, 0.0, 1.0));
    col = mix (col, vec3 (0.92, 0.22, 0.48), 0.6 * clamp (length (q), 0.0, 1.0));
    col = mix (col, vec3 (1.0, 0.85, 0.6), clamp (1.3 * r.x * r.x, 0.0, 1.0) * (0.2 + 0.5 * uHigh));

    // Veins; the base is at least 0 however the sine rounds.
    float vein = abs (sin (18.0 * f + 2.0 * uBassAcc));
    col += vec3 (1.0, 0.95, 0.9) * pow (max (1.0 - vein, 0.0), 14.0) * (0.06 + 0.3 * uMid * uAmount);

    col *= 0.22 + 1.5 * f * f + 0.12 * uBeat * uAmount;
    fragColor = vec4 (col, 1.0);
}
