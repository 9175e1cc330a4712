/*
 * Feeds each fuzz input to readPly through fuzzReader's contract checks.
 */
#include "FuzzReader.h"
#include "models/PlyReader.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzReader (readPly, data, size);
}
