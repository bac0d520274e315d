/*
 * Pins QevLnF to the Palette: which palette colour each JUCE colour id resolves to, the ARGB value
 * of each palette entry, font heights and weights, and pixel checks of button and combo box
 * drawing rendered into blank images. The helpers brightened and over recompute, from palette
 * colours, the pixels the drawing code is expected to leave, so the pixel tests compare against
 * arithmetic rather than stored images.
 */
#include "EditorTestSupport.h"
#include "editor/Palette.h"
#include "editor/QevLnF.h"
#include <gtest/gtest.h>

using namespace editorTest;

namespace
{
/** A channel brightened the way the look-and-feel must: 255 - (255 - c) / (1 + amount),
    truncated; alpha kept. */
juce::Colour brightened (juce::Colour c, double amount)
{
    // With amount 0 the channel comes back unchanged. With body's red of 31 and amount 0.15, it
    // gives 255 - 224 / 1.15 = 60.22, truncated to 60.
    const auto channel = [amount] (juce::uint8 v) { return (juce::uint8) (255.0 - (255.0 - v) / (1.0 + amount)); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

juce::Colour over (juce::Colour top, juce::Colour bottom, float coverage)
{
    // Mixes top, made opaque, into bottom by coverage times top's own alpha. For accent at alpha
    // 0x99 (0.6) with coverage 1, the result is 60% accent over bottom.
    return bottom.interpolatedWith (top.withAlpha (1.0f), coverage * top.getFloatAlpha());
}
} // namespace

TEST (QevLnF, ColourIdsEqualThePalette)
{
    QevLnF lnf;
    const std::pair<int, juce::Colour> expected[] =
    {
        { juce::ResizableWindow::backgroundColourId, Palette::ink },
        { juce::TextButton::buttonColourId, Palette::body },
        { juce::TextButton::buttonOnColourId, Palette::accent },
        { juce::TextButton::textColourOffId, Palette::text },
        { juce::TextButton::textColourOnId, Palette::ink },
        { juce::ComboBox::backgroundColourId, Palette::body },
        { juce::ComboBox::textColourId, Palette::text },
        { juce::ComboBox::outlineColourId, Palette::edge },
        { juce::ComboBox::arrowColourId, Palette::accent },
        { juce::PopupMenu::backgroundColourId, Palette::well },
        { juce::PopupMenu::textColourId, Palette::text },
        { juce::PopupMenu::highlightedBackgroundColourId, Palette::accent },
        { juce::PopupMenu::highlightedTextColourId, Palette::ink },
        { juce::PopupMenu::headerTextColourId, Palette::textDim },
        { juce::Slider::rotarySliderFillColourId, Palette::accent },
        { juce::Slider::textBoxTextColourId, Palette::text },
        { juce::Slider::textBoxBackgroundColourId, Palette::body },
        { juce::Slider::textBoxOutlineColourId, Palette::edge },
        { juce::Label::textColourId, Palette::text },
        { juce::ListBox::backgroundColourId, Palette::well },
        { juce::ScrollBar::thumbColourId, Palette::edge },
        { juce::ToggleButton::textColourId, Palette::text },
        { juce::ToggleButton::tickColourId, Palette::accent },
    };

    // A failing id is printed in hex, the form in which JUCE colour ids are written.
    for (const auto& [id, colour] : expected)
        EXPECT_EQ (lnf.findColour (id), colour) << std::hex << id;

    // A component's own colour wins over the look-and-feel's.
    juce::TextButton button;
    button.setLookAndFeel (&lnf);
    // With no colour of its own, the button falls back to the look-and-feel's body colour.
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), Palette::body);
    button.setColour (juce::TextButton::buttonColourId, Palette::ember);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), Palette::ember);
    button.setLookAndFeel (nullptr);
}

TEST (QevLnF, PaletteValues)
{
    // eventColours[0] has the same ARGB as ember and eventColours[3] the same as accent, so those
    // event classes share their colour with those entries.
    const std::pair<juce::Colour, juce::uint32> palette[] =
    {
        { Palette::ink, 0xff101315 }, { Palette::well, 0xff171c1f }, { Palette::body, 0xff1f2629 },
        { Palette::track, 0xff283035 }, { Palette::edge, 0xff333d43 }, { Palette::text, 0xffd9dcd8 },
        { Palette::textDim, 0xff8a959a }, { Palette::accent, 0xff6fd3e8 }, { Palette::ice, 0xffe8f6fa },
        { Palette::ember, 0xffe07a3c }, { Palette::violet, 0xffb0a4d6 }, { Palette::pointer, 0xfff2efe8 },
        { Palette::eventColours[0], 0xffe07a3c }, { Palette::eventColours[1], 0xffe8c25a },
        { Palette::eventColours[2], 0xffd77fa1 }, { Palette::eventColours[3], 0xff6fd3e8 },
        { Palette::eventColours[4], 0xff8fb59a },
    };

    for (const auto& [colour, argb] : palette)
        EXPECT_EQ (colour.getARGB(), argb);
}

