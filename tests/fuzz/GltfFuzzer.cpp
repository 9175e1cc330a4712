#include "FuzzReader.h"
#include "models/GltfReader.h"

#include <sys/stat.h>

#include <new>

// Every input is read as "model.gltf" in a folder that holds the buffer files of the sample
// models (copied there by the build), so that JSON inputs naming them reach the geometry code.
// A FIFO beside them checks that a buffer naming one never blocks the reader.
namespace
{
const juce::File& modelFile()
{
    static const juce::File file = juce::File (DRIFTGLOW_FUZZ_GLTF_FOLDER).getChildFile ("model.gltf");
    return file;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto fifo = modelFile().getSiblingFile ("fifo.bin");

    if (! fifo.exists())
        ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto readFromFolder = [] (const juce::MemoryBlock& bytes, RawMesh& mesh, juce::String& error)
    {
        return readGltf (modelFile(), bytes, mesh, error);
    };

    try
    {
        return fuzzReader (readFromFolder, data, size);
    }
    catch (const std::bad_alloc&)
    {
        // Memory refused by the allocator, or a document that asks for more corners than the
        // reader allows: model loading reports both as running out of memory. An allocation
        // above the fuzzer's malloc limit is a finding all the same.
        return 0;
    }
}
