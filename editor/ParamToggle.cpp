#include "editor/ParamToggle.h"

ParamToggle::ParamToggle()
    : juce::TextButton (juce::String())
{
}
