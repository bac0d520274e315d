/*
 * A nameless text button, kept out of keyboard focus.
 */
#include "editor/ParamToggle.h"
#include "editor/KeyboardFocus.h"

ParamToggle::ParamToggle()
    : juce::TextButton (juce::String())
{
    keepOutOfKeyboardFocus (*this);
}
