#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace glb
{
/** An analysed feed loop: at most 40 s of stereo float samples, levelled and faded, with the
    descriptors the feed player uses to choose which loop follows which. Made on the pool thread
    by loadLoop, never changed afterwards, shared by the sets that hold it (std::shared_ptr). */
struct Loop
{
    /** Left channel, levelled and faded. Never empty in a loop that loadLoop returns. */
    std::vector<float> left;
    /** Right channel, same length as left. */
    std::vector<float> right;
    /** The file's sample rate in Hz; playback stretches the loop over its bars instead. */
    double sampleRate = 48000.0;
    /** Number of 4-beat bars the loop spans: 1, 2, 4, 8 or 16. */
    int bars = 4;
    /** Share of the energy above about 3 kHz, 0..1. */
    float brightness = 0.5f;
    /** Share of the energy below about 150 Hz, 0..1. */
    float bass = 0.5f;
    /** Level before levelling, 0..1. */
    float loudness = 0.5f;
    /** The file name without its extension. */
    juce::String name;
};

/** The loops the feed plays (at most 128), in the order of the files they came from. Held by
    std::shared_ptr and never changed after it has been published. */
struct LoopSet
{
    std::vector<std::shared_ptr<Loop>> loops;
};
} // namespace glb
