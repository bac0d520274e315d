/*
 * Exercises the editor's small widgets on their own, away from the full layout. Knob is checked
 * for its slider and caption band layout, binding to parameters by id, following host changes and
 * the colours it paints. ParamCombo and ParamToggle are checked for their choice lists and
 * binding. DiceButton is checked for its look per state and face and for its roll. drawCardPanel
 * is checked for its title and subtitle rules. Most cases paint into an image and sample or count
 * palette colours at spots worked out from the bounds. Tests that move a parameter set it back at
 * the end, so later tests start from defaults.
 */
#include "EditorFixture.h"
#include "EditorTestSupport.h"
#include "editor/CardPanel.h"
#include "editor/DiceButton.h"
#include "editor/Knob.h"
#include "editor/Palette.h"
#include "editor/ParamCombo.h"
#include "editor/ParamToggle.h"
#include "editor/QevLnF.h"
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>

using namespace editorTest;

namespace
{
class Widgets : public EditorFixture
{
protected:

    // Shorthand for the processor's parameter tree, which the Knob and ParamCombo tests attach to
    // by id.
    static juce::AudioProcessorValueTreeState& tree() { return processor->parameters; }

};


/** Exposes a die's painting and its roll to the tests. */
struct OpenDie : DiceButton
{
    // The same text is expected back as the tooltip in StartsAtFiveWithAccentAndTooltip.
    OpenDie() : DiceButton (juce::String::fromUTF8 ("Slumpa svängen")) {}
    using DiceButton::clicked;
    using DiceButton::paintButton;
};

// Calls paintButton directly with the chosen state flags, so no mouse events are needed to reach
// the highlighted or pressed look.
juce::Image paintDie (OpenDie& die, bool highlighted, bool down)
{
    auto image = blankImage (die.getWidth(), die.getHeight());
    juce::Graphics g (image);
    die.paintButton (g, highlighted, down);
    return image;
}
} // namespace

TEST_F (Widgets, KnobLaysOutSliderAndBand)
{
    Knob knob;
    knob.setBounds (0, 0, 62, 64);
    // At 64 high the slider gets 38 rows, leaving a 26-row band for the texts below it.
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 0, 62, 38));
    knob.setBounds (0, 0, 62, 20);
    // At 20 high the band still wants 26 rows, so the slider's height is clamped to 0 instead of
    // going negative.
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 0, 62, 0));

    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    const auto rotary = knob.slider.getRotaryParameters();
    // A 1.5 pi (270 degree) sweep from lower left to lower right, leaving the gap at the bottom.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.75f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (rotary.stopAtEnd);
    // Double-click return stays off until attach knows a parameter default to return to.
    EXPECT_FALSE (knob.slider.isDoubleClickReturnEnabled());
}

TEST_F (Widgets, KnobReturnsToTheParameterDefaultAndShowsItsText)
{
    struct Case
    {
        const char* id;
        double defaultValue;
        const char* defaultText;
    };

    // slingakanal has no expected text, so only its default and range are checked.
    for (const auto& c : { Case { "ut", 0.0, "0.0 dB" }, Case { "slingakanal", 1.0, nullptr }, Case { "mix", 1.0, "100 %" } })
    {
        Knob knob;
        knob.attach (tree(), c.id, "UT");
        ASSERT_NE (knob.attachment, nullptr) << c.id;
        EXPECT_TRUE (knob.slider.isDoubleClickReturnEnabled()) << c.id;
        // The return value is the parameter's default in its own units, such as 0 dB for ut,
        // rather than a 0 to 1 value.
        EXPECT_DOUBLE_EQ (knob.slider.getDoubleClickReturnValue(), c.defaultValue) << c.id;

        auto* parameter = tree().getParameter (c.id);
        EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), parameter->getNormalisableRange().start);
        EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), parameter->getNormalisableRange().end);

        if (c.defaultText != nullptr)
        {
            EXPECT_EQ (knob.slider.getTextFromValue (c.defaultValue), c.defaultText);
        }

        // A second attach replaces the binding.
        knob.attach (tree(), c.id, "MIX");
        EXPECT_EQ (knob.caption, "MIX");
    }

    Knob unknown;
    // An unknown id leaves the knob unbound, with no double-click return, but the caption is still
    // taken.
    unknown.attach (tree(), "finnsinte", "X");
    EXPECT_EQ (unknown.attachment, nullptr);
    EXPECT_FALSE (unknown.slider.isDoubleClickReturnEnabled());
    EXPECT_EQ (unknown.caption, "X");
}

