#pragma once

#include "processor/FactoryPresets.h"
#include <array>
#include <vector>

/** How a randomized parameter is drawn. */
enum class RandomDraw
{
    continuous,   // a plain value in lo..hi
    wholeIndex,   // a choice index from lo to hi, both included, each equally likely
    switchOn      // 1 with the chance hi, else 0 (lo is unused and 0)
};

/** One row of the randomize table: the section (die) a parameter belongs to and the bounds its
    random value stays within. Bounds are plain values in the parameter's own range. */
struct RandomizeBound
{
    const char* section;
    const char* id;
    RandomDraw draw;
    float lo;
    float hi;
};

/** Every parameter a die may change. Parameters absent from the table are never randomized. */
extern const std::array<RandomizeBound, 27> randomizeBounds;

/** The key that randomizes every section at once. */
extern const char* const randomizeAllKey;

/** Draws new plain values for the section "svang", "andning", "kast", "rum", "frost",
    "matning", or for all of them with "allt", in table order. An unknown key draws nothing. */
std::vector<PresetValue> drawSectionValues (const juce::String& sectionKey, juce::Random& random);
