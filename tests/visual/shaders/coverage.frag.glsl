
// Test body: writes the interpolated vUv and the pixel centre divided by uRes, to check the
// full-screen triangle's coverage and coordinates. It reads no other uniform, so the compiler
// drops them all.

in vec2 vUv;
out vec4 fragColor;

void main()
{
    fragColor = vec4 (vUv, gl_FragCoord.xy / uRes);
}
