
// "accumulate": merges the new scene into the trail. The previous trail is read slightly
// closer to the centre and faded by "trails", so what remains of it drifts outwards; the
// brighter of scene and trail wins per channel. The alpha is the scene's only where something
// solid was drawn ("Model 3D"), which is what a recording keeps opaque.

in vec2 vUv;
out vec4 fragColor;

uniform sampler2D uScene;   // unit 2: the scene just drawn
uniform float uTrails;      // 0 .. 0.98
uniform float uSolid;       // 1 in "Model 3D", else 0

// Each NaN or infinity replaced by 0; finite values pass unchanged. max () keeps a NaN on
// some drivers, so one bad pixel would otherwise live in the trail for ever and spread through
// the glow's mipmaps. Tested on the exponent bits: a compiler may assume floats are finite and
// drop a plain isnan ().
vec4 finiteOrZero (vec4 v)
{
    uvec4 exponent = floatBitsToUint (v) & uvec4 (0x7F800000u);
    return mix (v, vec4 (0.0), equal (exponent, uvec4 (0x7F800000u)));
}

void main()
{
    vec4 s = finiteOrZero (texture (uScene, vUv));
    s.a *= uSolid;

    vec2 q = (vUv - 0.5) * (1.0 - 0.006 * uTrails) + 0.5;
    vec4 p = finiteOrZero (texture (uPrev, q)) * uTrails;

    fragColor = max (s, p);
}