TEST_F (Widgets, KnobFollowsItsParameter)
{
    Knob knob;
    knob.attach (tree(), "ut", "UT");
    auto* parameter = tree().getParameter ("ut");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (-12.0f));
    // The loop gives the attachment time to deliver an update that arrives asynchronously.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_NEAR (knob.slider.getValue(), -12.0, 1.0e-4);
    // Restores the default so later tests start from it.
    parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

TEST_F (Widgets, KnobPaintsCaptionDimAndValueBright)
{
    ScopedLanguage swedish (false);
    QevLnF lnf;
    Knob knob;
    knob.setLookAndFeel (&lnf);
    knob.attach (tree(), "ut", juce::String::fromUTF8 ("MÖRKER"));
    knob.setBounds (0, 0, 124, 128);   // twice a card knob, for clearer glyph pixels

    const auto image = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    // At 128 rows the 26-row band starts at 102: 12 rows for the caption and 14 for the value.
    const juce::Rectangle<int> captionRow (0, 102, 124, 12), valueRow (0, 114, 124, 14);
    EXPECT_GT (countPixels (image, captionRow, Palette::textDim), 3);
    // Each row must use only its own colour: a dim caption and a bright value.
    EXPECT_EQ (countPixels (image, captionRow, Palette::text), 0);
    EXPECT_GT (countPixels (image, valueRow, Palette::text), 3);
    EXPECT_EQ (countPixels (image, valueRow, Palette::textDim), 0);

    // The slider is drawn by the look-and-feel in the upper part.
    EXPECT_GT (countPixels (image, { 0, 0, 124, 102 }, Palette::track, 1), 20);

    // A knob with no caption paints no caption pixels.
    knob.caption = {};
    const auto bare = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    // With an empty caption, the caption row must hold no dim pixels.
    EXPECT_EQ (countPixels (bare, captionRow, Palette::textDim), 0);
    knob.setLookAndFeel (nullptr);
}

TEST_F (Widgets, ParamComboListsTheChoicesAndSelectsTheCurrentOne)
{
    auto* byte = tree().getParameter ("byte");
    const auto saved = byte->getValue();
    byte->setValueNotifyingHost (byte->convertTo0to1 (3.0f));   // AV

    ParamCombo box;
    box.attach (tree(), "byte");
    // The item texts must match the parameter's choices, in order.
    ASSERT_EQ (box.getNumItems(), 4);
    const char* const expected[] = { "16 TAKTER", "32 TAKTER", "64 TAKTER", "AV" };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (box.getItemText (i), expected[i]);
        // Item ids start at 1, because a combo box treats id 0 as no selection.
        EXPECT_EQ (box.getItemId (i), i + 1);
    }

    // Choice index 3 (the fourth item) shows as id 4.
    EXPECT_EQ (box.getSelectedId(), 4);

    box.setSelectedId (2, juce::sendNotificationSync);
    // Selecting id 2 synchronously writes choice index 1 back to the parameter.
    EXPECT_NEAR (byte->convertFrom0to1 (byte->getValue()), 1.0f, 1.0e-4f);

    // A second attach refills instead of appending.
    box.attach (tree(), "fras");
    // fras has three choices; a count of 7 would mean the old four were kept.
    EXPECT_EQ (box.getNumItems(), 3);

    ParamCombo notAChoice, unknown;
    notAChoice.attach (tree(), "mix");
    EXPECT_EQ (notAChoice.getNumItems(), 0);
    // A parameter that is not a choice list gives no items but is still bound.
    EXPECT_NE (notAChoice.attachment, nullptr);
    unknown.attach (tree(), "finnsinte");
    EXPECT_EQ (unknown.getNumItems(), 0);
    EXPECT_EQ (unknown.attachment, nullptr);

    byte->setValueNotifyingHost (saved);
}

TEST_F (Widgets, ParamToggleStartsEmpty)
{
    ParamToggle toggle;
    EXPECT_EQ (toggle.getButtonText(), juce::String());
    EXPECT_EQ (toggle.attachment, nullptr);
}

