#pragma once

#include <juce_core/juce_core.h>

/** Message thread: tells the user which chosen loops were left out because their path holds a
    line break (an alert window). The editor hands it to the processor while it is open. */
void showRefusedFeedFiles (const juce::StringArray& refusedPaths);
