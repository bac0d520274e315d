#include "processor/GlimboProcessor.h"

// Stand-ins until the factory presets exist: only the preset index and the undo list move.

void GlimboProcessor::loadPreset (int index)
{
    if (index < 0 || index >= 48)
        return;
    pushUndoSnapshot();
    currentPreset = index;
}

void GlimboProcessor::setParameterPlain (const juce::String& id, float plainValue)
{
    if (auto* p = parameters.getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
        p->endChangeGesture();
    }
}

void GlimboProcessor::pushUndoSnapshot()
{
    undoHistory.push_back (parameters.copyState());
    if (undoHistory.size() > 24)
        undoHistory.erase (undoHistory.begin());
}

void GlimboProcessor::undoLastChange()
{
}

void GlimboProcessor::randomizeSection (const juce::String&)
{
}
