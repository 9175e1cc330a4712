#version 330 core
// The model's triangles. A plain triangle list: vertices 3i, 3i + 1 and 3i + 2 form triangle
// i, so the corner number is the vertex number modulo 3. "Shatter" (mode 1) breaks the model
// into chunks along curved seams and flies them apart; every other mode lets the surface
// breathe along its normals with the bass and the beat.

layout (location = 0) in vec3 aPos;
layout (location = 1) in vec3 aNrm;
layout (location = 2) in vec3 aCen;  // centre of the vertex's triangle
layout (location = 3) in float aRnd; // one random value per triangle

uniform mat4 uModel;
uniform mat4 uViewProj;
uniform float uTime;
uniform float uBass;
uniform float uBeat;
uniform float uBassAcc;
uniform float uAmount;
uniform float uShatter;
uniform int uMode;

out vec3 vWorld;
out vec3 vNrm;
out vec3 vBary;
out vec3 vObj;
out float vRnd;
out float vChunk;

// The prelude's hash11 (this stage has no prelude).
float h1 (float p)
{
    float q = fract (p * 0.1031);
    q *= q + 33.33;
    q *= q + q;
    return fract (q);
}

// Rotation by `ang` about the unit axis `a`, right-handed.
mat3 rotAxis (vec3 a, float ang)
{
    float c = cos (ang);
    float s = sin (ang);
    float o = 1.0 - c;
    return mat3 (o * a.x * a.x + c,       o * a.x * a.y + a.z * s, o * a.z * a.x - a.y * s,
                 o * a.x * a.y - a.z * s, o * a.y * a.y + c,       o * a.y * a.z + a.x * s,
                 o * a.z * a.x + a.y * s, o * a.y * a.z - a.x * s, o * a.z * a.z + c);
}

void main()
{
    vec3 p = aPos;
    vec3 n = aNrm;
    vChunk = 0.0;

    int corner = gl_VertexID % 3;
    vBary = corner == 0 ? vec3 (1.0, 0.0, 0.0) : (corner == 1 ? vec3 (0.0, 1.0, 0.0) : vec3 (0.0, 0.0, 1.0));

    if (uMode == 1)
    {
        // Chunks: a grid over the triangle centres, warped so the seams curve; each chunk
        // turns about its own axis and flies out from the model's centre as one piece.
        vec3 warped = aCen + 0.11 * sin (6.0 * aCen.yzx + 1.7) + 0.05 * sin (13.0 * aCen.zxy);
        vec3 cell = floor (3.2 * warped);
        float cr = h1 (dot (cell, vec3 (1.0, 57.0, 113.0)) + 7.0);
        vec3 pivot = (cell + 0.5) / 3.2;

        float e = uShatter * (0.4 + 1.2 * cr);
        vec3 axis = normalize (vec3 (h1 (13.0 * cr + 3.0), h1 (71.0 * cr + 4.0), h1 (29.0 * cr + 5.0)) - 0.5 + 0.0001);
        mat3 R = rotAxis (axis, 1.6 * e * (cr - 0.4));
        vec3 dir = normalize (pivot + 0.5 * (vec3 (h1 (91.0 * cr), h1 (57.0 * cr + 1.0), h1 (33.0 * cr + 2.0)) - 0.5) + 0.0001);

        p = pivot + R * (aPos - pivot) + 0.45 * e * dir;
        p += 0.06 * e * aRnd * (aCen - pivot);  // a little per-triangle drift crumbles the edges
        n = R * n;
        vChunk = cr;
    }
    else
    {
        float w = 0.5 * sin (7.0 * aPos.y + 5.0 * uBassAcc + uTime) + 0.5;
        p += n * (0.05 * uBass * w + 0.02 * uBeat) * uAmount;
    }

    vec4 wp = uModel * vec4 (p, 1.0);
    vWorld = wp.xyz;
    vNrm = mat3 (uModel) * n;
    vObj = aPos;
    vRnd = aRnd;
    gl_Position = uViewProj * wp;
}
