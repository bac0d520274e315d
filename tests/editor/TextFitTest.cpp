/*
 * Checks that the editor's text fits the space it is drawn in, once in Swedish and once in
 * English. The first test builds an editor for each language and walks every shown component of
 * its content. For each combo box choice, text button and knob text, it compares the measured text
 * width with the width the drawing gives it. The content's own captions, listed in a table with
 * the height and width they are drawn at, are checked the same way. Two further tests draw a
 * too-wide caption to pixels and compare fontToFit's shrinking with measured widths.
 */
#include "EditorFixture.h"
#include "editor/Caption.h"
#include "editor/FittedText.h"
#include "language/Fonts.h"
#include "editor/Palette.h"
#include "language/Language.h"

using namespace editorTest;

namespace
{
// Adds nothing of its own; it only gives the first test the EditorFixture setup.
class TextFit : public EditorFixture
{
};

/** Every component inside `root`, depth first. */
std::vector<juce::Component*> descendantsOf (juce::Component& root)
{
    std::vector<juce::Component*> found;

    for (auto* child : root.getChildren())
    {
        // Each child goes in before its own descendants, so a parent always comes before
        // everything under it.
        found.push_back (child);
        const auto below = descendantsOf (*child);
        found.insert (found.end(), below.begin(), below.end());
    }

    return found;
}

bool shown (const juce::Component& component)
{
    // A visible component with zero width or height is skipped too, because its text has no area
    // to fit in.
    return component.isVisible() && component.getWidth() > 0 && component.getHeight() > 0;
}

// How far the framework squeezes a line sideways (drawFittedText) before it shortens it.
const float squeezeFloor = juce::Font::getDefaultMinimumHorizontalScaleFactor();

/** The width the framework's text-button drawing gives the text of a button in this font. */
float buttonTextArea (const juce::TextButton& button, const juce::Font& font)
{
    // corner is half the shorter side, and the indent is capped at 2 plus half of it. For example,
    // a 100 x 24 button with a 13-pixel font gives corner 12, indent round(7.8) = 8, cap 2 + 6 =
    // 8, so the text gets 100 - 16 = 84 pixels.
    const auto corner = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const auto indent = juce::roundToInt (font.getHeight() * 0.6f);
    return (float) (button.getWidth() - 2 * juce::jmin (indent, 2 + corner / 2));
}

// One caption in Swedish, translated during the check, with the font height and box width it is
// drawn at.
struct CaptionCase
{
    const char* swedish;
    float height;
    int width;
};

/** The content's own lines drawn with drawCaption, with the height and width they get. */
const CaptionCase contentCaptions[] =
{
    { "SVÄNG", 8.5f, 45 }, { "ANDNING", 8.5f, 45 }, { "KAST", 8.5f, 45 }, { "RUM", 8.5f, 45 }, { "SLINGA", 8.5f, 45 },
    { "FRAS", 9.5f, 46 }, { "ACKORD", 9.5f, 46 }, { "TID", 9.5f, 70 }, { "→ BLOSK", 9.0f, 52 },
    { "BYTE", 9.5f, 90 }, { "ÖVERGÅNG", 9.5f, 90 },
    { "Sparat till BLOSK", 9.5f, 200 }, { "Inget att spara än", 9.5f, 200 }, { "Kunde inte spara", 9.5f, 200 },
    { "laddar och analyserar…", 10.5f, 314 }, { "väntar på play", 10.5f, 314 },
    { "Ingen mapp. Ladda en mapp med loopar, så mixar GLIMBO dem snyggt i takt.", 10.0f, 314 },
};
} // namespace

