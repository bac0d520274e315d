/*
 * Gives the processor its editor, a new GlimboEditor bound to it.
 */
#include "editor/GlimboEditor.h"
#include "processor/GlimboProcessor.h"

juce::AudioProcessorEditor* GlimboProcessor::createEditor()
{
    return new GlimboEditor (*this);
}
