#include "editor/FittedText.h"

namespace
{
// Glyph widths do not scale quite linearly with the height (hinting), so a first guess is
// followed by a few small steps down.
constexpr float stepDown = 0.98f;
constexpr int mostSteps = 20;
} // namespace

float textWidth (const juce::Font& font, const juce::String& text)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
   #else
    return font.getStringWidthFloat (text);
   #endif
}

juce::Font fontToFit (const juce::Font& font, const juce::String& text, float width)
{
    const auto needed = textWidth (font, text);

    if (needed <= width || needed <= 0.0f)
        return font;

    const auto smallest = font.getHeight() * smallestTextScale;
    auto fitted = font.withHeight (juce::jmax (smallest, font.getHeight() * width / needed));

    for (int step = 0; step < mostSteps && fitted.getHeight() > smallest && textWidth (fitted, text) > width; ++step)
        fitted = fitted.withHeight (juce::jmax (smallest, fitted.getHeight() * stepDown));

    return fitted;
}
