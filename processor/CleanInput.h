#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>

/** Far above any real signal, and far below what overflows a filter or a meter. */
constexpr float maxPassedLevel = 64.0f;

/** A host sample made safe to pass on: non-finite values become silence, the rest is held
    within ±maxPassedLevel. */
inline float cleanSample (float x) noexcept
{
    return std::isfinite (x) ? juce::jlimit (-maxPassedLevel, maxPassedLevel, x) : 0.0f;
}

/** Audio thread: cleans every channel of a block in place. */
inline void cleanBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = cleanSample (samples[i]);
    }
}