TEST (DiceButton, StartsAtFiveWithAccentAndTooltip)
{
    OpenDie die;
    // A new die shows five, the face that the default-state cases paint from.
    EXPECT_EQ (die.face, 5);
    EXPECT_EQ (die.accent, Palette::accent);
    EXPECT_EQ (die.getName(), "slump");
    EXPECT_EQ (die.getTooltip(), juce::String::fromUTF8 ("Slumpa svängen"));
}

TEST (DiceButton, FillsOutlineAndPipsFollowTheState)
{
    struct Case
    {
        bool highlighted, down;
        juce::Colour fill, outline, pips;
        juce::uint8 fillAlpha;
    };

    const auto accent = Palette::violet;
    // Idle: body fill, edge outline and accent pips. Highlighted: an accent fill at alpha 0x59
    // with text-coloured pips. Pressed, with or without highlight: solid accent with ink pips.
    const Case cases[] =
    {
        { false, false, Palette::body, Palette::edge, accent, 0xff },
        { true, false, accent, accent, Palette::text, 0x59 },
        { false, true, accent, accent, Palette::ink, 0xff },
        { true, true, accent, accent, Palette::ink, 0xff },
    };

    for (const auto& c : cases)
    {
        OpenDie die;
        die.accent = accent;
        die.face = 2;                    // pips on the falling diagonal, the centre bare
        die.setBounds (0, 0, 102, 102);  // side 100 at (1, 1)
        const auto image = paintDie (die, c.highlighted, c.down);

        // On face 2 the centre has no pip, so it shows the fill alone.
        const auto centre = image.getPixelAt (51, 51);
        EXPECT_TRUE (near (centre, c.fill, 2)) << c.highlighted << c.down;
        EXPECT_NEAR (centre.getAlpha(), c.fillAlpha, 1) << c.highlighted << c.down;
        // The two pips of face 2 sit at 1 + 0.27 x 100 = 28 and 1 + 0.73 x 100 = 74 on both axes.
        EXPECT_TRUE (near (image.getPixelAt (28, 28), c.pips, 2)) << c.highlighted << c.down;
        EXPECT_TRUE (near (image.getPixelAt (74, 74), c.pips, 2)) << c.highlighted << c.down;
        // Column 1 is the die's left edge, where the outline is drawn.
        EXPECT_TRUE (near (image.getPixelAt (1, 51), c.outline, 2)) << c.highlighted << c.down;
    }
}

TEST (DiceButton, EveryFaceShowsItsPips)
{
    // The seven places a pip can take, as shares of the side, and which faces use each.
    struct Place
    {
        float fx, fy;
        std::initializer_list<int> faces;
    };

    const Place places[] =
    {
        { 0.5f, 0.5f, { 1, 3, 5 } },
        { 0.27f, 0.27f, { 2, 3, 4, 5, 6 } },
        { 0.73f, 0.73f, { 2, 3, 4, 5, 6 } },
        { 0.73f, 0.27f, { 4, 5, 6 } },
        { 0.27f, 0.73f, { 4, 5, 6 } },
        { 0.27f, 0.5f, { 6 } },
        { 0.73f, 0.5f, { 6 } },
    };

    for (int face = 1; face <= 6; ++face)
    {
        OpenDie die;
        die.face = face;
        die.setBounds (0, 0, 102, 102);
        const auto image = paintDie (die, false, false);

        for (const auto& place : places)
        {
            const auto expectPip = std::find (place.faces.begin(), place.faces.end(), face) != place.faces.end();
            // Shares are mapped onto the 100-pixel side drawn at (1, 1); for example, 0.27 becomes
            // pixel 28.
            const auto pixel = pixelAt (image, 1.0f + place.fx * 100.0f, 1.0f + place.fy * 100.0f);
            EXPECT_EQ (pixel, expectPip ? Palette::accent : Palette::body) << "face " << face << " at " << place.fx << "," << place.fy;
        }
    }
}

