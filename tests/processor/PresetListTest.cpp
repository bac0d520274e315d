/*
 * Checks the factory preset list against hand-worked numbers and against rules derived from the
 * presetCategories rows: 48 presets in six categories of eight, the same 22 value IDs in a fixed
 * order, variant shifts for dna, kasttid and tonart, and jitter that stays near each category
 * base. Further tests check that every value lies on its parameter's range and step, that a
 * rebuilt list matches the cached one exactly, and that randomInRange scales juce::Random. valueOf
 * is the shared lookup that every value check goes through.
 */
#include "processor/FactoryPresets.h"
#include "engine/ParameterTable.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

namespace
{
// The ID order every preset's values must follow, compared index by index; index 1 is glimbo,
// which the load tests rely on.
const std::vector<const char*> presetValueOrder { "dna", "glimbo", "svang", "mangd", "stoka", "band",
                                                  "tonhojd", "tid", "filter", "kast", "aterkoppling",
                                                  "rum", "storlek", "kasttid", "ackord", "tonart",
                                                  "isbildning", "kast_klick", "kast_tick", "kast_rost",
                                                  "kast_ton", "kast_brus" };

// Linear search by ID; the first match wins, so a duplicated ID would hide its later entry.
float valueOf (const FactoryPreset& preset, const juce::String& id)
{
    for (const auto& v : preset.values)
        if (v.id == id)
            return v.value;

    // ADD_FAILURE lets the test go on, and the NaN returned makes any comparison against it fail
    // too.
    ADD_FAILURE() << "preset " << preset.name << " has no " << id;
    return std::nanf ("");
}

// One hand-worked expectation: preset index, value ID and the plain value it must hold within
// 1e-6.
struct WorkedValue
{
    int preset;
    const char* id;
    float value;
};

// Values worked out by hand from the category table and the seeded jitter.
const WorkedValue workedValues[] {
    { 0, "dna", 3 }, { 0, "glimbo", 0.535013f }, { 0, "svang", 0.850805f }, { 0, "mangd", 0.683251f },
    { 0, "stoka", 0.537924f }, { 0, "band", 0.431044f }, { 0, "tonhojd", 0.324810f }, { 0, "tid", 0.362757f },
    { 0, "filter", 0.303329f }, { 0, "kast", 0.300058f }, { 0, "aterkoppling", 0.579423f },
    { 0, "rum", 0.161868f }, { 0, "storlek", 0.449675f }, { 0, "kasttid", 0 }, { 0, "ackord", 1 },
    { 0, "tonart", 9 }, { 0, "isbildning", 0.224955f }, { 0, "kast_klick", 0 }, { 0, "kast_tick", 0 },
    { 0, "kast_rost", 1 }, { 0, "kast_ton", 1 }, { 0, "kast_brus", 0 },

    { 7, "dna", 4 }, { 7, "glimbo", 0.646655f }, { 7, "svang", 0.914545f }, { 7, "mangd", 0.698907f },
    { 7, "stoka", 0.532806f }, { 7, "band", 0.449651f }, { 7, "tonhojd", 0.395656f }, { 7, "tid", 0.420708f },
    { 7, "filter", 0.217035f }, { 7, "kast", 0.354933f }, { 7, "aterkoppling", 0.481186f },
    { 7, "rum", 0.192572f }, { 7, "storlek", 0.472318f }, { 7, "kasttid", 1 }, { 7, "ackord", 1 },
    { 7, "tonart", 8 }, { 7, "isbildning", 0.175721f },

    { 15, "dna", 0 }, { 15, "glimbo", 0.735349f }, { 15, "svang", 0.525032f },
    { 15, "aterkoppling", 0.770837f }, { 15, "storlek", 0.774237f }, { 15, "isbildning", 0.068362f },

    { 47, "dna", 6 }, { 47, "glimbo", 0.702558f }, { 47, "svang", 0.673132f }, { 47, "kast", 0.189378f },
    { 47, "storlek", 0.593224f }, { 47, "isbildning", 0.162559f },
};
} // namespace

TEST (FactoryPresetList, MatchesTheWorkedValues)
{
    const auto& presets = factoryPresets();
    ASSERT_EQ (presets.size(), 48u);

    // Each row is looked up by ID rather than position, so a worked value can only be matched
    // through its named ID.
    for (const auto& w : workedValues)
        EXPECT_NEAR (valueOf (presets[(size_t) w.preset], w.id), w.value, 1e-6)
            << "preset " << w.preset << " " << w.id;

    EXPECT_EQ (presets[0].name, "Svajig Golvbrunn");
    EXPECT_EQ (presets[7].name, "Mjuk Packning");
    // Names with non-ASCII letters are built from explicit UTF-8 bytes, so the comparison does not
    // depend on how the source file is encoded.
    EXPECT_EQ (presets[15].name, juce::String::fromUTF8 ("Gr\xc3\xa5 Dimma"));
    EXPECT_EQ (presets[47].name, juce::String::fromUTF8 ("Sista L\xc3\xa5ten"));
}

