/*
 * Paints the title and the tagline as two left-aligned rows in the accent colour, translating each
 * text at paint time. Hovering shows a pointing hand, and each mouse release calls onClick when it
 * is set.
 */
#include "editor/Logo.h"
#include "language/Fonts.h"
#include "editor/Palette.h"
#include "language/Language.h"

namespace
{
constexpr int titleRowHeight = 40;
constexpr int taglineRowHeight = 12;
constexpr float titleFontHeight = 38.0f;
constexpr float titleHorizontalScale = 0.85f;
constexpr float taglineFontHeight = 9.0f;
} // namespace

Logo::Logo() = default;

void Logo::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The title row takes up to 40 px. A component 40 px tall or less gives all its height to the
    // title, which leaves the tagline row zero height.
    const auto titleHeight = juce::jmin (h, titleRowHeight);

    g.setColour (Palette::accent);
    // The title glyphs are drawn at 85 % of their normal width; drawText's final true ends text
    // too wide for w with an ellipsis.
    g.setFont (boldFont (titleFontHeight).withHorizontalScale (titleHorizontalScale));
    g.drawText (sprak::translate ("GLIMBO"), 0, 0, w, titleHeight, juce::Justification::centredLeft, true);

    g.setColour (Palette::accent);
    g.setFont (boldFont (taglineFontHeight));
    g.drawText (sprak::translate (juce::String::fromUTF8 ("DEMO · ORBENPLAN · Trolvik AUDIO")),
                0, titleHeight, w, juce::jmin (h - titleHeight, taglineRowHeight),
                juce::Justification::centredLeft, true);
}

void Logo::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Any release after a press on the logo counts, wherever the mouse went in between.
void Logo::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}
