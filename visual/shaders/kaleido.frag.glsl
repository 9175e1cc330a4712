
// "Kaleido Bloom": folded line patterns in a kaleidoscope of 6, 8 or 10 mirror sectors that
// changes every 8 beats.

in vec2 vUv;
out vec4 fragColor;

// smoothstep by its usual formula for either order of the edges: with e0 > e1 it is a falling
// edge (the built-in leaves that case undefined).
float smoothEdge (float e0, float e1, float x)
{
    float t = clamp ((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// The angle of p, and 0 at the origin itself, where atan (0, 0) is undefined (the fold turns
// it into a point at radius 0, so 0 is the exact value).
float angleOf (vec2 p)
{
    return (p.x == 0.0 && p.y == 0.0) ? 0.0 : atan (p.y, p.x);
}

void main()
{
    vec2 pc = (gl_FragCoord.xy - 0.5 * uRes) / uRes.y;
    vec2 p = 2.0 * pc / uZoom;
    float t = 0.2 * uTime;

    float n = 6.0 + 2.0 * floor (mod (uBeatCount / 8.0, 3.0));
    float r0 = length (p);
    float a = angleOf (p) + 0.3 * t + 0.1 * uMidAcc;

    float seg = TAU / n;
    a = mod (a, seg);
    a = abs (a - 0.5 * seg);
    p = r0 * vec2 (cos (a), sin (a));

    vec3 col = vec3 (0.0);
    float sc = 1.0;

    for (int i = 0; i < 6; ++i)
    {
        float fi = float (i);
        p = abs (p) - vec2 (0.55 + 0.15 * sin (t + fi), 0.3 + 0.2 * uBass * uAmount);
        p = p * rot (0.4 * t + 0.6 * fi + 0.05 * uHighAcc);
        p *= 1.35;
        sc *= 1.35;
        float d = min (abs (p.x), abs (p.y)) / sc;
        vec3 k = pal (0.13 * fi + 0.4 * r0 - t + 0.1 * uBassAcc,
                      vec3 (0.5), vec3 (0.5), vec3 (1.0), vec3 (0.0, 0.2, 0.45));
        col += k * (0.0035 / (d + 0.0025)) * (0.3 + 1.6 * spec (fi / 6.0 + 0.05) * uAmount);
    }

    col *= smoothEdge (2.4, 0.3, r0);
    col += vec3 (0.08, 0.07, 0.1) * uBeat * uAmount;
    fragColor = vec4 (col, 1.0);
}
