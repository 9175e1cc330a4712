/*
 * Feeds each fuzz input to readObj through fuzzReader's contract checks.
 */
#include "FuzzReader.h"
#include "models/ObjReader.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzReader (readObj, data, size);
}
