#include "processor/RandomizeBounds.h"
#include <cmath>

const char* const randomizeAllKey = "allt";

// The dice keep to ranges that sound good rather than the full ranges: echo feedback stays well
// below self-oscillation, the room stays moderate in size and level, the automatic freeze stays
// rare, and swing stops short of the exaggerated top of its range. "avfrost" (a held button),
// "glimbo", "dna", "tonart", "slinga", "slingakanal" (another slot of the shared ring file),
// "mix", "ut", "guldmin" (a change empties the recording at the next prepare) and "matning" are
// left to the user.
// clang-format off
const std::array<RandomizeBound, 27> randomizeBounds { {
    // section    id              draw                     lo     hi
    { "svang",   "svang",        RandomDraw::continuous,  0.4f,  1.0f  },
    { "svang",   "mangd",        RandomDraw::continuous,  0.3f,  0.85f },
    { "svang",   "stoka",        RandomDraw::continuous,  0.1f,  0.6f  },
    { "svang",   "kanslighet",   RandomDraw::continuous,  0.35f, 0.8f  },

    { "andning", "band",         RandomDraw::continuous,  0.1f,  0.5f  },
    { "andning", "tonhojd",      RandomDraw::continuous,  0.05f, 0.45f },
    { "andning", "tid",          RandomDraw::continuous,  0.1f,  0.5f  },
    { "andning", "filter",       RandomDraw::continuous,  0.1f,  0.55f },
    { "andning", "fras",         RandomDraw::wholeIndex,  0.0f,  2.0f  },   // 4, 8 or 16 bars

    { "kast",    "kast",         RandomDraw::continuous,  0.1f,  0.55f },
    { "kast",    "kasttid",      RandomDraw::wholeIndex,  0.0f,  4.0f  },   // every echo time
    { "kast",    "aterkoppling", RandomDraw::continuous,  0.25f, 0.7f  },
    { "kast",    "kastmorker",   RandomDraw::continuous,  0.3f,  0.8f  },
    { "kast",    "kast_klick",   RandomDraw::switchOn,    0.0f,  0.25f },
    { "kast",    "kast_tick",    RandomDraw::switchOn,    0.0f,  0.5f  },
    { "kast",    "kast_rost",    RandomDraw::switchOn,    0.0f,  0.6f  },
    { "kast",    "kast_ton",     RandomDraw::switchOn,    0.0f,  0.6f  },
    { "kast",    "kast_brus",    RandomDraw::switchOn,    0.0f,  0.3f  },

    { "rum",     "rum",          RandomDraw::continuous,  0.05f, 0.4f  },
    { "rum",     "storlek",      RandomDraw::continuous,  0.2f,  0.7f  },
    { "rum",     "rummorker",    RandomDraw::continuous,  0.3f,  0.8f  },
    { "rum",     "ackord",       RandomDraw::wholeIndex,  0.0f,  4.0f  },   // every chord

    { "frost",   "frostlangd",   RandomDraw::wholeIndex,  0.0f,  2.0f  },   // 1/16, 1/8 or 1/4
    { "frost",   "isbildning",   RandomDraw::continuous,  0.0f,  0.3f  },

    { "matning", "byte",         RandomDraw::wholeIndex,  0.0f,  2.0f  },   // 16, 32 or 64 bars, never off
    { "matning", "overgang",     RandomDraw::wholeIndex,  0.0f,  2.0f  },
    { "matning", "variation",    RandomDraw::continuous,  0.1f,  0.7f  },
} };
// clang-format on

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
