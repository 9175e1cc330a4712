/*
 * Feeds each fuzz input to readStl through fuzzReader's contract checks.
 */
#include "FuzzReader.h"
#include "models/StlReader.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzReader (readStl, data, size);
}
