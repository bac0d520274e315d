#pragma once

#include <juce_graphics/juce_graphics.h>

/** Draws one line of bold text of the default typeface at the given height. The text is
    Swedish and is translated here as a whole; a composed line must translate its pieces before
    they are joined. Text too wide for the area is drawn smaller (down to 70 % of the height);
    what still does not fit is cut, not shortened with an ellipsis. */
void drawCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text,
                  juce::Colour colour, float fontHeight, juce::Justification justification);

/** The font drawCaption uses for a text as it is shown (already translated) in an area of
    this width. */
juce::Font captionFont (const juce::String& shownText, float fontHeight, int width);

/** The colour of a hit class (0 KLICK .. 4 BRUS); classes below 0 give KLICK's colour, above
    4 BRUS's. */
juce::Colour eventColour (int hitClass);
