/*
 * Paints its text as a dim caption at 9.5 px through drawCaption, left-aligned and vertically
 * centred; mouse clicks pass through it.
 */
#include "editor/Tag.h"
#include "editor/Caption.h"
#include "editor/Palette.h"

namespace
{
constexpr float tagFontHeight = 9.5f;
} // namespace

Tag::Tag (const juce::String& textToShow)
    : text (textToShow)
{
    setInterceptsMouseClicks (false, false);
}

void Tag::paint (juce::Graphics& g)
{
    drawCaption (g, getLocalBounds(), text, Palette::textDim, tagFontHeight, juce::Justification::centredLeft);
}
