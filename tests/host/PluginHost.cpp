/*
 * Loads the plug-in under test from the VST3 bundle path kept in pluginBundle, which the host
 * application sets from --plugin before running tests. describePlugin and createInstance throw
 * std::runtime_error with the reason instead of returning nothing, so a failing test reports why.
 */
#include "PluginHost.h"

#include <gtest/gtest.h>

juce::File& pluginBundle()
{
    static juce::File bundle;
    return bundle;
}

juce::PluginDescription describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, pluginBundle().getFullPathName());

    // Both zero and several types in the bundle count as failure.
    if (found.size() != 1)
        throw std::runtime_error ("expected one plug-in in " + pluginBundle().getFullPathName().toStdString()
                                  + ", found " + std::to_string (found.size()));

    return *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize)
{
    juce::AudioPluginFormatManager manager;
    manager.addFormat (new juce::VST3PluginFormat());

    juce::String error;
    auto instance = manager.createPluginInstance (describePlugin(), sampleRate, blockSize, error);

    if (instance == nullptr)
        throw std::runtime_error ("could not create the plug-in: " + error.toStdString());

    return instance;
}

void pumpMessages (int milliseconds)
{
    // Handles queued messages until the given milliseconds have passed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
