/*
 * Tests sprak::Knapp by painting it into images. PaintableKnapp makes paintButton callable, render
 * paints one state into a transparent image the size of the button, and countPixels counts clearly
 * covered pixels near a colour inside a rectangle. ScopedLanguage selects Swedish or English for
 * each drawing. The checks ask which half of the button holds each colour, and what colour the
 * outline takes under the mouse.
 */
#include "ScopedLanguage.h"
#include "language/SprakKnapp.h"
#include <gtest/gtest.h>

namespace
{
/** Exposes the button's painting to the test. */
struct PaintableKnapp : sprak::Knapp
{
    using sprak::Knapp::paintButton;
};

// Compares red, green and blue, each within the tolerance, and ignores alpha, which countPixels
// checks separately.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Counts the clearly covered pixels of a colour (alpha above 0x80) inside an area. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Requiring alpha above 0x80 leaves out faint antialiased edges, whose blended colour
            // says little about which colour was drawn.
            if (pixel.getAlpha() > 0x80 && near (pixel, colour, 10))
                ++count;
        }

    return count;
}

juce::Image render (PaintableKnapp& button, bool highlighted)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    // Painted as not pressed; highlighted stands for the mouse being over the button.
    button.paintButton (g, highlighted, false);
    return image;
}
} // namespace

TEST (SprakKnapp, StartsWithItsOwnColoursNameAndTooltip)
{
    sprak::Knapp button;
    EXPECT_EQ (button.active, juce::Colour (0xffff8a1f));
    EXPECT_EQ (button.inactive, juce::Colour (0xff8b8e91));
    EXPECT_EQ (button.border, juce::Colour (0xff34383b));
    EXPECT_EQ (button.getName(), "SV | EN");
    EXPECT_EQ (button.getButtonText(), "SV | EN");
    EXPECT_EQ (button.getTooltip(), "Svenska / English");
}

TEST (SprakKnapp, ActiveLanguageIsDrawnInTheActiveColour)
{
    PaintableKnapp button;
    // The checks use whatever the fields hold, so the active colour can be overridden before
    // painting.
    button.active = juce::Colour (0xff6fd3e8);
    button.setBounds (0, 0, 76, 28);   // twice the editor's size, for clearer glyph pixels

    // The halves leave a 4-pixel gap at the middle and a 3-pixel margin, so the middle and the
    // outline fall outside both.
    const juce::Rectangle<int> svHalf (3, 3, 33, 22), enHalf (40, 3, 33, 22);

    for (const bool english : { false, true })
    {
        ScopedLanguage language (english);
        const auto image = render (button, false);
        const auto& activeHalf = english ? enHalf : svHalf;
        const auto& otherHalf = english ? svHalf : enHalf;

        // Each language's half must hold more than five pixels of its own colour and none of the
        // other.
        EXPECT_GT (countPixels (image, activeHalf, button.active), 5) << english;
        EXPECT_EQ (countPixels (image, activeHalf, button.inactive), 0) << english;
        EXPECT_GT (countPixels (image, otherHalf, button.inactive), 5) << english;
        EXPECT_EQ (countPixels (image, otherHalf, button.active), 0) << english;
    }
}

TEST (SprakKnapp, OutlineTurnsToTheActiveColourUnderTheMouse)
{
    ScopedLanguage swedish (false);
    PaintableKnapp button;
    button.setBounds (0, 0, 38, 14);

    // The outline is 1 px wide at x = 0.5, so the left column's middle pixel is the line itself.
    const auto normal = render (button, false).getPixelAt (0, 7);
    EXPECT_EQ (normal, button.border);

    const auto hovered = render (button, true).getPixelAt (0, 7);
    // Under the mouse the outline pixel is partly transparent, with alpha exactly 178 and a colour
    // within 2 of the active colour on each channel.
    EXPECT_EQ (hovered.getAlpha(), 178);
    EXPECT_TRUE (near (hovered, button.active, 2));
}

TEST (SprakKnapp, EditorSizedButtonKeepsEachLanguageInItsHalf)
{
    // 38 x 14: W = 37, H = 13; "SV" in (0.5, 0.5, 18.5, 13), "EN" in (19, 0.5, 18.5, 13).
    PaintableKnapp button;
    button.active = juce::Colour (0xff6fd3e8);
    button.setBounds (0, 0, 38, 14);

    for (const bool english : { false, true })
    {
        ScopedLanguage language (english);
        const auto image = render (button, false);
        // Integer halves one pixel inside the outline: SV covers x 1 to 18 and EN x 19 to 36,
        // matching the split at 19 given above.
        const juce::Rectangle<int> svHalf (1, 1, 18, 12), enHalf (19, 1, 18, 12);
        const auto svColour = english ? button.inactive : button.active;
        const auto enColour = english ? button.active : button.inactive;

        EXPECT_GT (countPixels (image, svHalf, svColour), 0) << english;
        EXPECT_GT (countPixels (image, enHalf, enColour), 0) << english;
        EXPECT_EQ (countPixels (image, enHalf, svColour), 0) << english;
        EXPECT_EQ (countPixels (image, svHalf, enColour), 0) << english;
    }
}
