/*
 * Turns the editor's controls into processor calls, such as loading a preset, randomizing
 * sections, undoing, clearing the feed and requesting a throw or the next loop. The freeze button
 * instead writes its host parameter directly, as one begin/set/end gesture, and only when its
 * pressed state differs from the last one written.
 */
#include "editor/GlimboContent.h"
#include "processor/GlimboProcessor.h"

namespace
{
constexpr const char* everySectionKey = "allt";
} // namespace

void GlimboContent::presetChosen()
{
    const auto id = presetBox.getSelectedId();

    // Box ids start at 1 and 0 means nothing is selected, so id 3 loads preset index 2.
    if (id >= 1)
        processor.loadPreset (id - 1);
}

void GlimboContent::throwNowClicked()
{
    processor.requestThrow();
}

void GlimboContent::freezeButtonStateChanged()
{
    const auto down = freezeButton.getState() == juce::Button::buttonDown;

    // State callbacks also fire on hover changes; skipping an unchanged pressed state keeps them
    // from sending duplicate gestures to the host.
    if (down == freezeHeld)
        return;

    freezeHeld = down;
    writeFreeze (down);
}

void GlimboContent::writeFreeze (bool held)
{
    auto* parameter = processor.parameters.getParameter (Parameters::avfrost.id());

    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();

    parameter->beginChangeGesture();
    // Snapping before normalising makes a stepped or boolean range land exactly on its end value.
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (held ? 1.0f : 0.0f)));
    parameter->endChangeGesture();
}

void GlimboContent::diceClicked (const juce::String& sectionKey)
{
    processor.randomizeSection (sectionKey);
}

void GlimboContent::randomizeAllClicked()
{
    processor.randomizeSection (everySectionKey);
}

void GlimboContent::undoClicked()
{
    processor.undoLastChange();
}

void GlimboContent::clearClicked()
{
    processor.clearFeed();
}

void GlimboContent::nextClicked()
{
    processor.requestNextLoop();
}
