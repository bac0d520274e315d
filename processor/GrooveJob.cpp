#include "processor/GlimboProcessor.h"

// Stand-in until the drum-loop analysis exists.
void GlimboProcessor::startGrooveJob (const juce::File&)
{
}
