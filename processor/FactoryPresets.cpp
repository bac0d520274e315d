/*
 * Derives the 48 factory presets from a table of six categories. Each row gives base values, and
 * each of its eight variants jitters them with a generator seeded by a hash of (row, variant), so
 * one preset always gets the same values. buildPreset writes the groove, the twelve jittered
 * parameters, throw time, chord, key, isbildning and the five throw switches in a fixed order.
 * buildFactoryPresets walks rows and variants; factoryPresets keeps one list built on first use.
 * randomInRange is a separate uniform draw.
 */
#include "processor/FactoryPresets.h"
#include "engine/ParameterTable.h"
#include "engine/dsp/Hash3.h"
#include <cstdint>

// clang-format off
const std::array<PresetCategory, 6> presetCategories { {
    //  category          dna   glimbo svang mangd stoka band  tonhojd tid   filter kast  aterk. rum   storlek  kasttid ackord  KLICK  TICK   RÖST   TON    BRUS    isbildning
    { "SNETT",             3, { 0.6f,  0.95f, 0.7f, 0.45f, 0.4f, 0.35f, 0.4f, 0.3f,  0.3f, 0.5f,  0.2f, 0.5f  }, 0, 1, { false, false, true,  true,  false }, 0.2f,
      { "Svajig Golvbrunn", "Berusad Glimbo", "Efter Sju", "Gungande Rör", "Lös Mutter", "Kvart Över Fem", "Frankfurtluft", "Mjuk Packning" } },
    { "DUB",               6, { 0.8f,  0.6f,  0.4f, 0.2f,  0.35f, 0.3f, 0.2f, 0.4f,  0.55f, 0.72f, 0.55f, 0.8f }, 0, 0, { false, false, true,  true,  true  }, 0.1f,
      { "Kondens", "Ånga I Taket", "Kanal Ett", "Rimfrost", "Djupt Vatten", "Ekot Av Ekot", "Kokpunkt", "Grå Dimma" } },
    { "MIKROHUS",          4, { 0.55f, 0.75f, 0.65f, 0.5f, 0.25f, 0.2f, 0.25f, 0.2f, 0.25f, 0.45f, 0.15f, 0.4f }, 1, 2, { true,  false, true,  false, false }, 0.25f,
      { "Mikrometer", "Glitterdroppe", "Hackig Kran", "Tunn Spricka", "Fonemfrost", "Klickande Glimbo", "Små Steg", "Pincett" } },
    { "MINIMAL 2005",      1, { 0.5f,  0.7f,  0.55f, 0.3f, 0.2f,  0.15f, 0.2f, 0.35f, 0.3f, 0.5f,  0.2f, 0.5f  }, 2, 3, { false, true,  true,  true,  false }, 0.3f,
      { "Plastikrör", "Minuspol", "Torr Is", "Klickfilter", "Tunn Tråd", "Skelett", "Klinisk", "Berlin Öst" } },
    { "TRUMBUSS",          2, { 0.45f, 0.85f, 0.75f, 0.55f, 0.3f, 0.1f, 0.3f, 0.15f, 0.12f, 0.35f, 0.08f, 0.3f }, 4, 0, { true,  false, false, false, false }, 0.1f,
      { "Sampler-Lim", "Sväng I Sumpen", "Hats Bakåt", "Kicken Står", "Snubbel", "Bakfylla", "Rytmrör", "Tung Tvåa" } },
    { "HELA LÅTEN",        5, { 0.65f, 0.6f,  0.4f, 0.25f, 0.35f, 0.25f, 0.35f, 0.45f, 0.25f, 0.5f, 0.25f, 0.6f }, 0, 1, { false, false, true,  true,  false }, 0.2f,
      { "Andas Ut", "Hela Natten", "Varm Master", "Rundad Kant", "Morgonljus", "Långa Fraser", "Mjuk Landning", "Sista Låten" } },
} };
// clang-format on

