/*
 * Translates a caption once, then draws it in the bold font that fontToFit sizes to the area's
 * width. captionFont makes that same choice, so measuring and drawing agree.
 */
#include "editor/Caption.h"
#include "editor/FittedText.h"
#include "language/Fonts.h"
#include "editor/Palette.h"
#include "language/Language.h"

void drawCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text,
                  juce::Colour colour, float fontHeight, juce::Justification justification)
{
    // The translated text is what gets measured, so the fitted size matches the words actually
    // drawn.
    const auto shown = sprak::translate (text);
    g.setColour (colour);
    g.setFont (captionFont (shown, fontHeight, area.getWidth()));
    g.drawText (shown, area.toFloat(), justification, false);
}

juce::Font captionFont (const juce::String& shownText, float fontHeight, int width)
{
    return fontToFit (boldFont (fontHeight), shownText, (float) width);
}

juce::Colour eventColour (int hitClass)
{
    // Clamping to the last index keeps any class in range; for example, hitClass 9 gives the last
    // colour.
    const auto last = (int) Palette::eventColours.size() - 1;
    return Palette::eventColours[(size_t) juce::jlimit (0, last, hitClass)];
}