TEST (DiceButton, DieIsCentredInAWideButton)
{
    // 30 x 22: side 20 at (5, 1).
    OpenDie die;
    die.face = 1;
    die.setBounds (0, 0, 30, 22);
    const auto image = paintDie (die, false, false);
    // The 20-pixel die spans x = 5 to 25, so x = 3 and x = 26 lie outside it and stay transparent.
    EXPECT_EQ (image.getPixelAt (3, 11).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (26, 11).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (15, 11), Palette::accent);   // the one pip, centred at (15, 11)
    // x = 8 is inside the die but away from the centre pip, so it shows the body colour.
    EXPECT_EQ (image.getPixelAt (8, 11), Palette::body);
}

TEST (DiceButton, RollsEveryFaceAboutEquallyBeforeTheClickAction)
{
    OpenDie die;
    // Seven slots, so counts can be indexed by face directly; slot 0 stays unused.
    std::array<int, 7> counts {};
    constexpr int rolls = 6000;

    for (int i = 0; i < rolls; ++i)
    {
        die.clicked();
        ASSERT_GE (die.face, 1);
        ASSERT_LE (die.face, 6);
        ++counts[(size_t) die.face];
    }

    for (int face = 1; face <= 6; ++face)
        EXPECT_NEAR (counts[(size_t) face], rolls / 6, 200) << face;

    // The owner's action sees the new face.
    int faceSeen = 0;
    die.onClick = [&] { faceSeen = die.face; };
    // Face 0 cannot be rolled, so a faceSeen of at least 1 shows the roll happened before onClick
    // ran.
    die.face = 0;
    die.triggerClick();
    // triggerClick delivers the click through the message loop, so the loop must run before
    // checking.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_GE (faceSeen, 1);
    EXPECT_EQ (faceSeen, die.face);
}

TEST (CardPanel, EmptyTitleDrawsNoTextAndSubtitleNeedsATitle)
{
    struct Case
    {
        const char* title;
        const char* subtitle;
        bool titleDrawn, subtitleDrawn;
    };

    const Case cases[] =
    {
        { "", "", false, false },
        { "", "MIN", false, false },
        { "SLINGA", "", true, false },
        { "SLINGA", "MIN", true, true },
    };

    // A card 116 x 104 at (10, 10): text row (22, 18, 92, 16).
    const juce::Rectangle<int> card (10, 10, 116, 104), textRow (22, 18, 92, 16);
    // The title is looked for in the left 40 pixels of the text row, and the subtitle in the right
    // 26, ending at the row's right edge, 22 + 92 = 114.
    const juce::Rectangle<int> titleSide (22, 18, 40, 16), subtitleSide (88, 18, 26, 16);

    for (const auto& c : cases)
    {
        auto image = blankImage (140, 130);
        {
            juce::Graphics g (image);
            drawCardPanel (g, card, c.title, c.subtitle);
        }

        // (60, 80) lies inside the card below the text row, where only the well colour should be.
        EXPECT_EQ (image.getPixelAt (60, 80), Palette::well);
        // x = 10 is the card's left edge, where the outline column is drawn.
        EXPECT_EQ (image.getPixelAt (10, 60), Palette::track);    // outline on the left column
        EXPECT_EQ (image.getPixelAt (5, 60).getAlpha(), 0);        // nothing outside

        if (! c.titleDrawn)
        {
            // Without a title, the whole text row stays plain well even when a subtitle is given.
            EXPECT_EQ (countPixelsOtherThan (image, textRow, Palette::well), 0) << c.subtitle;
        }

        EXPECT_EQ (countPixels (image, titleSide, Palette::text) > 2, c.titleDrawn) << c.title << "|" << c.subtitle;
        // More than 10 non-well pixels counts as a drawn subtitle; a stray pixel or two does not.
        EXPECT_EQ (countPixelsOtherThan (image, subtitleSide, Palette::well) > 10, c.subtitleDrawn) << c.title << "|" << c.subtitle;

        // The subtitle is dim: none of its pixels is brighter than the dim text colour.
        for (int y = subtitleSide.getY(); y < subtitleSide.getBottom(); ++y)
            for (int x = subtitleSide.getX(); x < subtitleSide.getRight(); ++x)
                ASSERT_LE (image.getPixelAt (x, y).getPerceivedBrightness(), Palette::textDim.getPerceivedBrightness() + 0.02f);
        // From y = 36 down to 106, below the text row, nothing but the well colour may appear.
        EXPECT_EQ (countPixelsOtherThan (image, { 22, 36, 92, 70 }, Palette::well), 0);   // text stays in its row
    }
}
