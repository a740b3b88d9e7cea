// The one translation unit that compiles tinygltf. Pictures are decoded by our own codecs
// (see ModelPackage.cpp), and packages never reach outside their own bytes.
#define TINYGLTF_IMPLEMENTATION
#include "platform/models/TinyGltfHeader.h"
