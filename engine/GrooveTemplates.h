#pragma once

#include <juce_core/juce_core.h>

/** One bar of sixteen sixteenths: how late each sounds (in sixteenths, positive = late), how loud
    (0..1) and how likely a ghost note is on it. Stored byte for byte in the saved state, so its
    layout must stay exactly 3 x 16 floats. */
struct GrooveTemplate
{
    float offset[16];
    float velocity[16];
    float probability[16];
};

static_assert (sizeof (GrooveTemplate) == 192, "GrooveTemplate is stored as 192 raw bytes");

struct BuiltInGroove
{
    const char* name;
    GrooveTemplate groove;
};

/** Index of the custom groove ("EGEN") in the "dna" choice. */
constexpr int customGrooveIndex = 7;
constexpr int numGrooves = 8;

/** The eight rows in "dna" order; row 7 ("EGEN") is all zero here, its values always come from
    the engine's custom buffer. */
extern const BuiltInGroove builtInGrooves[numGrooves];
