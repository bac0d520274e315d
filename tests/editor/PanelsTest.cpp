/*
 * Tests the editor's small panels by rendering them into blank images and counting pixels near
 * palette colours: event colour lookup, caption drawing and translation, Tag, Card and Logo.
 * renderComponent paints a component with its children at its own size, and renderCaption draws
 * one caption alone. sameImages compares renders pixel by pixel, and mouseEventFor builds
 * left-button events so Logo's mouse handlers can be driven without a window.
 */
#include "EditorTestSupport.h"
#include "editor/Caption.h"
#include "editor/Card.h"
#include "editor/CardPanel.h"
#include "editor/Logo.h"
#include "editor/Palette.h"
#include "editor/Tag.h"
#include <gtest/gtest.h>

using namespace editorTest;

namespace
{
juce::Image renderComponent (juce::Component& component)
{
    auto image = blankImage (component.getWidth(), component.getHeight());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

juce::Image renderCaption (juce::Rectangle<int> imageSize, juce::Rectangle<int> area, const juce::String& text,
                           juce::Colour colour, float height, juce::Justification justification)
{
    auto image = blankImage (imageSize.getWidth(), imageSize.getHeight());
    juce::Graphics g (image);
    drawCaption (g, area, text, colour, height, justification);
    return image;
}

// Only a's size is walked, so b must be at least as large as a.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

juce::MouseEvent mouseEventFor (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    // The event and originating component are both the target. The mouse-down position is left at
    // the origin, the click count is 1 and the mouse was not dragged. The position is passed as
    // given, even outside the component.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, {}, now, 1, false);
}

//==============================================================================
TEST (PanelsEventColour, ClampsTheClassIntoTheTable)
{
    struct Case { int kind; juce::Colour colour; };

    // Kinds below 0 give the first table colour and kinds above 4 the last: -3 matches 0 and 9
    // matches 4.
    for (const auto& c : { Case { -3, Palette::ember }, Case { 0, Palette::ember }, Case { 1, juce::Colour (0xffe8c25a) },
                           Case { 2, juce::Colour (0xffd77fa1) }, Case { 3, Palette::accent },
                           Case { 4, juce::Colour (0xff8fb59a) }, Case { 9, juce::Colour (0xff8fb59a) } })
        EXPECT_EQ (eventColour (c.kind), c.colour) << c.kind;
}

TEST (PanelsCaption, DrawsInsideItsAreaInItsColourAndTranslates)
{
    const juce::Rectangle<int> canvas (0, 0, 200, 40);
    const juce::Rectangle<int> area (20, 10, 60, 14);
    // This text is too long for a 60 px area at height 10, so the canvas check below shows it is
    // clipped.
    const auto image = renderCaption (canvas, area, "KASTA NU OCH ALLTID IGEN", Palette::accent, 10.0f,
                                      juce::Justification::centredLeft);

    EXPECT_GT (countPixels (image, area, Palette::accent, 40), 5);
    EXPECT_EQ (countPixelsOtherThan (image, canvas, juce::Colours::transparentBlack),
               countPixelsOtherThan (image, area, juce::Colours::transparentBlack))
        << "a caption that does not fit is cut at its area";

    ScopedLanguage english (true);
    // With English chosen, the Swedish caption draws exactly like its English text, so drawCaption
    // translates before drawing.
    EXPECT_TRUE (sameImages (renderCaption (canvas, area, "BRUS", Palette::text, 10.0f, juce::Justification::centred),
                             renderCaption (canvas, area, "NOISE", Palette::text, 10.0f, juce::Justification::centred)));
}

//==============================================================================
TEST (PanelsTag, PaintsADimCaptionAndLetsClicksThrough)
{
    Tag tag ("BYTE");
    tag.setSize (90, 14);
    const auto image = renderComponent (tag);
    EXPECT_GT (countPixels (image, image.getBounds(), Palette::textDim, 40), 5);

    // Left-aligned: the right half stays empty.
    EXPECT_EQ (countPixelsOtherThan (image, { 60, 0, 30, 14 }, juce::Colours::transparentBlack), 0);

    juce::Component parent;
    juce::TextButton beneath;
    parent.setSize (200, 100);
    parent.setVisible (true);
    beneath.setBounds (parent.getLocalBounds());
    tag.setTopLeftPosition (10, 10);
    parent.addAndMakeVisible (beneath);
    parent.addAndMakeVisible (tag);
    // (15, 15) lies inside the tag placed at (10, 10), yet the button beneath is found, so the tag
    // does not take mouse hits.
    EXPECT_EQ (parent.getComponentAt (15, 15), &beneath);
    parent.removeAllChildren();
}

TEST (PanelsCard, PaintsThePanelWithItsTitle)
{
    Card card ("RUM", {});
    card.setSize (280, 160);
    const auto image = renderComponent (card);

    auto expected = blankImage (280, 160);
    {
        juce::Graphics g (expected);
        drawCardPanel (g, expected.getBounds(), "RUM", {});
    }

    // The card must paint exactly what drawCardPanel draws for the same title and bounds, pixel
    // for pixel.
    EXPECT_TRUE (sameImages (image, expected));
    EXPECT_TRUE (near (image.getPixelAt (140, 100), Palette::well, 0));
    EXPECT_GT (countPixels (image, { 12, 8, 100, 16 }, Palette::text, 40), 5);
}

//==============================================================================
TEST (PanelsLogo, DrawsTitleAndTaglineInTheAccentColour)
{
    Logo logo;
    logo.setSize (190, 54);
    const auto image = renderComponent (logo);

    EXPECT_GT (countPixels (image, { 0, 0, 190, 40 }, Palette::accent, 40), 100);
    // The tagline band, rows 40 to 51, is matched with the looser tolerance 60, and the last two
    // rows must stay empty.
    EXPECT_GT (countPixels (image, { 0, 40, 190, 12 }, Palette::accent, 60), 10);
    EXPECT_EQ (countPixelsOtherThan (image, { 0, 52, 190, 2 }, juce::Colours::transparentBlack), 0);

    // The tall title is far heavier than the tagline.
    EXPECT_GT (countPixels (image, { 0, 0, 190, 40 }, Palette::accent, 40),
               3 * countPixels (image, { 0, 40, 190, 12 }, Palette::accent, 40));
}

TEST (PanelsLogo, EveryReleaseAfterAPressCountsAsAClick)
{
    Logo logo;
    logo.setSize (190, 54);

    logo.mouseUp (mouseEventFor (logo, { 20.0f, 20.0f }));  // nothing set: nothing happens

    int clicks = 0;
    logo.onClick = [&clicks] { ++clicks; };
    logo.mouseUp (mouseEventFor (logo, { 20.0f, 20.0f }));
    // The release counts even far outside the logo's 190 x 54 bounds, so mouseUp does no bounds
    // check before calling onClick.
    logo.mouseUp (mouseEventFor (logo, { 500.0f, -40.0f }));   // released far outside
    EXPECT_EQ (clicks, 2);

    logo.mouseEnter (mouseEventFor (logo, { 20.0f, 20.0f }));
    // After the pointer enters, the logo reports a pointing-hand cursor.
    EXPECT_EQ (logo.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}
} // namespace
