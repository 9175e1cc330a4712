
// "Liquid Metal": a ray-marched chrome blob with three orbiting drops, reflecting a studio
// environment whose coloured lights follow the bass and the highs.

in vec2 vUv;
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

float smin (float a, float b, float k)
{
    float h = clamp (0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
    return mix (b, a, h) - k * h * (1.0 - h);
}

// The drops' centres and radii are the same for every pixel of a frame: worked out once in
// main rather than at every step of the march.
vec3 dropCentre[3];
float dropRadius[3];

void placeDrops()
{
    float t = 0.5 * uTime;

    for (int i = 0; i < 3; ++i)
    {
        float fi = float (i);
        dropCentre[i] = 1.55 * vec3 (sin (t * (1.0 + 0.3 * fi) + 2.1 * fi),
                                     cos (t * (0.8 + 0.2 * fi) + fi),
                                     sin (0.6 * t + 4.0 * fi));
        dropRadius[i] = 0.3 + 0.28 * spec (0.1 + 0.25 * fi) * uAmount;
    }
}

float map (vec3 x)
{
    float t = 0.5 * uTime;
    float d = length (x) - 1.0;
    d += sin (3.0 * x.x + 2.0 * t + 3.0 * uBassAcc) * sin (3.4 * x.y - 1.7 * t) * sin (2.8 * x.z + 1.3 * t)
         * (0.10 + 0.32 * uBass * uAmount);
    d += 0.035 * sin (12.0 * x.y + 8.0 * uHighAcc) * uHigh * uAmount;

    for (int i = 0; i < 3; ++i)
        d = smin (d, length (x - dropCentre[i]) - dropRadius[i], 0.6);

    return 0.65 * d;
}

vec3 env (vec3 v)
{
    v.xz = rot (0.07 * uTime) * v.xz;
    float az = angleOf (v.xz);

    vec3 c = mix (vec3 (0.015, 0.02, 0.04), vec3 (0.10, 0.14, 0.22), smoothstep (-0.3, 0.9, v.y));
    c += vec3 (2.6, 2.5, 2.4) * smoothstep (0.80, 0.95, cos (3.0 * az)) * smoothstep (-0.1, 0.1, v.y)
         * smoothEdge (0.95, 0.6, v.y);
    c += vec3 (1.4) * smoothstep (0.86, 0.98, v.y);

    vec3 l0 = pal (0.04 * uTime, vec3 (0.6, 0.4, 0.5), vec3 (0.4), vec3 (1.0), vec3 (0.0, 0.15, 0.35));
    vec3 l1 = pal (0.04 * uTime + 0.5, vec3 (0.6, 0.4, 0.5), vec3 (0.4), vec3 (1.0), vec3 (0.0, 0.15, 0.35));
    c += 2.0 * l0 * smoothstep (0.7, 1.0, dot (v, normalize (vec3 (1.0, -0.3, 0.2)))) * (0.3 + 1.5 * uBass);
    c += 2.0 * l1 * smoothstep (0.7, 1.0, dot (v, normalize (vec3 (-1.0, -0.2, -0.3)))) * (0.3 + 1.5 * uHigh);
    return c;
}

void main()
{
    placeDrops();

    vec2 pc = (gl_FragCoord.xy - 0.5 * uRes) / uRes.y;
    vec3 o = vec3 (0.0, 0.0, 4.6 / uZoom);
    vec3 dir = normalize (vec3 (pc.x, pc.y, -1.5));
    mat2 turn = rot (0.15 * uTime);
    o.xz = turn * o.xz;
    dir.xz = turn * dir.xz;

    float s = 0.0;
    bool hit = false;

    for (int i = 0; i < 80; ++i)
    {
        float d = map (o + s * dir);

        if (d < 0.002)
        {
            hit = true;
            break;
        }

        s += d;

        if (s > 14.0)
            break;
    }

    vec3 col = 0.04 * env (dir);

    if (hit)
    {
        vec3 x = o + s * dir;
        vec2 e = vec2 (0.003, 0.0);
        vec3 n = normalize (vec3 (map (x + e.xyy) - map (x - e.xyy),
                                  map (x + e.yxy) - map (x - e.yxy),
                                  map (x + e.yyx) - map (x - e.yyx)));
        // The dot of two unit vectors can pass 1 by a rounding step; pow needs a base >= 0.
        float fres = pow (max (1.0 - max (dot (n, -dir), 0.0), 0.0), 4.0);
        col = env (reflect (dir, n)) * mix (vec3 (0.78, 0.80, 0.85), vec3 (1.0), fres);
    }

    fragColor = vec4 (col, 1.0);
}
