
// "Neon Tunnel": light beams in 28 angular sectors, each listening to its own part of the
// spectrum, rings rushing past, and a far end that glows with the kick.

in vec2 vUv;
out vec4 fragColor;

// The angle of p, and 0 at the origin itself, where atan (0, 0) is undefined (the beams there
// are weighed by a smoothstep of the radius that is 0, so 0 is the exact value).
float angleOf (vec2 p)
{
    return (p.x == 0.0 && p.y == 0.0) ? 0.0 : atan (p.y, p.x);
}

void main()
{
    vec2 pc = (gl_FragCoord.xy - 0.5 * uRes) / uRes.y;
    vec2 p = pc / uZoom;
    p = p * rot (0.2 * sin (0.2 * uTime) + 0.05 * uMidAcc);

    float r = length (p) + 0.0001;
    float a = angleOf (p);
    float t = 0.6 * uTime + 1.5 * uBassAcc;
    vec3 col = vec3 (0.0);

    // Beams.
    float ai = (a / TAU + 0.5) * 28.0;
    float id = floor (ai);
    float af = fract (ai) - 0.5;
    float s = spec (0.85 * hash11 (id + 3.0));
    float width = 0.03 + 0.25 * s * uAmount;
    float beam = exp (-(af * af) / (width * width));
    col += rainbow (id / 28.0 + 0.03 * uTime) * beam * (0.12 + 1.6 * s) * smoothstep (0.02, 0.35, r);

    // Rings.
    float d = 0.35 / r + t;
    float rf = fract (d) - 0.5;
    float ring = exp (-90.0 * rf * rf);
    float rs = spec (0.6 * hash11 (floor (d)));
    col += rainbow (0.13 * floor (d) + 0.4) * ring * (0.15 + 1.2 * rs * uAmount + 0.6 * uBeat) * smoothstep (0.0, 0.25, r);

    // The far end.
    col += vec3 (0.6, 0.8, 1.0) * 0.012 / (r * r + 0.012) * (0.25 + 1.2 * uBass);

    col *= 1.0 - 0.4 * smoothstep (0.5, 1.2, r);
    fragColor = vec4 (col, 1.0);
}
