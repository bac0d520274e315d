/*
 * Checks the randomize table, the draws made from it, and randomizeSection on a live processor.
 * randomizeBounds lists each parameter a die may set with its section, lo, hi and kind of draw.
 * drawSectionValues takes a section key, or "allt" for every listed parameter, and draws values
 * from a juce::Random. The table must sit inside each parameter's range, and the draws must cover
 * each bound over many seeds and repeat for a given seed. randomizeSection may change only its
 * section, adds one undo snapshot up to 24 and sets currentPreset to 0.
 */
#include "processor/GlimboProcessor.h"
#include "processor/RandomizeBounds.h"
#include "tests/processor/ParameterValues.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace
{
using namespace processorTest;

// The six section names a bound may carry; "allt" is added on its own where every section is
// meant.
const char* const sectionKeys[] { "svang", "andning", "kast", "rum", "frost", "matning" };

/** Parameters no die may ever touch, each with a value away from its default. */
const std::pair<const char*, float> untouchable[] {
    { "guldmin", 2.0f }, { "slingakanal", 4.0f }, { "ut", -7.2f }, { "mix", 0.45f },
    { "matning", 0.65f }, { "avfrost", 0.0f }, { "slinga", 0.15f },
};

// Linear search of the table by id; null for an id the table does not list.
const RandomizeBound* boundOf (const juce::String& id)
{
    for (const auto& b : randomizeBounds)
        if (id == b.id)
            return &b;
    return nullptr;
}

// "allt" collects every id in the table, any other key collects the ids of its section, and an
// unknown key gives an empty set.
std::set<juce::String> idsOfSection (const juce::String& key)
{
    std::set<juce::String> ids;
    for (const auto& b : randomizeBounds)
        if (key == "allt" || key == b.section)
            ids.insert (b.id);
    return ids;
}

// A continuous value may sit up to the tolerance outside lo..hi, a whole index must be an integer
// within lo..hi exactly, and a switch must be exactly 0 or 1. Draws are checked with no tolerance,
// and values read back from the processor with 1e-6.
void expectWithinBound (const RandomizeBound& bound, float value, float tolerance)
{
    switch (bound.draw)
    {
        case RandomDraw::continuous:
            EXPECT_GE (value, bound.lo - tolerance) << bound.id;
            EXPECT_LE (value, bound.hi + tolerance) << bound.id;
            break;
        case RandomDraw::wholeIndex:
            EXPECT_EQ (value, std::floor (value)) << bound.id;
            EXPECT_GE (value, bound.lo) << bound.id;
            EXPECT_LE (value, bound.hi) << bound.id;
            break;
        case RandomDraw::switchOn:
            EXPECT_TRUE (value == 0.0f || value == 1.0f) << bound.id << " " << value;
            break;
    }
}
} // namespace

// Every bound must name an existing parameter, lie inside its range with lo ≤ hi, appear once and
// belong to one of the six sections; no untouchable id may be listed.
TEST (RandomizeBounds, LieInsideEachParametersRangeAndSpareTheSessionSettings)
{
    GlimboProcessor processor;
    std::set<juce::String> seen;

    for (const auto& b : randomizeBounds)
    {
        auto* parameter = processor.parameters.getParameter (b.id);
        ASSERT_NE (parameter, nullptr) << b.id;
        const auto& range = parameter->getNormalisableRange();
        EXPECT_GE (b.lo, range.start) << b.id;
        EXPECT_LE (b.hi, range.end) << b.id;
        EXPECT_LE (b.lo, b.hi) << b.id;
        EXPECT_TRUE (seen.insert (b.id).second) << b.id << " is listed twice";
        const auto isSectionKey = std::any_of (std::begin (sectionKeys), std::end (sectionKeys),
                                               [&b] (const char* key) { return juce::String (key) == b.section; });
        EXPECT_TRUE (isSectionKey) << b.section;
    }

    for (const auto& [id, value] : untouchable)
        EXPECT_EQ (seen.count (id), 0u) << id;

    // Musical rather than full ranges where the top end is harsh.
    EXPECT_LE (boundOf ("aterkoppling")->hi, 0.75f);
    EXPECT_LE (boundOf ("rum")->hi, 0.5f);
    EXPECT_LE (boundOf ("storlek")->hi, 0.75f);
    EXPECT_LE (boundOf ("isbildning")->hi, 0.35f);
}

