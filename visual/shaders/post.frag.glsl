
// "post": the picture as shown and recorded. Reads the trail with the beat effects applied
// (zoom, swing, shake, glitch slices, pixel blocks, RGB split), adds the glow from coarse
// mipmap levels, turns the hue, sets saturation and brightness, rounds off highlights, shifts
// colours, strobes, and writes one of three forms: the screen (uOutput 0), the screen with
// transparency shown as a checkerboard while a recording is armed or running (1), or a video
// frame for the recorder (2): A, R, G, B straight alpha, top row first when read back.

in vec2 vUv;
out vec4 fragColor;

uniform sampler2D uTex;     // unit 2: the trail just written, with its mipmaps
uniform float uGlow;
uniform float uHue;         // radians
uniform float uSat;
uniform float uBright;
uniform int uOutput;

uniform float uFxZoom;
uniform float uFxAngle;
uniform vec2 uFxShift;      // picture heights
uniform float uFxSplit;     // picture heights
uniform vec2 uFxGlitch;     // x: slice jump, y: seed
uniform float uFxPixel;     // block size in picture heights; 0 = off
uniform float uFxGlow;
uniform float uFxGain;
uniform vec4 uFxTint;       // rgb: colour for white and grey areas, a: amount
uniform float uFxHue;       // hue turn for coloured areas, radians

// Gradients of the untouched picture: every read below but the bloom uses them, so slices
// and blocks that jump between neighbouring pixels pick no coarse mipmap level (no seams).
vec2 gradX;
vec2 gradY;

// Rotation of a colour about the grey axis; greys stay as they are.
vec3 hueRotate (vec3 c, float a)
{
    const vec3 k = vec3 (0.57735);
    float ca = cos (a);
    return c * ca + cross (k, c) * sin (a) + k * dot (k, c) * (1.0 - ca);
}

// The trail at q; transparent black outside the frame rather than a smear of its edge.
vec4 pick (vec2 q)
{
    bool inside = all (greaterThanEqual (q, vec2 (0.0))) && all (lessThanEqual (q, vec2 (1.0)));
    return inside ? textureGrad (uTex, q, gradX, gradY) : vec4 (0.0);
}

void main()
{
    vec2 uv = (uOutput == 2) ? vec2 (vUv.x, 1.0 - vUv.y) : vUv;
    gradX = dFdx (uv) / uFxZoom;
    gradY = dFdy (uv) / uFxZoom;

    // Centred position in picture heights, turned, scaled and shifted by the effects.
    vec2 shape = vec2 (uRes.x / uRes.y, 1.0);
    vec2 p = (uv - 0.5) * shape;
    p = rot (uFxAngle) * p / uFxZoom + uFxShift;

    if (uFxGlitch.x > 0.0)
    {
        float band = floor (uv.y * (5.0 + 20.0 * hash11 (uFxGlitch.y + 3.0)));
        float jump = (hash21 (vec2 (uFxGlitch.y, band)) >= 0.55) ? 1.0 : 0.0;
        p.x += (hash21 (vec2 (band, uFxGlitch.y)) - 0.5) * 2.0 * uFxGlitch.x * jump;
    }

    if (uFxPixel > 0.0)
        p = (floor (p / uFxPixel) + 0.5) * uFxPixel;

    vec2 q = p / shape + 0.5;
    vec4 t = pick (q);

    if (uFxSplit > 0.0)
    {
        vec2 o = vec2 (uFxSplit / shape.x, 0.0);
        vec4 tr = pick (q + o);
        vec4 tb = pick (q - o);
        t = vec4 (tr.r, t.g, tb.b, max (t.a, max (tr.a, tb.a)));
    }

    vec3 c = t.rgb;

    vec3 bloom = 0.25 * textureLod (uTex, q, 2.5).rgb
               + 0.35 * textureLod (uTex, q, 4.0).rgb
               + 0.40 * textureLod (uTex, q, 5.5).rgb;
    float glow = uGlow + uFxGlow;
    c += bloom * bloom * glow * 1.6 + bloom * glow * 0.25;

    c = hueRotate (c, uHue);
    c = mix (vec3 (luma (c)), c, uSat);
    c = max (c, 0.0) * uBright;

    // Highlight shoulder: values stay below 1 and keep their colour. c has no upper bound, and
    // a tanh built from exponentials turns NaN for large arguments on some drivers; from 10 on
    // tanh is 1 in single precision anyway.
    vec3 shoulder = 0.8 + 0.2 * tanh (min ((c - 0.8) * 3.0, vec3 (10.0)));
    c = mix (c, shoulder, greaterThanEqual (c, vec3 (0.8)));

    if (uFxTint.a > 0.0)
    {
        float hi = max (c.r, max (c.g, c.b));
        float lo = min (c.r, min (c.g, c.b));
        float colourful = (hi > 0.0001) ? (hi - lo) / hi : 0.0;
        vec3 turned = max (hueRotate (c, uFxHue), 0.0);
        c = mix (c, mix (hi * uFxTint.rgb, turned, smoothstep (0.08, 0.6, colourful)), uFxTint.a);
    }

    c *= uFxGain;
    t.a *= uFxGain;

    if (uOutput != 0)
    {
        // Light is as opaque as its brightest channel, so black is see-through; anything solid
        // stays opaque whatever its colour.
        float a = clamp (max (t.a, max (c.r, max (c.g, c.b))), 0.0, 1.0);

        if (uOutput == 2)
        {
            fragColor = (a >= 0.006) ? vec4 (a, clamp (c / a, 0.0, 1.0)) : vec4 (0.0);
            return;
        }

        vec2 g = floor (gl_FragCoord.xy / 12.0);
        c += ((mod (g.x + g.y, 2.0) == 0.0) ? 0.050 : 0.085) * (1.0 - a);
    }

    c += (hash21 (gl_FragCoord.xy) - 0.5) / 255.0;
    fragColor = vec4 (c, 1.0);
}
