#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Makes a component and everything inside it leave the keyboard alone: none of them takes the
    focus, neither from a click nor as the default a click elsewhere falls back to. Keys pressed
    over the editor then go unused to the host (or the standalone window), and arrow keys meant
    for the host can never step through a focused list and rewrite the patch. Message thread. */
void keepOutOfKeyboardFocus (juce::Component& root);