TEST (FactoryPresetList, SixCategoriesOfEightInOrderWithTheirUtf8Names)
{
    const auto& presets = factoryPresets();
    ASSERT_EQ (presets.size(), 48u);

    // n / 8 picks the category: presets 0 to 7 fall in the first, 40 to 47 in the last.
    const juce::String categories[] { "SNETT", "DUB", "MIKROHUS", "MINIMAL 2005", "TRUMBUSS",
                                      juce::String::fromUTF8 ("HELA L\xc3\x85TEN") };
    for (size_t n = 0; n < presets.size(); ++n)
        EXPECT_EQ (presets[n].category, categories[n / 8]) << "preset " << n;

    // characters is the length in characters, not bytes: the name at index 22 is nine bytes but
    // eight characters, so a name read as single-byte text would fail the length check.
    struct NamedPreset { int index; const char* utf8; int characters; };
    const NamedPreset names[] {
        { 3, "Gungande R\xc3\xb6r", 12 },
        { 5, "Kvart \xc3\x96ver Fem", 14 },
        { 9, "\xc3\x85nga I Taket", 12 },
        { 22, "Sm\xc3\xa5 Steg", 8 },
        { 31, "Berlin \xc3\x96st", 10 },
        { 33, "Sv\xc3\xa4ng I Sumpen", 14 },
        { 45, "L\xc3\xa5nga Fraser", 12 },
    };
    for (const auto& n : names)
    {
        EXPECT_EQ (presets[(size_t) n.index].name, juce::String::fromUTF8 (n.utf8));
        EXPECT_EQ (presets[(size_t) n.index].name.length(), n.characters);
    }
}

TEST (FactoryPresetList, EveryPresetHoldsTheSameTwentyTwoValuesInOrder)
{
    for (const auto& preset : factoryPresets())
    {
        ASSERT_EQ (preset.values.size(), presetValueOrder.size()) << preset.name;
        for (size_t i = 0; i < presetValueOrder.size(); ++i)
            EXPECT_EQ (preset.values[i].id, presetValueOrder[i]) << preset.name;
    }
}

TEST (FactoryPresetList, VariantRulesHoldForAllPresets)
{
    const auto& presets = factoryPresets();
    // No preset may have a dna of 7; (row.dna + 1) % 7 only yields 0 to 6, so the shift alone
    // cannot reach it.
    constexpr int egen = 7;

    for (int n = 0; n < 48; ++n)
    {
        const auto& preset = presets[(size_t) n];
        const auto& row = presetCategories[(size_t) (n / 8)];
        // variant is the preset's position inside its category, 0 to 7.
        const auto variant = n % 8;
        SCOPED_TRACE (preset.name);

        const auto dna = (int) valueOf (preset, "dna");
        // Only variant 7 steps dna on by one modulo 7: preset 0 holds dna 3, so preset 7 of the
        // same category holds 4, as the worked values show.
        EXPECT_EQ (dna, variant == 7 ? (row.dna + 1) % 7 : row.dna);
        EXPECT_NE (dna, egen);
        // Variants 3 and 7 step kasttid by one modulo 5; preset 0 holds 0 and preset 7 holds 1.
        EXPECT_EQ ((int) valueOf (preset, "kasttid"), (variant == 3 || variant == 7) ? (row.kasttid + 1) % 5 : row.kasttid);
        // tonart depends on the variant alone: variant 0 gives 9, variant 7 gives (35 + 9) % 12 =
        // 8, matching presets 0 and 7.
        EXPECT_EQ ((int) valueOf (preset, "tonart"), (5 * variant + 9) % 12);
        EXPECT_EQ ((int) valueOf (preset, "ackord"), row.ackord);

        // These tops match the range ends that SetParameterPlain clamps to, 1.2 and 0.9.
        EXPECT_LE (valueOf (preset, "svang"), 1.2f);
        EXPECT_LE (valueOf (preset, "aterkoppling"), 0.9f);
        for (const auto& v : preset.values)
            EXPECT_GE (v.value, 0.0f) << v.id;

        // The five switches follow the order of row.throwClasses, and each is stored as exactly 1
        // or 0.
        const char* throwIds[] { "kast_klick", "kast_tick", "kast_rost", "kast_ton", "kast_brus" };
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (valueOf (preset, throwIds[k]), row.throwClasses[k] ? 1.0f : 0.0f) << throwIds[k];
    }
}