TEST (RandomizeBounds, EachKeyDrawsItsSectionWithinBoundsForManySeeds)
{
    std::vector<juce::String> keys (std::begin (sectionKeys), std::end (sectionKeys));
    keys.push_back ("allt");

    for (const auto& key : keys)
    {
        const auto expectedIds = idsOfSection (key);
        ASSERT_FALSE (expectedIds.empty()) << key;
        std::map<juce::String, std::pair<float, float>> spread;   // lowest and highest drawn
        std::map<juce::String, std::set<float>> outcomes;

        for (int seed = 0; seed < 600; ++seed)
        {
            // The same 600 seeds, spread by a prime multiplier and an offset, are used for every
            // key.
            juce::Random random (seed * 7919 + 13);
            const auto values = drawSectionValues (key, random);

            std::set<juce::String> ids;
            for (const auto& v : values)
            {
                ids.insert (v.id);
                const auto* bound = boundOf (v.id);
                ASSERT_NE (bound, nullptr) << v.id;
                expectWithinBound (*bound, v.value, 0.0f);

                // try_emplace starts both ends at the first draw; each later draw widens them.
                auto& s = spread.try_emplace (v.id, v.value, v.value).first->second;
                s = { std::min (s.first, v.value), std::max (s.second, v.value) };
                outcomes[v.id].insert (v.value);
            }
            // The drawn ids must be exactly the section's ids, with none missing and none extra.
            ASSERT_EQ (ids, expectedIds) << key;
        }

        // The draws use the whole of each bound, not a corner of it.
        for (const auto& [id, s] : spread)
        {
            const auto* bound = boundOf (id);
            // Continuous draws must reach within 5% of each end: lo 0 and hi 0.75 need a lowest
            // below 0.0375 and a highest above 0.7125. A whole index must hit every integer from
            // lo to hi, and a switch both of its values.
            if (bound->draw == RandomDraw::continuous)
            {
                const auto span = bound->hi - bound->lo;
                EXPECT_LT (s.first, bound->lo + 0.05f * span) << id;
                EXPECT_GT (s.second, bound->hi - 0.05f * span) << id;
            }
            else if (bound->draw == RandomDraw::wholeIndex)
            {
                EXPECT_EQ (outcomes[id].size(), (size_t) (bound->hi - bound->lo + 1)) << id;
            }
            else
            {
                EXPECT_EQ (outcomes[id].size(), 2u) << id;
            }
        }
    }
}

TEST (RandomizeBounds, SameSeedDrawsTheSameValues)
{
    juce::Random a (99), b (99);
    const auto first = drawSectionValues ("allt", a);
    const auto second = drawSectionValues ("allt", b);
    ASSERT_EQ (first.size(), second.size());
    // The comparison goes by index, so the order of the ids must repeat as well as their values.
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ (first[i].value, second[i].value) << first[i].id;
}

TEST (RandomizeSection, ChangesOnlyItsSectionAndStaysWithinBounds)
{
    std::vector<juce::String> keys (std::begin (sectionKeys), std::end (sectionKeys));
    keys.push_back ("allt");

    for (const auto& key : keys)
    {
        // A fresh processor for each key, with the untouchable parameters set first so they can be
        // checked after all 40 rolls.
        GlimboProcessor processor;
        for (const auto& [id, value] : untouchable)
            processor.setParameterPlain (id, value);

        const auto sectionIds = idsOfSection (key);
        for (int roll = 0; roll < 40; ++roll)
        {
            const auto before = readAll (processor);
            const auto snapshots = processor.undoHistory.size();
            processor.randomizeSection (key);

            // One snapshot per roll until the history holds 24; 40 rolls pass that cap, so the
            // later rolls check that it stays at 24.
            EXPECT_EQ (processor.undoHistory.size(), std::min<size_t> (snapshots + 1, 24)) << key;
            EXPECT_EQ (processor.currentPreset.load(), 0) << key;

            for (const auto& [id, value] : readAll (processor))
            {
                // Inside the section only the bounds are checked; outside it each value must be
                // exactly what it was before the roll.
                if (sectionIds.count (id) != 0)
                    expectWithinBound (*boundOf (id), value, 1e-6f);
                else
                    EXPECT_EQ (value, before.at (id)) << key << " touched " << id;
            }
        }

        for (const auto& [id, value] : untouchable)
            EXPECT_NEAR (processor.parameters.getRawParameterValue (id)->load(), value, 1e-6) << id;
    }
}

TEST (RandomizeSection, UnknownKeyChangesNothingAndLeavesNoUndoStep)
{
    GlimboProcessor processor;
    const auto before = readAll (processor);

    // An empty string, a wrong-case "allt" and two ids from the untouchable list are not section
    // keys, so none may change a value or leave an undo snapshot.
    for (const char* key : { "", "slinga", "ALLT", "guldmin" })
        processor.randomizeSection (key);

    EXPECT_EQ (readAll (processor), before);
    EXPECT_TRUE (processor.undoHistory.empty());
}
