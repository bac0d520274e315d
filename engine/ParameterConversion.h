#pragma once

#include "engine/ParameterTable.h"
#include <juce_core/juce_core.h>
#include <cmath>
#include <utility>

namespace glb
{
/** Writes one raw value into its field; the row is known at compile time, so a whole read is
    straight-line code with one atomic load per parameter. */
template <std::size_t index>
void convertParameter (float raw, EngineSettings& s) noexcept
{
    constexpr const ParameterRow& row = parameterTable[index];
    constexpr auto conversion = row.engine.conversion;

    if constexpr (conversion == ToEngine::asIs)
    {
        s.*(row.engine.real) = raw;
    }
    else if constexpr (conversion == ToEngine::truncated)
    {
        s.*(row.engine.whole) = (int) raw;   // toward zero; the consumers clamp
    }
    else if constexpr (conversion == ToEngine::barCount)
    {
        static constexpr int bars[] = { 4, 8, 16 };
        s.*(row.engine.whole) = bars[juce::jlimit (0, 2, (int) raw)];
    }
    else if constexpr (conversion == ToEngine::switchOn)
    {
        s.*(row.engine.flag) = raw > 0.5f;
    }
    else if constexpr (conversion == ToEngine::throwClassOn)
    {
        s.throwClass[row.engine.hitClass] = raw > 0.5f;
    }
    else if constexpr (conversion == ToEngine::ringSlot)
    {
        s.*(row.engine.whole) = juce::jlimit (0, 3, (int) std::lroundf (raw) - 1);
    }
    else if constexpr (conversion == ToEngine::decibelGain)
    {
        s.*(row.engine.real) = raw > -100.0f ? std::pow (10.0f, raw * 0.05f) : 0.0f;
    }
    else
    {
        static_assert (conversion != ToEngine::notRead, "only the engine's rows are converted");
    }
}

template <std::size_t... index>
void convertDefaults (EngineSettings& s, std::index_sequence<index...>) noexcept
{
    (convertParameter<index> (parameterTable[index].defaultValue, s), ...);
}
} // namespace glb
