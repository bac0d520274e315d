#include "processor/GlimboProcessor.h"

// The entry point that JUCE's VST3 wrapper and standalone holder call to create the effect.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GlimboProcessor();
}
