#pragma once

#include "engine/Loop.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>

namespace glb
{
/** Makes a loop of the two channels of `input` (all its samples, at sampleRate Hz): levelled
    to a common rms, faded in and out over 4 ms, described by its bass, brightness and
    loudness, with the bar count guessed against hostTempo (BPM). The name is left empty.

    Null when the level is silent or not finite. Touches no shared state and allocates; called
    on the pool thread. */
std::shared_ptr<Loop> analyseLoop (const juce::AudioBuffer<float>& input, double sampleRate, double hostTempo);
} // namespace glb
