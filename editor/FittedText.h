#pragma once

#include <juce_graphics/juce_graphics.h>

/** A text that is too wide for its box is drawn smaller rather than losing letters, but only
    down to this share of its own height: smaller than that it would no longer read well, and
    the drawing's own squeeze or cut takes over. */
constexpr float smallestTextScale = 0.7f;

/** The width of one line of text in a font, in pixels. */
float textWidth (const juce::Font& font, const juce::String& text);

/** The font, lowered in height just enough for the text to fit `width` pixels on one line, and
    never below smallestTextScale of its own height. A text that fits keeps the font as it is. */
juce::Font fontToFit (const juce::Font& font, const juce::String& text, float width);
