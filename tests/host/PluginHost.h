#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Where the plug-in under test lives (set from the command line by HostTestMain).
juce::File& pluginBundle();

// Scans the bundle with JUCE's VST3 format and returns the one plug-in description it declares.
juce::PluginDescription describePlugin();

// Creates a fresh instance through JUCE's VST3 hosting, as a DAW does when it inserts the effect.
std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = 44100.0, int blockSize = 512);

// Pumps the message loop for the given time, so that posted calls and timers run.
void pumpMessages (int milliseconds);
