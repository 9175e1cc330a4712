#version 330 core
// Model mode "Dust": the mesh's surface points, blown off along their normals and swirled with
// the bass and the beat; a few stray far out. Sizes are in pixels, larger near the camera and
// swelling with the highs.

layout (location = 0) in vec3 aPos;
layout (location = 1) in vec3 aNrm;
layout (location = 2) in float aRnd;

uniform mat4 uModel;
uniform mat4 uViewProj;
uniform float uTime;
uniform float uBass;
uniform float uHigh;
uniform float uLevel;
uniform float uBeat;
uniform float uAmount;
uniform float uPointScale;  // pixels per unit of point size at distance 1

out vec3 vCol;

vec3 swirl (vec3 p)
{
    return vec3 (sin (3.1 * p.y + 1.7 * p.z), sin (2.9 * p.z + 2.3 * p.x), sin (3.3 * p.x + 1.9 * p.y));
}

void main()
{
    float t = 0.6 * uTime;
    vec3 p = aPos;

    float e = uAmount * (0.03 + 0.45 * uBass + 0.25 * uBeat) * (0.3 + aRnd);
    vec3 sw = swirl (2.0 * p + t + 6.0 * aRnd) + 0.5 * swirl (5.0 * p - 1.3 * t);
    p += 0.6 * e * aNrm + 0.5 * e * sw;

    if (aRnd >= 0.93)
        p += 0.25 * uAmount * sw;

    vec4 wp = uModel * vec4 (p, 1.0);
    vec4 cp = uViewProj * wp;
    gl_Position = cp;
    gl_PointSize = max (1.0, uPointScale * (0.6 + 1.4 * fract (17.0 * aRnd)) * (1.0 + 1.5 * uHigh * fract (31.0 * aRnd)) / cp.w);

    float lit = 0.35 + 0.65 * max (dot (normalize (mat3 (uModel) * aNrm), normalize (vec3 (0.4, 0.7, 0.6))), 0.0);
    vec3 c = vec3 (0.6, 0.5, 0.45)
           + vec3 (0.4, 0.4, 0.45) * cos (6.28318 * (0.25 * aRnd + 0.2 * aPos.y + 0.03 * uTime + vec3 (0.05, 0.15, 0.3)));
    vCol = c * lit * (0.5 + 0.5 * fract (7.0 * aRnd)) * (0.7 + 0.8 * uLevel);
}
