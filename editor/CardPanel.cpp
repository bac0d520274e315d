/*
 * Paints a card: a rounded well with an outline, then one text row at the top, shared by the
 * left-aligned title and the right-aligned subtitle.
 */
#include "editor/CardPanel.h"
#include "language/Fonts.h"
#include "editor/Palette.h"
#include "language/Language.h"

namespace
{
constexpr float cardCorner = 6.0f;
constexpr int textInsetX = 12;
constexpr int textInsetY = 8;
constexpr int textRowHeight = 16;
constexpr float titleFontHeight = 13.0f;
constexpr float subtitleFontHeight = 10.0f;
} // namespace

void drawCardPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                    const juce::String& subtitle)
{
    const auto x = (float) area.getX();
    const auto y = (float) area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    g.setColour (Palette::well);
    g.fillRoundedRectangle (area.toFloat(), cardCorner);

    g.setColour (Palette::track);
    // The half-pixel offset lands the 1 px stroke on the edge pixels. jmax keeps a zero-size area
    // from giving a negative rectangle.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0),
                            cardCorner, 1.0f);

    // Without a title, the subtitle is not drawn either.
    if (title.isEmpty())
        return;

    // The row is inset 12 px at each side and 8 px from the top. Its height is 16 px, or less in a
    // short area: a height of 20 gives 20 − 16 = 4 px.
    const juce::Rectangle<int> row (area.getX() + textInsetX, area.getY() + textInsetY,
                                    juce::jmax (w - 2 * textInsetX, 0),
                                    juce::jmin (juce::jmax (h - 2 * textInsetY, 0), textRowHeight));

    g.setColour (Palette::text);
    g.setFont (boldFont (titleFontHeight));
    g.drawText (sprak::translate (title), row, juce::Justification::centredLeft, true);

    if (subtitle.isNotEmpty())
    {
        g.setColour (Palette::textDim);
        g.setFont (plainFont (subtitleFontHeight));
        g.drawText (sprak::translate (subtitle), row, juce::Justification::centredRight, true);
    }
}
