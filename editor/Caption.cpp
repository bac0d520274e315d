#include "editor/Caption.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "language/Language.h"

void drawCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text,
                  juce::Colour colour, float fontHeight, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (boldFont (fontHeight));
    g.drawText (sprak::translate (text), area.toFloat(), justification, false);
}

juce::Colour eventColour (int hitClass)
{
    const auto last = (int) Palette::eventColours.size() - 1;
    return Palette::eventColours[(size_t) juce::jlimit (0, last, hitClass)];
}
