#include "processor/GlimboProcessor.h"
#include "processor/FactoryPresets.h"
#include "processor/RandomizeBounds.h"
#include <algorithm>

namespace
{
constexpr size_t maximumUndoSnapshots = 24;

/** Each undo snapshot remembers which preset was current, so undo can show it again. */
const juce::Identifier snapshotPresetProperty { "preset" };

// The parameter tree's own names for its children's properties.
const juce::Identifier parameterIdProperty { "id" };
const juce::Identifier parameterValueProperty { "value" };

/** Output, mixing, feed, recording and ring-file settings belong to the session, not to a sound,
    so a preset leaves them as they are. */
const juce::StringArray& parametersKeptByPresets()
{
    static const juce::StringArray kept { "ut", "mix", "slinga", "slingakanal", "guldmin",
                                          "avfrost", "matning", "byte", "overgang", "variation" };
    return kept;
}
} // namespace

void GlimboProcessor::loadPreset (int index)
{
    const auto& presets = factoryPresets();
    if (index < 0 || index >= (int) presets.size())
        return;

    pushUndoSnapshot();

    // Every parameter goes straight to its new value, the preset's or else its default, in one
    // change: the audio thread may run a block at any moment in between, and a detour through the
    // default would be heard (and recorded by the host) on its way.
    const auto& preset = presets[(size_t) index];
    const auto& kept = parametersKeptByPresets();

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || kept.contains (ranged->paramID))
            continue;

        const auto named = std::find_if (preset.values.begin(), preset.values.end(),
                                         [ranged] (const PresetValue& v) { return v.id == ranged->paramID; });

        if (named != preset.values.end())
        {
            setParameterPlain (named->id, named->value);
            continue;
        }

        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (ranged->getDefaultValue());
        ranged->endChangeGesture();
    }

    currentPreset.exchange (index);
}

void GlimboProcessor::setParameterPlain (const juce::String& id, float plainValue)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    parameter->endChangeGesture();
}

void GlimboProcessor::pushUndoSnapshot()
{
    auto snapshot = parameters.copyState();
    snapshot.setProperty (snapshotPresetProperty, currentPreset.load(), nullptr);
    undoHistory.push_back (std::move (snapshot));

    if (undoHistory.size() > maximumUndoSnapshots)
        undoHistory.erase (undoHistory.begin());
}

void GlimboProcessor::undoLastChange()
{
    if (undoHistory.empty())
        return;

    const auto snapshot = undoHistory.back();
    undoHistory.pop_back();

    // Parameter by parameter, each as a gesture, so the host records the undo like any other edit.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto saved = snapshot.getChildWithProperty (parameterIdProperty, ranged->paramID);
        if (saved.hasProperty (parameterValueProperty))
            setParameterPlain (ranged->paramID, (float) saved[parameterValueProperty]);
    }

    currentPreset.exchange ((int) snapshot.getProperty (snapshotPresetProperty, -1));
}

void GlimboProcessor::randomizeSection (const juce::String& sectionKey)
{
    juce::Random random;   // seeded from the clock: every roll differs
    const auto values = drawSectionValues (sectionKey, random);
    if (values.empty())
        return;   // an unknown key changes nothing, so it leaves no undo step either

    pushUndoSnapshot();

    for (const auto& value : values)
        setParameterPlain (value.id, value.value);
}
