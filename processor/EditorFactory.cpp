#include "processor/GlimboProcessor.h"

// JUCE's generic editor stands in until the program's own editor exists.
juce::AudioProcessorEditor* GlimboProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