TEST (QevLnF, Fonts)
{
    QevLnF lnf;
    juce::TextButton button;
    // The font is half the button height, capped at 13: 20 gives 10, 22 gives 11, 26 gives 13, and
    // 62 still gives 13.
    const std::pair<int, float> heights[] = { { 20, 10.0f }, { 22, 11.0f }, { 26, 13.0f }, { 62, 13.0f } };

    for (const auto& [buttonHeight, fontHeight] : heights)
    {
        const auto font = lnf.getTextButtonFont (button, buttonHeight);
        EXPECT_FLOAT_EQ (font.getHeight(), fontHeight) << buttonHeight;
        EXPECT_TRUE (font.isBold());
    }

    juce::ComboBox box;
    EXPECT_FLOAT_EQ (lnf.getComboBoxFont (box).getHeight(), 13.0f);
    EXPECT_TRUE (lnf.getComboBoxFont (box).isBold());
    // Popup menus use a larger font than buttons and combo boxes, and it is not bold.
    EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_FALSE (lnf.getPopupMenuFont().isBold());
}

TEST (QevLnF, ButtonBackgroundFillsAndOutlines)
{
    struct Case
    {
        bool toggledOn, highlighted, down;
        double brighten;
    };

    // Pressing dominates highlighting: whenever down is set, the expected brightening is 0.15,
    // with or without highlight.
    const Case cases[] =
    {
        { false, false, false, 0.0 },
        { false, true, false, 0.06 },
        { false, false, true, 0.15 },
        { false, true, true, 0.15 },
        { true, false, false, 0.0 },
        { true, true, false, 0.06 },
        { true, false, true, 0.15 },
    };

    QevLnF lnf;
    // An event colour unlike accent is used, so a toggled button is shown to paint with its own
    // buttonOnColourId and not the look-and-feel's default.
    const auto onColour = Palette::eventColours[1];

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setLookAndFeel (&lnf);
        button.setColour (juce::TextButton::buttonOnColourId, onColour);
        button.setToggleState (c.toggledOn, juce::dontSendNotification);
        button.setBounds (0, 0, 60, 30);

        auto image = blankImage (60, 30);
        {
            juce::Graphics g (image);
            g.fillAll (Palette::ink);
            // The colour passed is the plain button colour even for toggled cases, so the on
            // colour in the expected fill must be read from the button by the drawing code itself.
            lnf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId),
                                      c.highlighted, c.down);
        }

        // For the plain pressed case, body 0x1f2629 brightened by 0.15 gives 60, 66, 68 per
        // channel, checked at the centre within 1.
        const auto fill = brightened (c.toggledOn ? onColour : Palette::body, c.brighten);
        EXPECT_TRUE (near (image.getPixelAt (30, 15), fill, 1))
            << c.toggledOn << c.highlighted << c.down << " " << image.getPixelAt (30, 15).toDisplayString (true);

        // The 1 px outline lies on the left column, over half a pixel of the fill.
        const auto underOutline = over (fill, Palette::ink, 0.5f);
        // When toggled on, the outline takes the fill colour. Otherwise it is translucent accent
        // under highlight, or edge at rest.
        const auto outline = c.toggledOn ? fill
                           : c.highlighted ? Palette::accent.withAlpha ((juce::uint8) 0x99)
                           : Palette::edge;
        EXPECT_TRUE (near (image.getPixelAt (0, 15), over (outline, underOutline, 1.0f), 3))
            << c.toggledOn << c.highlighted << c.down << " " << image.getPixelAt (0, 15).toDisplayString (true);

        button.setLookAndFeel (nullptr);
    }
}

TEST (QevLnF, ComboBoxBodyOutlineArrowAndLabel)
{
    QevLnF lnf;
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    box.setBounds (0, 0, 132, 26);

    auto image = blankImage (132, 26);
    {
        juce::Graphics g (image);
        // The button-area arguments are all zero, so the arrow placed at the checked pixels
        // depends only on the 132 x 26 size.
        lnf.drawComboBox (g, 132, 26, false, 0, 0, 0, 0, box);
    }

    // The centre must be exactly body, while the antialiased left edge only needs to be near edge.
    EXPECT_EQ (image.getPixelAt (60, 13), Palette::body);
    EXPECT_TRUE (near (image.getPixelAt (0, 13), Palette::edge, 1));
    // Arrow corners (114, 11), (122, 11), (118, 16), pointing down.
    EXPECT_EQ (image.getPixelAt (118, 12), Palette::accent);
    // These samples lie above, left of and below the arrow triangle, so they show how far its fill
    // reaches.
    EXPECT_EQ (image.getPixelAt (118, 9), Palette::body);
    EXPECT_EQ (image.getPixelAt (112, 12), Palette::body);
    EXPECT_EQ (image.getPixelAt (118, 17), Palette::body);

    juce::Label label;
    lnf.positionComboBoxText (box, label);
    // The text sits 6 px from the left and 1 px from top and bottom. It is 108 wide, so it ends at
    // x = 114, where the arrow begins.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (6, 1, 108, 24));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 13.0f);
    box.setLookAndFeel (nullptr);
}
