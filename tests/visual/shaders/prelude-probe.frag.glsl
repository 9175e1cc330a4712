
// Test body: evaluates one of the prelude's functions (chosen by uFunc) on the inputs held in
// uInput, one texel per pixel, and writes the result for the test to read back as floats.

uniform int uFunc;
uniform sampler2D uInput;   // RGBA32F, the same size as the target

// Declared so that the uniform setters can be checked by reading the values back.
uniform mat4 uTestMatrix;
uniform vec2 uTestVec;
uniform float uTestFloat;
uniform vec3 uCam;

out vec4 fragColor;

void main()
{
    vec4 p = texelFetch (uInput, ivec2 (gl_FragCoord.xy), 0);
    vec4 r = vec4 (0.0);

    if (uFunc == 0)       r = vec4 (spec (p.x), wave (p.x), 0.0, 0.0);
    else if (uFunc == 1)  r = vec4 (rot (p.x) * p.yz, 0.0, 0.0);
    else if (uFunc == 2)  r = vec4 (hash11 (p.x), hash21 (p.xy), hash22 (p.xy));
    else if (uFunc == 3)  r = vec4 (vnoise (p.xy), fbm (p.xy), 0.0, 0.0);
    else if (uFunc == 4)  r = vec4 (pal (p.x, vec3 (0.2, 0.4, 0.6), vec3 (0.5, -0.3, 0.25),
                                         vec3 (1.0, 2.0, 0.5), vec3 (0.1, 0.6, 0.9)), 0.0);
    else if (uFunc == 5)  r = vec4 (rainbow (p.x), luma (p.yzw));
    else if (uFunc == 6)  r = vec4 (PI, TAU, 0.0, 0.0);
    else if (uFunc == 7)
    {
        // Keeps every prelude uniform and the test uniforms in use, so none is dropped.
        r = vec4 (uRes, uTime + uSceneAge + uBass + uMid + uHigh + uLevel + uBeat + uBeatSlow
                        + uBassAcc + uMidAcc + uHighAcc + uBeatCount + uAmount + uZoom + float (uMode),
                  texture (uAudio, p.xy).r + texture (uPrev, p.xy).r);
        r += uTestMatrix * vec4 (uTestVec, uTestFloat, 1.0) + vec4 (uCam, 0.0);
    }

    fragColor = r;
}