TEST_F (TextFit, EveryTextOfTheContentFitsInBothLanguages)
{
    for (const auto* language : { "sv", "en" })
    {
        // The settings are written before the editor is constructed, so each language gets a
        // freshly built editor.
        writeSettings (language);
        GlimboEditor editor (*processor);
        auto* content = findChild<GlimboContent> (editor);
        ASSERT_NE (content, nullptr);
        auto& lnf = editor.getLookAndFeel();
        int checked = 0;

        for (auto* component : descendantsOf (*content))
        {
            if (! shown (*component))
                continue;

            if (auto* box = dynamic_cast<juce::ComboBox*> (component))
            {
                auto* label = findChild<juce::Label> (*box);
                ASSERT_NE (label, nullptr);
                // Taken once, before any choice is selected, so every choice is compared with the
                // same unshrunk height.
                const auto nominal = label->getFont().getHeight();

                // Each choice in turn, without telling the parameter.
                for (int i = 0; i < box->getNumItems(); ++i)
                {
                    box->setSelectedItemIndex (i, juce::dontSendNotification);
                    const auto text = label->getText();
                    const auto font = lnf.getLabelFont (*label);
                    // The label's text area is its local bounds minus the look-and-feel's border.
                    const auto area = lnf.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds());

                    // Combo text may be squeezed down to squeezeFloor of its width. With a floor
                    // of 0.7, a 100-pixel text passes in any area wider than 70 pixels.
                    EXPECT_LT (textWidth (font, text) * squeezeFloor, (float) area.getWidth()) << language << " choice: " << text;
                    // The font may shrink, but never below smallestTextScale of the label's own
                    // height. The 0.01 allows for float rounding.
                    EXPECT_GE (font.getHeight(), nominal * smallestTextScale - 0.01f) << language << " choice: " << text;
                    ++checked;
                }
            }
            else if (auto* button = dynamic_cast<juce::TextButton*> (component))
            {
                const auto text = button->getButtonText();
                const auto font = lnf.getTextButtonFont (*button, button->getHeight());
                // Half the button height, capped at 13. A 22-pixel button gives 11, and a 30-pixel
                // one gives 13.
                const auto nominal = juce::jmin (0.5f * (float) button->getHeight(), 13.0f);

                EXPECT_LT (textWidth (font, text) * squeezeFloor, buttonTextArea (*button, font)) << language << " button: " << text;
                EXPECT_GE (font.getHeight(), nominal * smallestTextScale - 0.01f) << language << " button: " << text;
                ++checked;
            }
            else if (auto* knob = dynamic_cast<Knob*> (component))
            {
                // Knob texts are shortened with an ellipsis, never squeezed: they must fit whole.
                const auto caption = sprak::translate (knob->caption);
                // There is no squeeze factor here, unlike for combos and buttons: the caption must
                // fit the knob's width whole.
                EXPECT_LE (textWidth (knob->captionFont (caption), caption), (float) knob->getWidth()) << language << " knob: " << caption;

                auto& slider = knob->slider;
                const auto range = slider.getMaximum() - slider.getMinimum();

                // Both ends of the range and several points between them are tried, because the
                // widest value text can fall anywhere in the range.
                for (const auto share : { 0.0, 0.13, 0.5, 0.77, 0.999, 1.0 })
                {
                    const auto value = slider.getTextFromValue (slider.getMinimum() + share * range);
                    EXPECT_LE (textWidth (knob->valueFont (value), value), (float) knob->getWidth()) << language << " value: " << value;
                }

                ++checked;
            }
        }

        // A walk that found only a few controls would pass without testing much, so a minimum
        // count is required.
        EXPECT_GT (checked, 40) << language;

        for (const auto& c : contentCaptions)
        {
            const auto text = sprak::translate (juce::String::fromUTF8 (c.swedish));
            // No squeeze is allowed here either: the caption, at the font captionFont picks for
            // that height and width, must fit whole.
            EXPECT_LE (textWidth (captionFont (text, c.height, c.width), text), (float) c.width) << language << " caption: " << text;
        }
    }
}

TEST (TextFitCaption, ATooWideCaptionIsDrawnSmallerWithAllItsLetters)
{
    // "BREATHING" (ANDNING in English) under its MAKRO bar: with the last letter cut, the
    // picture would be the same as that of "BREATHIN".
    ScopedLanguage english (true);
    // A 45 x 14 area at (2, 2) inside a 60 x 18 image, leaving empty margins on every side that
    // the end of the test inspects.
    const juce::Rectangle<int> area { 2, 2, 45, 14 };

    const auto render = [&] (const juce::String& text)
    {
        auto image = blankImage (60, 18);
        juce::Graphics g (image);
        drawCaption (g, area, text, Palette::textDim, 8.5f, juce::Justification::centred);
        return image;
    };

    const auto whole = render ("ANDNING");
    const auto cut = render ("BREATHIN");
    int differing = 0;

    for (int y = 0; y < whole.getHeight(); ++y)
        for (int x = 0; x < whole.getWidth(); ++x)
            if (whole.getPixelAt (x, y) != cut.getPixelAt (x, y))
                ++differing;

    // More than 10 differing pixels means the two drawings really differ, rather than by a pixel
    // of anti-aliasing.
    EXPECT_GT (differing, 10);

    // The ink stays in the area.
    EXPECT_EQ (countPixelsOtherThan (whole, { 0, 0, 60, 2 }, juce::Colours::transparentBlack), 0);
    // The area ends at x = 47, so columns 47 to 59 must stay transparent, just like the two rows
    // above it.
    EXPECT_EQ (countPixelsOtherThan (whole, { 47, 0, 13, 18 }, juce::Colours::transparentBlack), 0);
}

TEST (TextFitFont, ShrinksOnlyWhatIsTooWideAndNeverBelowSeventyPercent)
{
    struct Case
    {
        const char* text;
        float widthShare;    // of the text's width at the nominal font
        float expectedScale;
    };

    const auto font = boldFont (13.0f);

    // At twice and exactly the full width, the font stays at full size. At 0.85 it shrinks to
    // 0.85. At 0.4 it would need 0.4 but stops at smallestTextScale.
    for (const auto& c : { Case { "1/8 PUNKT", 2.0f, 1.0f }, Case { "1/8 PUNKT", 1.0f, 1.0f },
                           Case { "1/8 PUNKT", 0.85f, 0.85f }, Case { "1/8 PUNKT", 0.4f, smallestTextScale } })
    {
        const auto width = textWidth (font, c.text) * c.widthShare;
        const auto fitted = fontToFit (font, c.text, width);

        // The tolerance is 5 % of 13, i.e. 0.65 of a pixel in height.
        EXPECT_NEAR (fitted.getHeight(), 13.0f * c.expectedScale, 13.0f * 0.05f) << c.widthShare;
        EXPECT_TRUE (fitted.isBold());

        // At the floor the text may still be too wide, so the width check applies only above it.
        if (c.expectedScale > smallestTextScale)
        {
            EXPECT_LE (textWidth (fitted, c.text), width) << c.widthShare;
        }
    }
}
