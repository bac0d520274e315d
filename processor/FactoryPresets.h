#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <vector>

/** One category of factory presets: a row of base values from which its 8 presets are derived.
    Choice fields are indices into the parameter's choice list; floats are plain values. */
struct PresetCategory
{
    const char* category;           // UTF-8
    int dna;
    /** "glimbo", "svang", "mangd", "stoka", "band", "tonhojd", "tid", "filter", "kast",
        "aterkoppling", "rum", "storlek", in this order. */
    float base[12];
    int kasttid;
    int ackord;
    /** "kast_klick", "kast_tick", "kast_rost", "kast_ton", "kast_brus", in this order. */
    bool throwClasses[5];
    float isbildning;
    const char* names[8];           // UTF-8, variant 0 to 7
};

/** The 6 categories, in the order the preset list shows them. */
extern const std::array<PresetCategory, 6> presetCategories;

/** One parameter value: the ID and the plain value in the parameter's own range (a choice index
    as a float, 0 or 1 for a switch). */
struct PresetValue
{
    juce::String id;
    float value;
};

/** One factory preset; `values` always holds the same 22 IDs in the same order. */
struct FactoryPreset
{
    juce::String category;
    juce::String name;
    std::vector<PresetValue> values;
};

/** The 48 factory presets: preset n is variant n % 8 of category n / 8. Built once on the first
    call (safe from any thread), read-only afterwards, alive until the program exits. */
const std::vector<FactoryPreset>& factoryPresets();

/** Derives the 48 presets from the category table with a seeded generator that uses no clock
    and no system randomness, so every instance builds the same values. */
std::vector<FactoryPreset> buildFactoryPresets();

/** A value drawn uniformly from lo..hi (hi excluded, up to float rounding) with the given
    generator; the draw behind every randomized parameter. */
float randomInRange (juce::Random& random, float lo, float hi);
