/*
 * Paints the about page in one pass. It dims the whole component and draws a centred panel with an
 * accent outline and slanted stripes along its top edge. Then it draws the title, tagline,
 * heading, story and footer at fixed offsets from the panel's top-left corner. layoutStory builds
 * the story anew with makeStory on each paint, from five sprak::about runs that alternate plain
 * and bold. A press anywhere on the component hides it.
 */
#include "editor/AboutOverlay.h"
#include "language/Fonts.h"
#include "editor/Palette.h"
#include "language/AboutTexts.h"
#include "language/Language.h"

namespace
{
// 230 of 255, about 90 % opaque over the content below.
constexpr juce::uint8 dimmingAlpha = 230;  // 0.9
constexpr float panelCorner = 8.0f;
constexpr float outlineThickness = 1.2f;

// Each stripe is a parallelogram whose bottom edge spans stripeWidth and whose top edge is shifted
// right by stripeWidth. With a 20 px pitch, stripes and gaps are equally wide.
constexpr int stripeBandHeight = 10;
constexpr int stripePitch = 20;
constexpr int stripeWidth = 10;

constexpr int titleTop = 38, titleHeight = 48;
constexpr int taglineTop = 86, taglineHeight = 16;
constexpr int headingTop = 128, headingHeight = 30;
constexpr int footerTop = 480, footerHeight = 18;

constexpr float titleFontHeight = 46.0f;
constexpr float titleHorizontalScale = 0.8f;
constexpr float smallFontHeight = 10.5f;
constexpr float headingFontHeight = 24.0f;
constexpr float storyFontHeight = 14.5f;
constexpr float storyLineSpacing = 5.0f;
// Tall enough that the layout never cuts the story; paint limits the drawn height instead.
constexpr float unlimitedLayoutHeight = 10000000.0f;

/** Appends one run of the story, translated, in the bold or the plain style. */
void appendStyledText (juce::AttributedString& story, const char* utf8Text, bool bold,
                       const juce::Font& boldStoryFont, const juce::Font& plainStoryFont)
{
    // A null text pointer becomes an empty run, so a missing piece of text cannot break the story.
    const auto text = sprak::translate (juce::String::fromUTF8 (utf8Text != nullptr ? utf8Text : ""));

    if (bold)
        story.append (text, boldStoryFont, Palette::accent);
    else
        story.append (text, plainStoryFont, Palette::text);
}
} // namespace

AboutOverlay::AboutOverlay (const juce::String& titleToShow, const juce::String& subtitleToShow)
    : title (titleToShow), subtitle (subtitleToShow)
{
}

void AboutOverlay::mouseDown (const juce::MouseEvent&)
{
    setVisible (false);
}

juce::AttributedString AboutOverlay::makeStory()
{
    juce::AttributedString story;
    story.setLineSpacing (storyLineSpacing);
    story.setJustification (juce::Justification::left);
    story.setWordWrap (juce::AttributedString::byWord);

    const auto boldStoryFont = boldFont (storyFontHeight);
    const auto plainStoryFont = plainFont (storyFontHeight);

    // The order of the five runs is fixed: opening, club name in bold, middle, product name in
    // bold, closing.
    appendStyledText (story, sprak::about::storyOpening, false, boldStoryFont, plainStoryFont);
    appendStyledText (story, sprak::about::clubName, true, boldStoryFont, plainStoryFont);
    appendStyledText (story, sprak::about::storyMiddle, false, boldStoryFont, plainStoryFont);
    appendStyledText (story, sprak::about::productName, true, boldStoryFont, plainStoryFont);
    appendStyledText (story, sprak::about::storyClosing, false, boldStoryFont, plainStoryFont);

    return story;
}

juce::TextLayout AboutOverlay::layoutStory (float width)
{
    juce::TextLayout layout;
    layout.createLayout (makeStory(), width, unlimitedLayoutHeight);
    return layout;
}

