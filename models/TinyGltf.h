#pragma once

// The glTF parser, configured the same way wherever it is included: images are never decoded
// or read from disk (the reader needs geometry only), so no image library is linked either.
#ifndef TINYGLTF_NO_STB_IMAGE
 #define TINYGLTF_NO_STB_IMAGE
#endif
#ifndef TINYGLTF_NO_STB_IMAGE_WRITE
 #define TINYGLTF_NO_STB_IMAGE_WRITE
#endif
#ifndef TINYGLTF_NO_EXTERNAL_IMAGE
 #define TINYGLTF_NO_EXTERNAL_IMAGE
#endif

#include <tiny_gltf.h>
