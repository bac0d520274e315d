#pragma once

#include "engine/EngineSettings.h"
#include "engine/ParameterTable.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <vector>

/** The 37 parameters of parameterTable, in the order the host sees them. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Audio thread: one atomic load per pointer (in engineParameterIds order), converted to
    engine units as the parameter's row says. */
void readSettings (const std::vector<std::atomic<float>*>& rawValues, EngineSettings& settings) noexcept;

/** Value texts of the parameters; the maximum length is ignored. */
juce::String percentText (float value, int maximumLength);
juce::String channelText (float value, int maximumLength);
juce::String decibelText (float value, int maximumLength);

void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const juce::String& id, const juce::String& name,
                        juce::NormalisableRange<float> range, float defaultValue,
                        std::function<juce::String (float, int)> valueToText);
void addChoiceParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                         const juce::String& id, const juce::String& name,
                         const juce::StringArray& choices, int defaultIndex);
void addBoolParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                       const juce::String& id, const juce::String& name, bool defaultValue);