void AboutOverlay::paint (juce::Graphics& g)
{
    g.fillAll (Palette::ink.withAlpha (dimmingAlpha));

    // When the component is smaller than the panel, x0 and y0 go negative and the panel overhangs
    // both sides equally.
    const auto x0 = (getWidth() - panelWidth) / 2;
    const auto y0 = (getHeight() - panelHeight) / 2;

    g.setColour (Palette::well);
    g.fillRoundedRectangle (juce::Rectangle<int> (x0, y0, panelWidth, panelHeight).toFloat(), panelCorner);

    g.setColour (Palette::accent);
    // The half-pixel offset and the 1 px smaller size put the stroke over the panel's edge pixels
    // instead of straddling them.
    g.drawRoundedRectangle ((float) x0 + 0.5f, (float) y0 + 0.5f, (float) (panelWidth - 1), (float) (panelHeight - 1),
                            panelCorner, outlineThickness);

    {
        // Restores the clip once the stripes are drawn, so the texts below are not cut to the
        // band.
        const juce::Graphics::ScopedSaveState saved (g);
        // The band sits 1 px inside the left and right outline.
        const auto bandLeft = x0 + 1;
        const auto bandWidth = panelWidth - 2;
        g.reduceClipRegion (bandLeft, y0, bandWidth, stripeBandHeight);

        const auto top = (float) y0;
        const auto bottom = (float) (y0 + stripeBandHeight);

        // The clip cuts the stripes at the band's ends, so a stripe partly past either end shows
        // only the part inside the band.
        for (auto x = bandLeft - stripePitch; x < bandLeft + bandWidth; x += stripePitch)
        {
            const auto left = (float) x;
            juce::Path stripe;
            stripe.startNewSubPath (left, bottom);
            stripe.lineTo (left + stripeWidth, top);
            stripe.lineTo (left + stripePitch, top);
            stripe.lineTo (left + stripeWidth, bottom);
            stripe.closeSubPath();
            g.fillPath (stripe);
        }
    }

    // The 44 px inset on both sides plus the 592 px column add up to the 680 px panel, which
    // centres the column.
    const auto columnX = x0 + columnInset;

    g.setColour (Palette::accent);
    g.setFont (boldFont (titleFontHeight).withHorizontalScale (titleHorizontalScale));
    g.drawText (sprak::translate ("ORBENPLAN"), columnX, y0 + titleTop, columnWidth, titleHeight,
                juce::Justification::centredLeft, true);

    g.setColour (Palette::textDim);
    g.setFont (plainFont (smallFontHeight));
    g.drawText (sprak::translate ("TROLVIK AUDIO"), columnX, y0 + taglineTop, columnWidth, taglineHeight,
                juce::Justification::centredLeft, true);

    g.setColour (Palette::text);
    g.setFont (boldFont (headingFontHeight));
    g.drawText (sprak::translate (juce::String::fromUTF8 (sprak::about::heading)), columnX, y0 + headingTop,
                columnWidth, headingHeight, juce::Justification::centredLeft, true);

    const auto story = layoutStory ((float) columnWidth);
    // The story area is the layout's height plus 4 px of slack, but never more than storyMaxHeight
    // (322).
    const auto storyHeight = juce::jmin ((int) story.getHeight() + 4, storyMaxHeight);
    story.draw (g, juce::Rectangle<int> (columnX, y0 + storyTop, columnWidth, storyHeight).toFloat());

    // The footer row is shared by two texts: title and subtitle on the left, the close hint on the
    // right.
    const juce::Rectangle<int> footer (columnX, y0 + footerTop, columnWidth, footerHeight);
    g.setColour (Palette::textDim);
    g.setFont (plainFont (smallFontHeight));
    // Title and subtitle are shown untranslated; only the separator between them goes through
    // translate.
    g.drawText (title + sprak::translate (juce::String::fromUTF8 ("  ·  ")) + subtitle, footer,
                juce::Justification::centredLeft, true);
    g.drawText (sprak::translate (juce::String::fromUTF8 (sprak::about::closeHint)), footer,
                juce::Justification::centredRight, true);
}
