/*
 * Keeps a title and subtitle and paints them with drawCardPanel over the component's whole bounds.
 */
#include "editor/Card.h"
#include "editor/CardPanel.h"

Card::Card (const juce::String& titleText, const juce::String& subtitleText)
    : title (titleText), subtitle (subtitleText)
{
}

void Card::paint (juce::Graphics& g)
{
    drawCardPanel (g, getLocalBounds(), title, subtitle);
}
