
// Test body: a scene of known content for the frame tests, picked by uTestPattern (set by the
// test once the program is built; a program keeps its uniform values):
// 0 uTestColour everywhere;
// 1 NaN in pixel column 0, +infinity in column 1, -infinity in column 2, uTestColour elsewhere;
// 2 white in pixel column uTestColumn, transparent black elsewhere;
// 3 the pixel centre's position over the render size in red and green, opaque;
// 4 uTestColour on the pixels whose centres lie in the rectangle uTestRect (left, bottom,
//   right, top, in pixels from the bottom left), transparent black elsewhere.

uniform vec4 uTestColour;
uniform int uTestPattern;
uniform float uTestColumn;
uniform vec4 uTestRect;

in vec2 vUv;
out vec4 fragColor;

void main()
{
    vec2 pixel = floor (gl_FragCoord.xy);

    if (uTestPattern == 1 && pixel.x < 3.0)
    {
        uint bits = (pixel.x == 0.0) ? 0x7FC00000u : ((pixel.x == 1.0) ? 0x7F800000u : 0xFF800000u);
        fragColor = vec4 (uintBitsToFloat (bits));
    }
    else if (uTestPattern == 2)
    {
        fragColor = (pixel.x == uTestColumn) ? vec4 (1.0) : vec4 (0.0);
    }
    else if (uTestPattern == 3)
    {
        fragColor = vec4 (gl_FragCoord.xy / uRes, 0.0, 1.0);
    }
    else if (uTestPattern == 4)
    {
        bool inside = all (greaterThanEqual (gl_FragCoord.xy, uTestRect.xy)) && all (lessThan (gl_FragCoord.xy, uTestRect.zw));
        fragColor = inside ? uTestColour : vec4 (0.0);
    }
    else
    {
        fragColor = uTestColour;
    }
}
