#include "processor/GlimboProcessor.h"

// Stand-in state: the parameter tree as JUCE's binary XML block.

void GlimboProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void GlimboProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName ("GLIMBO"))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}
