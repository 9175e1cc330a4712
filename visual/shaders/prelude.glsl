#version 330 core
// Shared head of the fragment shaders: joined in front of every screen-space body and of the
// mesh body. It ends with a line feed and every body starts with one, so the texts join as is.
// The renderer sets each uniform below by name before every draw; a body that reads none of a
// uniform lets the compiler drop it, and the renderer then skips it.

const float PI = 3.14159265;
const float TAU = 6.28318531;

uniform vec2 uRes;          // render size in pixels
uniform float uTime;        // animation clock, seconds (scaled by "speed", wraps at 3600)
uniform float uSceneAge;    // seconds since the scene, mode or picture last changed
uniform float uBass;
uniform float uMid;
uniform float uHigh;
uniform float uLevel;
uniform float uBeat;        // 1 at a beat, then decaying
uniform float uBeatSlow;    // the same pulse, decaying more slowly
uniform float uBassAcc;     // running integrals of the band levels, used as phases
uniform float uMidAcc;
uniform float uHighAcc;
uniform float uBeatCount;
uniform float uAmount;
uniform float uZoom;
uniform int uMode;
uniform sampler2D uAudio;   // unit 0: row 0 the spectrum, row 1 the waveform
uniform sampler2D uPrev;    // unit 1: the trail of the previous frame

// Spectrum at x, 0 the lowest band and 1 the highest, interpolated between bands.
float spec (float x)
{
    return texture (uAudio, vec2 (clamp (x, 0.002, 0.998), 0.25)).r;
}

// Waveform at x from 0 to 1.
float wave (float x)
{
    return texture (uAudio, vec2 (clamp (x, 0.002, 0.998), 0.75)).r;
}

// rot (a) * v turns v clockwise by a.
mat2 rot (float a)
{
    float c = cos (a);
    float s = sin (a);
    return mat2 (c, -s, s, c);
}

float hash11 (float p)
{
    float q = fract (p * 0.1031);
    q *= q + 33.33;
    q *= q + q;
    return fract (q);
}

float hash21 (vec2 p)
{
    vec3 q = fract (vec3 (p.xyx) * 0.1031);
    q += dot (q, q.yzx + 33.33);
    return fract ((q.x + q.y) * q.z);
}

vec2 hash22 (vec2 p)
{
    vec3 q = fract (vec3 (p.xyx) * vec3 (0.1031, 0.1030, 0.0973));
    q += dot (q, q.yzx + 33.33);
    return fract ((q.xx + q.yz) * q.zy);
}

// Value noise: hashed lattice values blended with a smoothstep weight.
float vnoise (vec2 p)
{
    vec2 i = floor (p);
    vec2 f = fract (p);
    f = f * f * (3.0 - 2.0 * f);
    return mix (mix (hash21 (i), hash21 (i + vec2 (1.0, 0.0)), f.x),
                mix (hash21 (i + vec2 (0.0, 1.0)), hash21 (i + vec2 (1.0, 1.0)), f.x),
                f.y);
}

// Five octaves of value noise, each turned, scaled and shifted; between 0 and about 0.97.
float fbm (vec2 p)
{
    float s = 0.0;
    float a = 0.5;

    for (int octave = 0; octave < 5; ++octave)
    {
        s += a * vnoise (p);
        p = rot (0.5) * p * 2.02 + 17.0;
        a *= 0.5;
    }

    return s;
}

// Cosine palette.
vec3 pal (float t, vec3 a, vec3 b, vec3 c, vec3 d)
{
    return a + b * cos (TAU * (c * t + d));
}

vec3 rainbow (float t)
{
    return pal (t, vec3 (0.5), vec3 (0.5), vec3 (1.0), vec3 (0.0, 0.33, 0.67));
}

float luma (vec3 c)
{
    return dot (c, vec3 (0.299, 0.587, 0.114));
}
