
// "Fractal Dive": a flight through a folded, box-like fractal, coloured by an orbit trap, with
// a glow from the near misses of the march.

in vec2 vUv;
out vec4 fragColor;

// smoothstep by its usual formula for either order of the edges: with e0 > e1 it is a falling
// edge (the built-in leaves that case undefined).
float smoothEdge (float e0, float e1, float x)
{
    float t = clamp ((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Distance estimate; leaves the orbit trap (the smallest |x|, |y|, |z| and squared radius met
// on the way) in `trap`.
float map (vec3 x, out vec4 trap)
{
    float sc = 1.0;
    trap = vec4 (1000.0);
    float k0 = 1.22 + 0.10 * sin (0.07 * uTime) + 0.10 * uBass * uAmount;

    for (int i = 0; i < 7; ++i)
    {
        x = -1.0 + 2.0 * fract (0.5 * x + 0.5);
        float r2 = dot (x, x);
        trap = min (trap, vec4 (abs (x), r2));
        float k = k0 / r2;
        x *= k;
        sc *= k;
    }

    return 0.25 * abs (x.y) / sc;
}

float map (vec3 x)
{
    vec4 unused;
    return map (x, unused);
}

void main()
{
    vec2 pc = (gl_FragCoord.xy - 0.5 * uRes) / uRes.y;
    float t = 0.12 * uTime + 0.08 * uBassAcc * uAmount;

    vec3 o = vec3 (1.0 + 0.35 * sin (0.7 * t), 0.5 + 0.3 * cos (0.53 * t), 1.2 * t);
    vec3 f = normalize (vec3 (0.35 * cos (0.7 * t), -0.25 * sin (0.53 * t), 1.0));
    vec3 rt = normalize (cross (vec3 (0.0, 1.0, 0.0), f));
    vec3 u = cross (f, rt);

    vec2 q = rot (0.3 * sin (0.4 * t)) * pc;
    vec3 dir = normalize (1.2 * uZoom * f + q.x * rt + q.y * u);

    float s = 0.01;
    float glow = 0.0;
    vec4 trap = vec4 (0.0);
    bool hit = false;

    for (int i = 0; i < 90; ++i)
    {
        vec4 stepTrap;
        float d = map (o + s * dir, stepTrap);
        glow += exp (-40.0 * d);

        if (d < 0.0006 * s + 0.0002)
        {
            hit = true;
            trap = stepTrap;
            break;
        }

        s += d;

        if (s > 6.0)
            break;
    }

    vec3 col = vec3 (0.0);

    if (hit)
    {
        vec3 x = o + s * dir;
        vec2 e = vec2 (0.0008 * s + 0.0003, 0.0);
        vec3 n = normalize (vec3 (map (x + e.xyy) - map (x - e.xyy),
                                  map (x + e.yxy) - map (x - e.yxy),
                                  map (x + e.yyx) - map (x - e.yyx)));

        vec3 base = pal (0.6 * trap.w + 0.5 * trap.x + 0.02 * uTime,
                         vec3 (0.5, 0.45, 0.4), vec3 (0.45, 0.4, 0.45), vec3 (1.0), vec3 (0.0, 0.12, 0.3));
        float dif = clamp (dot (n, normalize (vec3 (0.5, 0.8, -0.4))), 0.0, 1.0);
        // The dot of two unit vectors can pass 1 by a rounding step; pow needs a base >= 0.
        float rim = pow (max (1.0 - max (dot (n, -dir), 0.0), 0.0), 3.0);

        col = base * (0.14 + 0.8 * dif) + base.zxy * rim * (0.25 + 0.7 * uHigh * uAmount);
        col += vec3 (1.0, 0.8, 0.5) * smoothEdge (0.03, 0.0, trap.y) * (0.1 + 0.7 * uMid * uAmount);
    }

    col *= exp (-0.3 * s);
    col += vec3 (0.25, 0.45, 0.9) * min (glow, 40.0) * 0.0022 * (0.4 + 1.6 * uBass * uAmount + 0.8 * uBeat);
    fragColor = vec4 (col, 1.0);
}