// Every value is checked against its ParameterHandle's start, end and step.
TEST (FactoryPresetList, EveryValueLiesOnItsParametersRange)
{
    // A value off the range or between steps would be moved by the host when loaded, so the
    // preset would not sound as its values say.
    for (const auto& preset : factoryPresets())
    {
        for (const auto& v : preset.values)
        {
            SCOPED_TRACE (preset.name + " " + v.id);
            const auto* handle = std::find_if (Parameters::all.begin(), Parameters::all.end(),
                                               [&v] (const ParameterHandle& h) { return v.id == h.id(); });
            // ASSERT_NE ends the whole test on an unknown ID, since handle must not be
            // dereferenced.
            ASSERT_NE (handle, Parameters::all.end());

            EXPECT_GE (v.value, handle->start());
            EXPECT_LE (v.value, handle->end());

            // A step of 0 marks a continuous parameter, which has no grid to check.
            if (handle->step() > 0.0f)
            {
                // Exact equality: a stepped value must be an exact multiple of the step from
                // start, e.g. start 0, step 1 and value 3 leave 0.
                EXPECT_EQ (std::fmod (v.value - handle->start(), handle->step()), 0.0f);
            }
        }
    }
}

// Each value must lie within its jitter range of the category base; baseIndex -1 takes
// row.isbildning instead of an entry of row.base, and 1e-6 allows for float rounding.
TEST (FactoryPresetList, JitterStaysNearTheCategoryBase)
{
    struct Jitter { const char* id; int baseIndex; float range; };
    const Jitter jitters[] { { "glimbo", 0, 0.08f }, { "svang", 1, 0.1f }, { "mangd", 2, 0.1f },
                             { "stoka", 3, 0.1f }, { "band", 4, 0.1f }, { "tonhojd", 5, 0.1f },
                             { "tid", 6, 0.1f }, { "filter", 7, 0.1f }, { "kast", 8, 0.08f },
                             { "aterkoppling", 9, 0.08f }, { "rum", 10, 0.06f }, { "storlek", 11, 0.1f },
                             { "isbildning", -1, 0.08f } };

    const auto& presets = factoryPresets();
    for (int n = 0; n < 48; ++n)
    {
        const auto& row = presetCategories[(size_t) (n / 8)];
        for (const auto& j : jitters)
        {
            const auto base = j.baseIndex < 0 ? row.isbildning : row.base[j.baseIndex];
            const auto value = valueOf (presets[(size_t) n], j.id);
            EXPECT_LE (std::abs (value - base), j.range + 1e-6f) << "preset " << n << " " << j.id;
        }
    }

    // The variants of a category really differ from one another.
    EXPECT_NE (valueOf (presets[0], "glimbo"), valueOf (presets[1], "glimbo"));
}

TEST (FactoryPresetList, IsBuiltTheSameEveryTime)
{
    // A second list built independently must match value for value, with exact equality, which
    // only holds if the jitter is seeded the same way each time.
    const auto again = buildFactoryPresets();
    const auto& list = factoryPresets();
    ASSERT_EQ (again.size(), list.size());

    for (size_t n = 0; n < list.size(); ++n)
    {
        EXPECT_EQ (again[n].name, list[n].name);
        ASSERT_EQ (again[n].values.size(), list[n].values.size());
        for (size_t i = 0; i < list[n].values.size(); ++i)
            EXPECT_EQ (again[n].values[i].value, list[n].values[i].value);
    }

    // factoryPresets hands out the same object on every call, not a new build.
    EXPECT_EQ (&factoryPresets(), &list);
}

TEST (RandomInRange, ScalesJuceRandomIntoTheRange)
{
    // Two generators with the same seed draw the same sequence, so b predicts each number a gives
    // to randomInRange.
    juce::Random a (1234), b (1234);
    for (int i = 0; i < 1000; ++i)
    {
        // nextFloat lies in [0, 1), scaled into [0.2, 0.7): a draw of 0.5 gives 0.45.
        const auto expected = b.nextFloat() * (0.7f - 0.2f) + 0.2f;
        const auto value = randomInRange (a, 0.2f, 0.7f);
        EXPECT_EQ (value, expected);
        EXPECT_GE (value, 0.2f);
        EXPECT_LE (value, 0.7f);
    }
}
