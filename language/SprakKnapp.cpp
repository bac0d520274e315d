/*
 * Builds the language button and paints it: a rounded outline that takes the active colour while
 * hovered, then "SV" and "EN" each centred in one half. The language is read at every paint, so a
 * repaint after a switch is enough to follow it.
 */
#include "language/SprakKnapp.h"
#include "language/Fonts.h"
#include "language/Language.h"

namespace sprak
{
namespace
{
constexpr float hoverOutlineAlpha = 0.7f;
constexpr float cornerSize = 3.0f;
constexpr float maximumFontHeight = 11.0f;
} // namespace

Knapp::Knapp()
    : juce::Button ("SV | EN")
{
    setTooltip ("Svenska / English");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Knapp::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    // One pixel less than the bounds, drawn from 0.5, so the one-pixel line lands on whole pixels;
    // jmax keeps a zero-sized button from going negative.
    const auto w = (float) juce::jmax (getWidth() - 1, 0);
    const auto h = (float) juce::jmax (getHeight() - 1, 0);

    g.setColour (shouldDrawButtonAsHighlighted ? active.withAlpha (hoverOutlineAlpha) : border);
    g.drawRoundedRectangle (0.5f, 0.5f, w, h, cornerSize, 1.0f);

    g.setFont (boldFont (juce::jmin (0.72f * h, maximumFontHeight)));

    const auto english = sprak::englishActive();
    const auto halfWidth = juce::jmax (w / 2.0f, 0.0f);

    g.setColour (english ? inactive : active);
    g.drawText ("SV", juce::Rectangle<float> (0.5f, 0.5f, halfWidth, h), juce::Justification::centred, false);

    g.setColour (english ? active : inactive);
    g.drawText ("EN", juce::Rectangle<float> (w / 2.0f + 0.5f, 0.5f, halfWidth, h), juce::Justification::centred, false);
}
} // namespace sprak
