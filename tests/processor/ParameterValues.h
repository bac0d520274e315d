/*
 * Copies the raw plain value of every ranged parameter of a GlimboProcessor into a map keyed by
 * parameter ID, so tests can compare the whole state before and after an action.
 */
#pragma once

#include "processor/GlimboProcessor.h"
#include <map>

namespace processorTest
{
/** Every parameter's raw (plain) value by ID. */
using ParameterValues = std::map<juce::String, float>;

inline ParameterValues readAll (GlimboProcessor& processor)
{
    ParameterValues values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->paramID] = processor.parameters.getRawParameterValue (ranged->paramID)->load();
    return values;
}
} // namespace processorTest