namespace
{
/** How far each base value of a category may wander between its variants; the parameter's
    range bounds where it lands. */
struct JitteredParameter
{
    RealParameter parameter;
    // Half-width of the jitter around the base, e.g. 0.1 moves a base of 0.4 somewhere into [0.3,
    // 0.5) before clamping.
    float range;
};

// Entry i jitters PresetCategory::base[i], so this order must match the order of base.
constexpr std::array<JitteredParameter, 12> jitteredParameters { {
    { Parameters::glimbo, 0.08f },
    { Parameters::svang, 0.1f },
    { Parameters::mangd, 0.1f },
    { Parameters::stoka, 0.1f },
    { Parameters::band, 0.1f },
    { Parameters::tonhojd, 0.1f },
    { Parameters::tid, 0.1f },
    { Parameters::filter, 0.1f },
    { Parameters::kast, 0.08f },
    { Parameters::aterkoppling, 0.08f },
    { Parameters::rum, 0.06f },
    { Parameters::storlek, 0.1f },
} };

// Used for the thirteenth draw of the generator, after the twelve parameters above, so changing
// the number of draws before it changes every preset's isbildning.
constexpr float isbildningRange = 0.08f;

/** In hit-class order, the order of PresetCategory::throwClasses. */
constexpr ToggleParameter throwSwitches[5] { Parameters::kastKlick, Parameters::kastTick, Parameters::kastRost,
                                             Parameters::kastTon, Parameters::kastBrus };

// The last groove is EGEN: variant 7 steps to the next built-in groove, never to it.
constexpr int grooveChoicesWithoutCustom = Parameters::dna.numChoices() - 1;
constexpr int throwTimeChoices = Parameters::kasttid.numChoices();
constexpr int keyChoices = Parameters::tonart.numChoices();
constexpr uint32_t presetHashSalt = 32327;

/** The repeatable seed of one preset: the engine's three-input hash of (salt, row, variant). */
uint32_t presetSeed (uint32_t row, uint32_t variant) noexcept
{
    return hash3 (presetHashSalt, row, variant);
}

/** xorshift32 (13, 17, 5) seeded from the preset's hash; the state is never zero. */
class PresetGenerator
{
public:
    // The seed is mixed and forced odd, so the state is never zero; xorshift32 would stay at zero
    // forever from a zero state.
    explicit PresetGenerator (uint32_t seed) noexcept
        : state (lowbias32 (seed ^ 0xA511E9B3u) | 1u)
    {
    }

    /** One step; a value in [-range, range), all in single precision. */
    float jitter (float range) noexcept
    {
        state = xorshift32 (state);
        const float u = rand01 (state);
        // u lies in [0, 1), so 2u - 1 lies in [-1, 1); e.g. u = 0.75 gives 0.5 * range.
        return ((u + u) - 1.0f) * range;
    }

    float jittered (float base, float range, RealParameter parameter) noexcept
    {
        const float value = base + jitter (range);
        const float low = parameter.start(), high = parameter.end();
        // Clamped to the parameter's own range: a base of 0.95 jittered by +0.07 lands on the
        // range's end when that end is 1.0.
        return value < low ? low : (value > high ? high : value);
    }

private:
    uint32_t state;
};

FactoryPreset buildPreset (const PresetCategory& row, int rowIndex, int variant)
{
    FactoryPreset preset;
    preset.category = juce::String::fromUTF8 (row.category);
    preset.name = juce::String::fromUTF8 (row.names[variant]);
    // 22 values: dna, twelve jittered parameters, kasttid, ackord, tonart, isbildning and five
    // switches.
    preset.values.reserve (22);

    PresetGenerator generator (presetSeed ((uint32_t) rowIndex, (uint32_t) variant));
    auto add = [&preset] (const ParameterHandle& parameter, float value)
    {
        preset.values.push_back ({ parameter.id(), value });
    };

    // Wraps modulo the built-in grooves only, so a row on the last built-in groove steps to the
    // first one.
    add (Parameters::dna, (float) (variant == 7 ? (row.dna + 1) % grooveChoicesWithoutCustom : row.dna));

    for (size_t i = 0; i < jitteredParameters.size(); ++i)
    {
        const auto& p = jitteredParameters[i];
        add (p.parameter, generator.jittered (row.base[i], p.range, p.parameter));
    }

    // Variants 3 and 7 move the throw time up one choice, wrapping to the first choice past the
    // last.
    add (Parameters::kasttid, (float) ((row.kasttid + (variant % 4 == 3 ? 1 : 0)) % throwTimeChoices));
    add (Parameters::ackord, (float) row.ackord);
    // Each variant moves five key choices further, wrapping; variant 0 gives index 9.
    add (Parameters::tonart, (float) ((5 * variant + 9) % keyChoices));   // A, D, G, C, F, A#, D#, G#
    add (Parameters::isbildning, generator.jittered (row.isbildning, isbildningRange, Parameters::isbildning));

    // k follows the order of throwSwitches and of PresetCategory::throwClasses.
    for (int k = 0; k < 5; ++k)
        add (throwSwitches[k], row.throwClasses[k] ? 1.0f : 0.0f);

    return preset;
}
} // namespace

std::vector<FactoryPreset> buildFactoryPresets()
{
    std::vector<FactoryPreset> list;
    // Six categories of eight variants each: 48 presets, preset n being variant n % 8 of row n /
    // 8.
    list.reserve (presetCategories.size() * 8);

    for (size_t row = 0; row < presetCategories.size(); ++row)
        for (int variant = 0; variant < 8; ++variant)
            list.push_back (buildPreset (presetCategories[row], (int) row, variant));

    return list;
}

const std::vector<FactoryPreset>& factoryPresets()
{
    // A function-local static is initialized once even under concurrent first calls, and lives
    // until the program exits.
    static const std::vector<FactoryPreset> list = buildFactoryPresets();
    return list;
}

float randomInRange (juce::Random& random, float lo, float hi)
{
    // nextFloat lies in [0, 1), so e.g. lo 0.2, hi 0.6 and a draw of 0.5 give 0.4.
    return random.nextFloat() * (hi - lo) + lo;
}
