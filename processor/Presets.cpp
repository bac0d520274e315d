#include "processor/GlimboProcessor.h"
#include "processor/FactoryPresets.h"
#include "processor/RandomizeBounds.h"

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

    const auto& kept = parametersKeptByPresets();
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || kept.contains (ranged->paramID))
            continue;

        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (ranged->getDefaultValue());
        ranged->endChangeGesture();
    }

    for (const auto& value : presets[(size_t) index].values)
        setParameterPlain (value.id, value.value);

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
