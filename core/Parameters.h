#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The choice lists. A choice's position in its list is the value that the parameters, the
// renderer, the editor, the dump mode and the record presets use, so the order never changes.
extern const juce::StringArray sceneNames;
extern const juce::StringArray imageModeNames;
extern const juce::StringArray modelModeNames;
extern const juce::StringArray imageFitNames;
extern const juce::StringArray fxNames;
extern const juce::StringArray fxParamIds;
extern const juce::StringArray fxRateNames;
extern const juce::StringArray fxSyncNames;
extern const juce::StringArray fxColorModeNames;
extern const juce::StringArray recordPresetNames;

// Every parameter ID carries version hint 1.
juce::ParameterID makeParameterID (const juce::String& id);

// The 40 automatable parameters in the order hosts see them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Cycle length of an effect in beats for a rate index (a bar is four beats); indices outside
// 0..8 are clamped to the nearest end.
double fxRateBeats (int rateIndex);
