/*
 * Builds the host's parameter layout from parameterTable, turning each row into a float, choice or
 * bool parameter with its value text. It also copies the raw parameter values into EngineSettings
 * on the audio thread. readSettings takes pointers in engineParameterIds order, and each index
 * picks its conversion at compile time through glb::convertParameter<index>. Every parameter is
 * registered with version hint 1.
 */
#include "processor/ParameterLayout.h"
#include "engine/GrooveTemplates.h"
#include "engine/ParameterConversion.h"
#include <cmath>
#include <utility>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

juce::StringArray choiceTexts (const ChoiceList& choices)
{
    juce::StringArray texts;

    // Groove choices take their texts from the builtInGrooves names, not from the row, so the list
    // follows the groove table.
    if (choices.fromGrooveTable)
    {
        for (const auto& row : builtInGrooves)
            texts.add (utf8 (row.name));
    }
    else
    {
        // Only the first size entries of texts are read.
        for (int i = 0; i < choices.size; ++i)
            texts.add (utf8 (choices.texts[i]));
    }

    return texts;
}

std::function<juce::String (float, int)> valueTextFunction (ValueText text)
{
    switch (text)
    {
        case ValueText::channel: return channelText;
        case ValueText::decibel: return decibelText;
        // Percent, none and any unlisted kind all show as a percentage.
        case ValueText::percent:
        case ValueText::none:
        default:                 return percentText;
    }
}

// The fold expression makes one call per index, each with its own compile-time conversion, so
// nothing loops or branches on the index at run time.
template <std::size_t... index>
void readAll (const std::vector<std::atomic<float>*>& raw, EngineSettings& s,
              std::index_sequence<index...>) noexcept
{
    (glb::convertParameter<index> (raw[index]->load(), s), ...);
}

} // namespace

juce::String percentText (float value, int)
{
    // For example, 0.756 becomes roundToInt (75.6) = 76, shown as "76 %".
    return juce::String (juce::roundToInt (value * 100.0f)) + " %";
}

juce::String channelText (float value, int)
{
    return juce::String (juce::roundToInt (value));
}

juce::String decibelText (float value, int)
{
    // One decimal place, so -6.04 shows as "-6.0 dB".
    return juce::String (value, 1) + " dB";
}

void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const juce::String& id, const juce::String& name,
                        juce::NormalisableRange<float> range, float defaultValue,
                        std::function<juce::String (float, int)> valueToText)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (valueToText))));
}

void addChoiceParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                         const juce::String& id, const juce::String& name,
                         const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name,
                                                              choices, defaultIndex));
}

void addBoolParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                       const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name,
                                                            defaultValue));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : parameterTable)
    {
        const auto name = utf8 (row.name);

        switch (row.kind)
        {
            case ParameterKind::real:
                // The braces form NormalisableRange (start, end, interval), so row.step is the
                // snapping interval.
                addFloatParameter (layout, row.id, name, { row.start, row.end, row.step },
                                   row.defaultValue, valueTextFunction (row.text));
                break;

            case ParameterKind::choice:
                // The row stores its default as a float; the cast truncates it to the choice
                // index.
                addChoiceParameter (layout, row.id, name, choiceTexts (row.choices), (int) row.defaultValue);
                break;

            case ParameterKind::toggle:
                // A toggle's float default counts as on only above one half.
                addBoolParameter (layout, row.id, name, row.defaultValue > 0.5f);
                break;
        }
    }

    return layout;
}

void readSettings (const std::vector<std::atomic<float>*>& raw, EngineSettings& s) noexcept
{
    // The check runs only in debug builds, and raw must hold a valid pointer for every engine
    // parameter index.
    jassert (raw.size() == engineParameterIds.size());
    readAll (raw, s, std::make_index_sequence<numEngineParameters>());
}
