#pragma once

#include <juce_core/juce_core.h>

#include "models/MeshData.h"

// Loads a model file into a finished mesh. Never returns an empty pointer: every failure,
// exceptions while reading, parsing or finishing included, becomes an error result.
std::shared_ptr<MeshData> loadModelFile (const juce::File& file);

// An error result named after the file.
std::shared_ptr<MeshData> makeModelError (const juce::File& file, const juce::String& message);

// "*.glb;*.gltf;*.fbx;*.obj;*.stl;*.ply": the pattern list of the model file dialog.
juce::String getModelFileWildcard();

// Files up to 1572864000 bytes (1500 MiB) are read; larger ones are refused unread.
bool isModelFileSizeAllowed (juce::int64 bytes) noexcept;

// Whether the name has one of the model extensions (the file need not exist).
bool isSupportedModelFile (const juce::File& file);
