// The glTF parser is a header library: its implementation is compiled here, once, with our own
// flags, so the sanitizer and fuzzing builds instrument it like the rest of the reader.
#define TINYGLTF_IMPLEMENTATION
#include "models/TinyGltf.h"
