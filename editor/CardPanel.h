#pragma once

#include <juce_graphics/juce_graphics.h>

/** Paints a titled panel: a rounded well with an outline and, when the title is not empty,
    the translated title on the left and the translated subtitle on the right of a 16 px row
    at the top. Title and subtitle are Swedish. */
void drawCardPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                    const juce::String& subtitle);
