/*
 * Tests that undo restores every parameter value and the current preset number after a preset load
 * or a section randomize, and that it steps back one snapshot per call, newest first. Each test
 * reads the processor's state with readAll as a map from parameter ID to value and compares those
 * maps. After the last snapshot, undo must leave everything as it is. The last test listens as the
 * host would and checks that every parameter undo changes arrives inside its own begin and end
 * gesture.
 */
#include "processor/FactoryPresets.h"
#include "processor/GlimboProcessor.h"
#include "tests/processor/ParameterValues.h"
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace
{
using namespace processorTest;

void expectSameValues (const ParameterValues& actual, const ParameterValues& expected)
{
    // Sizes are checked first, so an extra or missing parameter fails here before any value is
    // compared; streaming the ID names the parameter whose value differs.
    ASSERT_EQ (actual.size(), expected.size());
    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ (actual.at (id), value) << id;
}

/** The state a user has after working a little: a preset, then session settings and a few
    knobs moved by hand. */
void workALittle (GlimboProcessor& processor)
{
    // Preset 3 is what the tests expect currentPreset to read again after an undo.
    processor.loadPreset (3);
    processor.setParameterPlain ("mix", 0.4f);
    processor.setParameterPlain ("matning", 0.25f);
    processor.setParameterPlain ("ut", -3.5f);
    processor.setParameterPlain ("svang", 1.13f);
    processor.setParameterPlain ("aterkoppling", 0.83f);
    processor.setParameterPlain ("kanslighet", 0.27f);
    processor.setParameterPlain ("byte", 3.0f);
}
} // namespace

TEST (Undo, ReturnsToTheStateBeforeAPresetLoadIncludingKeptParameters)
{
    GlimboProcessor processor;
    workALittle (processor);
    const auto before = readAll (processor);
    // Taken after the hand moves, so the final check requires that undo removes just the snapshot
    // the next preset load adds, and that the moves after it add none.
    const auto snapshots = processor.undoHistory.size();

    processor.loadPreset (20);
    processor.setParameterPlain ("mix", 0.9f);        // kept by the preset, moved afterwards
    processor.setParameterPlain ("variation", 0.05f);

    // This undo must also discard the hand moves made after the load, such as mix going from 0.4
    // to 0.9.
    processor.undoLastChange();
    expectSameValues (readAll (processor), before);
    EXPECT_EQ (processor.currentPreset.load(), 3);
    EXPECT_EQ (processor.undoHistory.size(), snapshots);
}

TEST (Undo, ReturnsToTheStateBeforeARandomize)
{
    for (const char* key : { "svang", "andning", "kast", "rum", "frost", "matning", "allt" })
    {
        GlimboProcessor processor;
        workALittle (processor);
        const auto before = readAll (processor);

        processor.randomizeSection (key);
        // Without this check, a randomize that changed nothing would let the undo check below pass
        // without proving anything.
        EXPECT_NE (readAll (processor), before) << key;

        processor.undoLastChange();
        expectSameValues (readAll (processor), before);
        EXPECT_EQ (processor.currentPreset.load(), 3) << key;
    }
}

TEST (Undo, StepsBackThroughTheSnapshotsNewestFirst)
{
    GlimboProcessor processor;
    const auto fresh = readAll (processor);

    processor.loadPreset (5);
    const auto afterFive = readAll (processor);
    processor.loadPreset (41);
    const auto afterFortyOne = readAll (processor);
    processor.randomizeSection ("allt");
    // One snapshot for each of the two loads and one for the randomize; a fresh processor starts
    // with none.
    ASSERT_EQ (processor.undoHistory.size(), 3u);

    processor.undoLastChange();
    expectSameValues (readAll (processor), afterFortyOne);
    EXPECT_EQ (processor.currentPreset.load(), 41);

    processor.undoLastChange();
    expectSameValues (readAll (processor), afterFive);
    EXPECT_EQ (processor.currentPreset.load(), 5);

    processor.undoLastChange();
    expectSameValues (readAll (processor), fresh);
    // 0 is the preset number a fresh processor reports.
    EXPECT_EQ (processor.currentPreset.load(), 0);
    EXPECT_TRUE (processor.undoHistory.empty());

    // Nothing left to undo: nothing moves.
    processor.setParameterPlain ("rum", 0.77f);
    const auto now = readAll (processor);
    processor.undoLastChange();
    EXPECT_EQ (readAll (processor), now);
    EXPECT_EQ (processor.currentPreset.load(), 0);
}

TEST (Undo, ReachesTheHostAsGesturesForEveryChangedParameter)
{
    // Sets outsideGesture for any change to a parameter whose gesture has not begun yet, or has
    // already ended.
    struct Recorder : juce::AudioProcessorListener
    {
        std::set<int> begun, ended, changed;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (begun.count (index) == 0 || ended.count (index) != 0)
                outsideGesture = true;
            changed.insert (index);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.insert (index); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended.insert (index); }
        bool outsideGesture = false;
    };

    GlimboProcessor processor;
    processor.loadPreset (44);
    const auto before = readAll (processor);

    Recorder recorder;
    processor.addListener (&recorder);
    processor.undoLastChange();
    processor.removeListener (&recorder);

    const auto after = readAll (processor);
    const auto& all = processor.getParameters();
    // Loops over indices because the listener reports indices, and paramID turns each index into
    // the key that readAll uses.
    for (int index = 0; index < all.size(); ++index)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (all[index])->paramID;
        if (before.at (id) != after.at (id))
        {
            EXPECT_EQ (recorder.changed.count (index), 1u) << id;
            EXPECT_EQ (recorder.begun.count (index), 1u) << id;
            EXPECT_EQ (recorder.ended.count (index), 1u) << id;
        }
    }
    // Guards against an undo that changed nothing, which would let the loop above pass without
    // checking anything.
    EXPECT_FALSE (recorder.changed.empty());
    EXPECT_FALSE (recorder.outsideGesture);
}
