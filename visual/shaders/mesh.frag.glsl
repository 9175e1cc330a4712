
// The model's surface in the modes "Chrome", "Shatter", "Hologram", "Wire" and "Iridescent"
// (any mode it does not know draws "Iridescent"). Reflections come from a studio that exists
// only as a function of the direction, with lights and a ring of spectrum bars that move with
// the music.

uniform vec3 uCam;
uniform float uShatter;

in vec3 vWorld;
in vec3 vNrm;
in vec3 vBary;
in vec3 vObj;
in float vRnd;
in float vChunk;
out vec4 fragColor;

// smoothstep by its usual formula for either order of the edges: with e0 > e1 it is a falling
// edge (the built-in leaves that case undefined).
float smoothEdge (float e0, float e1, float x)
{
    float t = clamp ((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// The angle of p, and 0 at the origin itself, where atan (0, 0) is undefined.
float angleOf (vec2 p)
{
    return (p.x == 0.0 && p.y == 0.0) ? 0.0 : atan (p.y, p.x);
}

vec3 env (vec3 d)
{
    d.xz = rot (0.1 * uTime + 0.15 * uMidAcc) * d.xz;
    float az = angleOf (d.xz);

    vec3 c = mix (vec3 (0.012, 0.016, 0.03), vec3 (0.09, 0.12, 0.19), smoothstep (-0.3, 0.9, d.y));

    // Soft boxes around the horizon and a top light.
    float strip = smoothstep (0.80, 0.95, cos (3.0 * az)) * smoothstep (-0.12, 0.1, d.y) * smoothEdge (0.95, 0.6, d.y);
    c += vec3 (2.6, 2.5, 2.4) * strip * (0.55 + 0.8 * uLevel);
    c += 1.5 * smoothstep (0.86, 0.98, d.y);

    // Two coloured kickers, one with the bass and one with the highs.
    vec3 k1 = pal (0.03 * uTime, vec3 (0.6, 0.4, 0.5), vec3 (0.4), vec3 (1.0), vec3 (0.0, 0.15, 0.35));
    vec3 k2 = pal (0.03 * uTime + 0.5, vec3 (0.6, 0.4, 0.5), vec3 (0.4), vec3 (1.0), vec3 (0.0, 0.15, 0.35));
    c += 2.2 * k1 * smoothstep (0.72, 1.0, dot (d, normalize (vec3 (1.0, 0.2, 0.3)))) * (0.25 + 1.5 * uBass * uAmount);
    c += 2.2 * k2 * smoothstep (0.72, 1.0, dot (d, normalize (vec3 (-1.0, -0.1, -0.4)))) * (0.25 + 1.5 * uHigh * uAmount);

    // 96 spectrum bars around the viewer below the horizon, twice around the circle.
    float bar = spec (1.7 * abs (fract (2.0 * az / TAU) - 0.5));
    float inBar = (abs (d.y + 0.42) <= 0.28 * bar * (0.4 + uAmount) && fract (96.0 * az / TAU) >= 0.2) ? 1.0 : 0.0;
    c += 1.3 * inBar * rainbow (az / TAU + 0.02 * uTime);
    return c;
}

// 1 on the triangle's edges, falling to 0 about 1.5 `width` pixels inside.
float wire (vec3 b, float width)
{
    vec3 f = fwidth (b);
    vec3 a = smoothstep (vec3 (0.0), 1.5 * width * f, b);
    return 1.0 - min (a.x, min (a.y, a.z));
}

void main()
{
    // Back faces are lit as front faces.
    vec3 n = normalize (vNrm);
    vec3 v = normalize (uCam - vWorld);

    if (dot (n, v) < 0.0)
        n = -n;

    float nv = max (dot (n, v), 0.0);
    // The dot of two unit vectors can pass 1 by a rounding step; pow needs a base >= 0.
    float fres = pow (max (1.0 - nv, 0.0), 4.0);
    vec3 r = reflect (-v, n);

    vec3 col;
    float alpha = 1.0;

    if (uMode == 0)
    {
        col = env (r) * mix (vec3 (0.80, 0.82, 0.86), vec3 (1.0), fres);
    }
    else if (uMode == 1)
    {
        col = env (r) * mix (vec3 (0.80, 0.82, 0.86), vec3 (1.0), fres) * (0.75 + 0.4 * vChunk);
        col += 0.9 * rainbow (vChunk + 0.05 * uTime) * fres * clamp (2.5 * uShatter, 0.0, 1.0);
    }
    else if (uMode == 3)
    {
        float scan = 0.5 + 0.5 * sin (90.0 * vWorld.y - 6.0 * uTime);
        float band = smoothstep (0.92, 1.0, 0.5 * sin (3.0 * vWorld.y - 1.3 * uTime - 2.0 * uBassAcc) + 0.5);
        float edge = wire (vBary, 1.0);
        float a = 1.2 * fres + 0.07 + 0.3 * edge * (0.4 + uHigh) + 0.6 * band;
        a *= 0.55 + 0.45 * scan;
        a *= 0.55 + 0.8 * uLevel * uAmount + 0.5 * uBeat * uAmount;
        col = vec3 (0.12, 0.7, 1.0) * a + band * fres;
        alpha = 0.0;  // made of light
    }
    else if (uMode == 4)
    {
        float edge = wire (vBary, 1.2);
        float s = spec (clamp (0.5 * vObj.y + 0.5, 0.0, 1.0));
        vec3 c = pal (0.35 * vObj.y + 0.05 * uTime + 0.05 * uBassAcc,
                      vec3 (0.55, 0.45, 0.5), vec3 (0.45), vec3 (1.0), vec3 (0.0, 0.2, 0.45));
        col = c * edge * (0.35 + 2.4 * s * uAmount + 0.6 * uBeat * uAmount) + 0.015 * c;
        alpha = 0.0;  // made of light
    }
    else
    {
        vec3 film = rainbow (1.4 * nv + 0.6 * dot (n, vec3 (0.3, 0.5, 0.2)) + 0.05 * uTime + 0.08 * uMidAcc);
        col = 0.45 * env (r) + film * (0.3 + 0.7 * fres) * (0.7 + 0.7 * uLevel * uAmount);
        col *= 0.35 + 0.65 * smoothstep (-0.4, 0.9, dot (n, normalize (vec3 (0.4, 0.8, 0.5))));
    }

    fragColor = vec4 (max (col, 0.0), alpha);
}
