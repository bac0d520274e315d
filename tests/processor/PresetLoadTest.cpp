/*
 * Exercises GlimboProcessor::loadPreset and setParameterPlain through their effects on the
 * parameter atomics, currentPreset, undoHistory and host listeners. Loading is expected to apply
 * every named value, return parameters no preset names to their defaults, keep session settings,
 * push one undo snapshot per load with only the newest 24 kept, ignore indices outside the list
 * and notify each parameter at most once. setParameterPlain is expected to clamp and snap into the
 * parameter's range, ignore unknown IDs and reach the host as a begin, set, end gesture. raw and
 * expectPresetApplied read the current plain values for these checks.
 */
#include "processor/FactoryPresets.h"
#include "processor/GlimboProcessor.h"
#include "tests/processor/ParameterValues.h"
#include <gtest/gtest.h>
#include <climits>
#include <map>
#include <vector>

namespace
{
using namespace processorTest;

// Reads the current plain value from the parameter tree's atomic for that ID.
float raw (GlimboProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// Compares every value the preset names with what the processor now holds, within 1e-6.
void expectPresetApplied (GlimboProcessor& processor, int index)
{
    for (const auto& v : factoryPresets()[(size_t) index].values)
        EXPECT_NEAR (raw (processor, v.id.toRawUTF8()), v.value, 1e-6) << "preset " << index << " " << v.id;
}

// Session settings a preset must leave alone, each set away from its default.
const std::pair<const char*, float> keptSettings[] {
    { "ut", -6.5f }, { "mix", 0.3f }, { "slinga", 0.7f }, { "slingakanal", 3.0f }, { "guldmin", 2.0f },
    { "avfrost", 1.0f }, { "matning", 0.8f }, { "byte", 0.0f }, { "overgang", 2.0f }, { "variation", 0.9f },
};

// Parameters no preset names, with their defaults, each set away from its default.
struct Unnamed { const char* id; float changed; float defaultValue; };
// After any load each of these must be back at defaultValue, even though no preset lists it.
const Unnamed unnamedByPresets[] {
    { "kanslighet", 0.2f, 0.6f }, { "fras", 2.0f, 1.0f }, { "kastmorker", 0.9f, 0.5f },
    { "rummorker", 0.1f, 0.5f }, { "frostlangd", 0.0f, 1.0f },
};
} // namespace

// A fresh processor already holds preset 0, and building it does not count as an undoable load.
TEST (PresetLoad, NewProcessorHoldsPresetZeroAndNoUndoStep)
{
    GlimboProcessor processor;
    EXPECT_EQ (processor.currentPreset.load(), 0);
    EXPECT_TRUE (processor.undoHistory.empty());
    expectPresetApplied (processor, 0);
}

TEST (PresetLoad, KeepsSessionSettingsAndResetsWhatThePresetDoesNotName)
{
    GlimboProcessor processor;
    for (const auto& [id, value] : keptSettings)
        processor.setParameterPlain (id, value);
    for (const auto& u : unnamedByPresets)
        processor.setParameterPlain (u.id, u.changed);

    // Three presets from different categories, applied one after another over the same changed
    // state.
    for (int index : { 15, 33, 47 })
    {
        processor.loadPreset (index);
        EXPECT_EQ (processor.currentPreset.load(), index);
        expectPresetApplied (processor, index);

        for (const auto& [id, value] : keptSettings)
            EXPECT_NEAR (raw (processor, id), value, 1e-6) << id;
        for (const auto& u : unnamedByPresets)
            EXPECT_NEAR (raw (processor, u.id), u.defaultValue, 1e-6) << u.id;

        // Each unnamed parameter is moved off its default again, otherwise the next load's reset
        // check would pass without doing anything.
        for (const auto& u : unnamedByPresets)
            processor.setParameterPlain (u.id, u.changed);
    }
}

TEST (PresetLoad, IndicesOutsideTheListChangeNothing)
{
    GlimboProcessor processor;
    // Loading 12 first makes currentPreset differ from its start value of 0, so an unwanted change
    // would show.
    processor.loadPreset (12);
    processor.setParameterPlain ("kanslighet", 0.1f);
    const auto before = readAll (processor);
    const auto snapshots = processor.undoHistory.size();

    // Negative, one past the end, far past it, and both extremes of int.
    for (int index : { -1, 48, 1000, INT_MIN, INT_MAX })
    {
        processor.loadPreset (index);
        EXPECT_EQ (readAll (processor), before) << index;
        EXPECT_EQ (processor.currentPreset.load(), 12) << index;
        EXPECT_EQ (processor.undoHistory.size(), snapshots) << index;
    }
}

// 30 loads push 30 snapshots, of which only the newest 24 may remain.
TEST (PresetLoad, ThirtyLoadsKeepTheNewestTwentyFourSnapshots)
{
    GlimboProcessor processor;
    for (int i = 0; i < 30; ++i)
        processor.loadPreset (i);

    ASSERT_EQ (processor.undoHistory.size(), 24u);

    // Snapshot k was taken just before load k, while preset k - 1 was current; loads 0 to 5
    // have been dropped as the oldest.
    auto presetOf = [] (const juce::ValueTree& snapshot) { return (int) snapshot.getProperty ("preset", -99); };
    // Snapshots 0 to 5 are dropped; snapshot 6 was taken while preset 5 was current, and the
    // newest, snapshot 29, while preset 28 was.
    EXPECT_EQ (presetOf (processor.undoHistory.front()), 5);
    EXPECT_EQ (presetOf (processor.undoHistory.back()), 28);

    // The newest snapshot must store preset 28's glimbo, which is values[1] in the fixed value
    // order.
    const auto newest = processor.undoHistory.back().getChildWithProperty ("id", "glimbo");
    EXPECT_NEAR ((float) newest["value"], factoryPresets()[28].values[1].value, 1e-6);
}

TEST (SetParameterPlain, HoldsValuesInsideTheParameterRange)
{
    struct Case { const char* id; float plain; float expected; };
    // Above-range values clamp to the top, below-range to the bottom, and stepped values snap to
    // the nearest step, e.g. -3.04 dB on 0.1 dB steps becomes -3.0 and 2.6 slots becomes 3.
    const Case cases[] {
        { "svang", 5.0f, 1.2f },          // above the top of its range
        { "aterkoppling", 0.95f, 0.9f },
        { "glimbo", -0.5f, 0.0f },        // below the bottom
        { "ut", -100.0f, -24.0f },
        { "ut", -3.04f, -3.0f },          // 0.1 dB steps
        { "slingakanal", 2.6f, 3.0f },    // whole slots only
        { "kasttid", 2.4f, 2.0f },        // a choice snaps to a whole index
        { "kast_ton", 0.0f, 0.0f },
        { "storlek", 0.37f, 0.37f },
    };

    GlimboProcessor processor;
    for (const auto& c : cases)
    {
        processor.setParameterPlain (c.id, c.plain);
        // 1e-5 leaves room for float rounding after snapping to a step.
        EXPECT_NEAR (raw (processor, c.id), c.expected, 1e-5) << c.id << " " << c.plain;
    }
}

TEST (SetParameterPlain, UnknownIdChangesNothing)
{
    GlimboProcessor processor;
    const auto before = readAll (processor);
    // An unknown and an empty ID must both leave every parameter and currentPreset untouched.
    processor.setParameterPlain ("nosuchparameter", 0.5f);
    processor.setParameterPlain ("", 0.5f);
    EXPECT_EQ (readAll (processor), before);
    EXPECT_EQ (processor.currentPreset.load(), 0);
}

TEST (SetParameterPlain, ReachesTheHostAsAGesture)
{
    // Records every host callback as text, so the order of gesture begin, value and gesture end
    // can be compared as a whole.
    struct Recorder : juce::AudioProcessorListener
    {
        std::vector<juce::String> events;
        void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float) override
        {
            events.push_back ("set " + p->getParameters()[index]->getName (100));
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
        {
            events.push_back ("begin " + p->getParameters()[index]->getName (100));
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
        {
            events.push_back ("end " + p->getParameters()[index]->getName (100));
        }
    };

    GlimboProcessor processor;
    Recorder recorder;
    processor.addListener (&recorder);
    processor.setParameterPlain ("rum", 0.42f);
    processor.removeListener (&recorder);

    // Exactly one value change, wrapped in one gesture.
    const std::vector<juce::String> expected { "begin Rum", "set Rum", "end Rum" };
    EXPECT_EQ (recorder.events, expected);
}

TEST (PresetLoad, TakesEveryParameterStraightToItsNewValue)
{
    // The audio thread (and the host) may look between any two changes: a parameter must never
    // pass through its default on the way to the preset's value.
    struct Recorder : juce::AudioProcessorListener
    {
        // Every normalised value reported, per parameter index, in the order of the callbacks.
        std::map<int, std::vector<float>> changes;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            changes[index].push_back (value);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    GlimboProcessor processor;
    // kastmorker is never named by a preset, so a load must reset it from 0.9 to its default 0.5.
    processor.setParameterPlain ("kastmorker", 0.9f);

    for (int index : { 15, 33, 47 })
    {
        Recorder recorder;
        processor.addListener (&recorder);
        processor.loadPreset (index);
        processor.removeListener (&recorder);

        for (const auto& [parameter, values] : recorder.changes)
        {
            const auto last = values.back();
            // More than one callback for a parameter means a value in between, such as its
            // default, was visible to the host or the audio thread.
            EXPECT_EQ (values.size(), 1u) << "preset " << index << " " << processor.getParameters()[parameter]->getName (100)
                                          << " went through " << values.front() << " to " << last;
        }

        expectPresetApplied (processor, index);
        EXPECT_NEAR (raw (processor, "kastmorker"), 0.5f, 1e-6);
        // kastmorker is moved off its default again so the next load must reset it once more.
        processor.setParameterPlain ("kastmorker", 0.9f);
    }
}
