#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace glb
{
/** An analysed feed loop. Made on the pool thread, never changed afterwards, shared by the
    sets that hold it. */
struct Loop
{
    std::vector<float> left, right;
    double sampleRate = 48000.0;
    int bars = 1;
    float brightness = 0.0f;
    float bass = 0.0f;
    float loudness = 0.0f;
    juce::String name;
};

/** The loops the feed plays, in the order of the files they came from. Never changed after it
    has been published. */
struct LoopSet
{
    std::vector<std::shared_ptr<Loop>> loops;
};
} // namespace glb
