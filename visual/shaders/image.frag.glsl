
// The "Image" scene: the picture, fitted into the target and deformed by one of twelve image
// modes (uMode). Every mode works on the zoomed position p except "Flyover", which works on the
// screen position and lets the zoom move its camera. Only "Liquid" reads the previous trail.

uniform sampler2D uImage;   // unit 2: the picture, top row in texture row 0, mirrored repeat
uniform float uImageAspect; // picture width / height
uniform int uFit;           // 0 "Fill", 1 "Fit"

in vec2 vUv;
out vec4 fragColor;

// smoothstep by its usual formula for either order of the edges: with e0 > e1 it is a falling
// edge (the built-in leaves that case undefined).
float smoothEdge (float e0, float e1, float x)
{
    float t = clamp ((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// The angle of p, and 0 at the origin itself, where atan (0, 0) is undefined (the caller
// multiplies what comes of it by a radius of 0 there, so 0 is the exact value).
float angleOf (vec2 p)
{
    return (p.x == 0.0 && p.y == 0.0) ? 0.0 : atan (p.y, p.x);
}

// The picture placed in the target. At scale 1 its height spans p.y from -1 to +1; "Fill"
// enlarges a picture narrower than the target to its width (cutting top and bottom), "Fit"
// shrinks a wider one to the width and masks everything outside it to black.
vec3 img (vec2 p)
{
    float sa = uRes.x / uRes.y;
    float s = 1.0;

    if (uFit == 1)
    {
        if (uImageAspect > sa)
            s = sa / uImageAspect;
    }
    else if (uImageAspect < sa)
    {
        s = sa / uImageAspect;
    }

    vec2 u = vec2 (p.x / (uImageAspect * s), p.y / s) * 0.5 + 0.5;
    vec3 c = texture (uImage, vec2 (u.x, 1.0 - u.y)).rgb;

    if (uFit == 1)
    {
        vec2 e = smoothstep (vec2 (0.0), vec2 (0.003), u) * smoothstep (vec2 (0.0), vec2 (0.003), 1.0 - u);
        c *= e.x * e.y;
    }

    return c;
}

// The picture at its own aspect without fit or mask; the mirrored repeat tiles it seamlessly.
vec3 imgTile (vec2 p)
{
    vec2 u = vec2 (p.x / uImageAspect, p.y) * 0.5 + 0.5;
    return texture (uImage, vec2 (u.x, 1.0 - u.y)).rgb;
}

// 0: the last frame pushed along a flow field, with the picture fed back in a little at a time.
vec3 liquid (vec2 p, float t, float A)
{
    vec2 q = 1.6 * p;
    vec2 flow = vec2 (fbm (q + vec2 (0.0, 0.15 * t) + 0.1 * uMidAcc),
                      fbm (q + vec2 (5.2, -0.13 * t) - 0.1 * uMidAcc)) - 0.47;
    flow += 0.22 * vec2 (sin (4.0 * p.y + 2.0 * uBassAcc), cos (4.0 * p.x - 1.7 * uBassAcc));

    float push = (0.004 + 0.045 * uBass + 0.015 * uLevel) * A * 2.0;
    vec2 suv = gl_FragCoord.xy / uRes - flow * push * vec2 (uRes.y / uRes.x, 1.0);
    vec3 prev = texture (uPrev, suv).rgb;
    vec3 src = img (p + 0.03 * A * flow);

    // A change of scene, mode or picture shows the picture in full, then eases back within
    // 0.15 s to the slow feedback blend.
    float k = 0.012 + 0.03 * (1.0 - A) + 0.10 * uBeat * (1.0 - 0.6 * A);
    k = max (k, 1.0 - smoothstep (0.0, 0.15, uSceneAge));
    return mix (prev, src, clamp (k, 0.0, 1.0));
}

// 1: concentric waves push the picture along the radius and light the crests.
vec3 ripple (vec2 p, float t, float A)
{
    float r = length (p);
    float w = sin (14.0 * r - 6.0 * uBassAcc - 1.5 * t);
    float w2 = sin (31.0 * r - 9.0 * uMidAcc);
    vec2 d = normalize (p + 0.00001) * (w * (0.02 + 0.07 * uBass) + w2 * 0.012 * uMid) * A * 1.6;
    vec3 col = img (p + d);
    return col * (1.0 + w * 0.5 * (0.1 + 0.5 * uBass) * A);
}

// 2: a twist, strongest at the centre.
vec3 swirl (vec2 p, float t, float A)
{
    float r = length (p);
    float a = 1.5 * A * (0.6 * sin (0.3 * t) + 1.4 * uBass + 0.3 * sin (uMidAcc)) * exp (-1.2 * r);
    vec2 q = rot (2.0 * a) * p;
    q += 0.04 * A * uMid * vec2 (sin (9.0 * q.y + t), cos (9.0 * q.x - t));
    return img (q);
}

// 3: mirrored wedges of the tiled picture.
vec3 kaleido (vec2 p, float t, float A)
{
    float n = floor (4.0 + 8.0 * A);
    float a = angleOf (p) + 0.1 * t + 0.15 * uMidAcc;
    float r = length (p);
    float seg = TAU / n;
    a = mod (a, seg);
    a = abs (a - 0.5 * seg);

    vec2 q = r * vec2 (cos (a), sin (a));
    q = rot (-0.07 * t) * q;
    q *= 1.0 - 0.2 * uBass;
    q += vec2 (0.3 * sin (0.3 * uBassAcc + 0.05 * t), 0.2 * cos (0.2 * uMidAcc));
    return imgTile (q);
}

// 4: a fall through five nested framed copies, each 2.6 times smaller than the one before.
vec3 tunnel (vec2 p, float t, float A, float sa)
{
    const float R = 2.6;
    float z = fract (0.25 * t + 0.35 * uBassAcc * A);
    vec3 col = vec3 (0.0);

    for (int i = 0; i < 5; ++i)
    {
        float k = z - float (i);
        float sc = 1.3 * pow (R, k);
        vec2 q = (rot (0.35 * k * A) * p) / sc;
        float inside = min (sa - abs (q.x), 1.0 - abs (q.y));
        float fade = (i == 4) ? z : 1.0;
        float m = (i == 0) ? 1.0 : smoothstep (0.0, 0.05, inside) * fade;
        float shadow = (i == 0) ? 0.0 : smoothstep (-0.35, 0.0, inside) * fade;
        col *= 1.0 - 0.45 * shadow;
        col = mix (col, img (q) * (1.0 + 0.25 * uBeat * A), m);
    }

    return col;
}

// 5: the picture as the ground under a low camera, hazy toward the horizon.
vec3 flyover (vec2 sp, float t, float A)
{
    float horizon = 0.12 + 0.05 * sin (0.2 * t);
    float cy = sp.y - horizon;
    float camH = (0.55 / uZoom) * (1.0 + 0.25 * uBass * A);

    vec3 haze = textureLod (uImage, vec2 (0.5 + 0.08 * sp.x, 0.35), 6.0).rgb;
    vec3 sky = haze * (0.25 + 0.2 * uLevel) * (1.0 - 0.5 * smoothstep (0.0, 1.0, cy));

    // The ground is looked up for every pixel, so that the lookup's mipmap level comes from
    // neighbours that all took it; above the horizon it is not used. Right at the horizon the
    // distance haze weighs the ground by exp (-0.13 dist), which is 0 long before the limit
    // of the divisor matters.
    float dist = camH / max (-cy, 1.0e-4);
    vec2 g = vec2 (sp.x * dist, dist);
    g = rot (0.25 * sin (0.1 * t)) * g;
    g.y += 0.6 * t + 0.8 * uBassAcc * A;
    g.x += 0.3 * sin (0.13 * t);
    vec3 ground = imgTile (0.8 * g);

    vec3 col = (cy < 0.0) ? mix (sky, ground, exp (-0.13 * dist)) : sky;
    col += textureLod (uImage, vec2 (0.5), 8.0).rgb * 0.7 * exp (-16.0 * abs (cy)) * (0.4 + uBass * A);
    return col;
}

// 6: brightness as height, lit by a light that circles the picture.
vec3 relief (vec2 p, float t, float A)
{
    float h0 = luma (img (p));
    float hx = luma (img (p + vec2 (0.006, 0.0)));
    float hy = luma (img (p + vec2 (0.0, 0.006)));
    vec2 g = clamp (vec2 (hx - h0, hy - h0) / 0.006, -20.0, 20.0);

    float depth = (0.03 + 0.10 * uBass) * A;
    float la = 0.5 * t + uMidAcc;
    vec3 l = normalize (vec3 (cos (la), sin (la), 0.7));
    vec3 n = normalize (vec3 (-3.0 * depth * g.x, -3.0 * depth * g.y, 1.0));
    vec2 q = p + (h0 - 0.5) * depth * 0.25 * l.xy;

    // Not clamped: slopes turned away from the light may go dark.
    float diff = dot (n, l) / 0.573;
    float sh = pow (max (dot (reflect (-l, n), vec3 (0.0, 0.0, 1.0)), 0.0), 24.0);
    return img (q) * (0.25 + 0.75 * diff) * (1.0 + sh * (0.3 + 0.9 * uHigh));
}

// 7: row tears, block jumps and a colour split, firing with beats and highs.
vec3 glitch (vec2 sp, vec2 p, float t, float A)
{
    float tt = floor (12.0 * t);
    float trig = clamp (max (uBeat, 0.8 * uHigh) * A * 1.4, 0.0, 1.0);

    float rows = mix (8.0, 40.0, hash11 (tt));
    float by = floor ((0.5 * sp.y + 0.5) * rows);
    float off = 2.0 * (hash21 (vec2 (by, tt)) - 0.5);
    float on = step (1.0 - 0.9 * trig, hash21 (vec2 (1.7 * by, tt + 3.0)));
    vec2 q = p;
    q.x += off * on * 0.35 * trig;

    vec2 blk = floor (sp * vec2 (6.0, 4.0));
    float bon = step (1.0 - 0.35 * trig, hash21 (blk + tt));
    q += (hash22 (blk + tt) - 0.5) * 0.5 * bon * trig;

    float ca = 0.003 + 0.03 * trig;
    vec3 col = vec3 (img (q + vec2 (ca, 0.0)).r, img (q).g, img (q - vec2 (ca, 0.0)).b);
    return col * (1.0 - 0.1 * A * (0.5 + 0.5 * sin (2.2 * gl_FragCoord.y)));
}

// 8: round dots of the cell's colour, sized by the picture and by each cell's own band.
vec3 mosaic (vec2 p, float A)
{
    float cells = mix (90.0, 16.0, A) / (1.0 + 1.2 * uBass * A);
    vec2 g = p * cells * 0.5;
    vec2 id = floor (g);
    vec2 f = fract (g) - 0.5;

    vec3 c = img ((id + 0.5) / (0.5 * cells));
    float s = spec (fract (0.9 * hash21 (id)));
    float rad = 0.28 + 0.26 * clamp (0.5 * luma (c) + s, 0.0, 1.0);
    float aa = cells / (uRes.y * uZoom);
    float m = smoothEdge (rad + aa, rad - aa, length (f));
    return mix (0.12 * c, c, m);
}

// 9: zoom streaks that lengthen with the bass.
vec3 echo (vec2 p, float t, float A)
{
    float str = (0.04 + 0.45 * uBass + 0.15 * uLevel) * A;
    float j = hash21 (gl_FragCoord.xy + 91.7 * fract (t));
    vec3 acc = vec3 (0.0);
    float wsum = 0.0;

    for (int i = 0; i < 24; ++i)
    {
        float f = (float (i) + j) / 24.0;
        float w = 1.0 - 0.7 * f;
        acc += img (p * (1.0 - str * f)) * w;
        wsum += w;
    }

    return acc / wsum * (1.0 + 0.35 * uBeat * A);
}

// 10: rows slide with the waveform and, in 48 bands, with the spectrum.
vec3 waveMode (vec2 sp, vec2 p, float t, float A)
{
    float y01 = 0.5 * sp.y + 0.5;
    vec2 q = p;
    q.x += wave (y01) * 0.3 * A;
    float rows = floor (48.0 * y01);
    q.x += (spec (rows / 48.0) - 0.2) * 0.12 * A * sin (t + rows);
    q.y += 0.03 * A * sin (6.0 * p.x + 3.0 * uMidAcc) * uMid;
    return img (q);
}

// 11: six offset copies, each weighted to one slice of the rainbow; the weights add up to 3 in
// every channel, so a still picture keeps its colours.
vec3 prism (vec2 p, float t, float A)
{
    float a0 = 0.2 * t + 0.2 * uMidAcc;
    float d = (0.015 + 0.12 * uBass + 0.04 * uHigh) * A;
    vec3 acc = vec3 (0.0);

    for (int i = 0; i < 6; ++i)
    {
        float a = a0 + float (i) * TAU / 6.0;
        vec2 o = d * vec2 (cos (a), sin (a));
        acc += img (p * (1.0 - 0.03 * float (i) * A) + o) * rainbow (float (i) / 6.0);
    }

    return acc / 3.0;
}

void main()
{
    vec2 sp = (gl_FragCoord.xy - 0.5 * uRes) / (0.5 * uRes.y);
    float sa = uRes.x / uRes.y;
    vec2 p = sp / uZoom;
    float t = uTime;
    float A = uAmount;
    vec3 col;

    if (uMode == 0)       col = liquid (p, t, A);
    else if (uMode == 1)  col = ripple (p, t, A);
    else if (uMode == 2)  col = swirl (p, t, A);
    else if (uMode == 3)  col = kaleido (p, t, A);
    else if (uMode == 4)  col = tunnel (p, t, A, sa);
    else if (uMode == 5)  col = flyover (sp, t, A);
    else if (uMode == 6)  col = relief (p, t, A);
    else if (uMode == 7)  col = glitch (sp, p, t, A);
    else if (uMode == 8)  col = mosaic (p, A);
    else if (uMode == 9)  col = echo (p, t, A);
    else if (uMode == 10) col = waveMode (sp, p, t, A);
    else                  col = prism (p, t, A);

    // Negative colours (possible in "Relief") become 0; values above 1 are kept.
    fragColor = vec4 (max (col, 0.0), 1.0);
}
