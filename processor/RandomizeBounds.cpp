#include "processor/RandomizeBounds.h"
#include <cmath>

const char* const randomizeAllKey = "allt";

namespace
{
float draw (const RandomizeBound& bound, juce::Random& random)
{
    switch (bound.draw)
    {
        case RandomDraw::wholeIndex:
        {
            // One extra unit above hi so that hi is as likely as every other index; the rare
            // draw that rounds up to hi + 1 is held at hi.
            const auto index = std::floor (randomInRange (random, bound.lo, bound.hi + 1.0f));
            return juce::jmin (index, bound.hi);
        }

        case RandomDraw::switchOn:
            return randomInRange (random, 0.0f, 1.0f) < bound.hi ? 1.0f : 0.0f;

        case RandomDraw::continuous:
        default:
            return randomInRange (random, bound.lo, bound.hi);
    }
}
} // namespace

std::vector<PresetValue> drawSectionValues (const juce::String& sectionKey, juce::Random& random)
{
    const auto all = sectionKey == randomizeAllKey;
    std::vector<PresetValue> values;

    for (const auto& bound : randomizeBounds)
        if (all || sectionKey == bound.section)
            values.push_back ({ bound.id, draw (bound, random) });

    return values;
}
