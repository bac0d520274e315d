#pragma once

#include "processor/FactoryPresets.h"
#include "engine/ParameterTable.h"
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

/** How many rows of parameterTable name a die. */
constexpr std::size_t numRandomizedParameters = []
{
    std::size_t n = 0;
    for (const auto& row : parameterTable)
        n += row.die != nullptr ? 1 : 0;
    return n;
}();

/** Every parameter a die may change, in parameter order (the order of the draws), taken from the
    die columns of parameterTable. Parameters absent from it are never randomized. */
inline constexpr std::array<RandomizeBound, numRandomizedParameters> randomizeBounds = []
{
    std::array<RandomizeBound, numRandomizedParameters> bounds {};
    std::size_t k = 0;

    for (const auto& row : parameterTable)
    {
        if (row.die == nullptr)
            continue;

        const auto draw = row.kind == ParameterKind::choice   ? RandomDraw::wholeIndex
                        : row.kind == ParameterKind::toggle   ? RandomDraw::switchOn
                                                              : RandomDraw::continuous;
        bounds[k++] = { row.die, row.id, draw, row.dieLo, row.dieHi };
    }

    return bounds;
}();

/** The key that randomizes every section at once. */
extern const char* const randomizeAllKey;

/** Draws new plain values for the section "svang", "andning", "kast", "rum", "frost",
    "matning", or for all of them with "allt", in table order. An unknown key draws nothing. */
std::vector<PresetValue> drawSectionValues (const juce::String& sectionKey, juce::Random& random);
