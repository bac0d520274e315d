/*
 * Checks the about overlay on its own at the content's 900 by 680 size. It covers what the overlay
 * paints over a white page, the rows its texts land in, and whether the story's layout fits its
 * area in both languages. It also checks how the story splits into plain and bold runs, and that
 * any press hides the overlay without reaching a control beneath it. Tolerances are looser where
 * edges are antialiased.
 */
#include "EditorTestSupport.h"
#include "editor/AboutOverlay.h"
#include "editor/Palette.h"
#include "language/AboutTexts.h"
#include <gtest/gtest.h>

using namespace editorTest;

namespace
{
// Sets an 8-bit alpha on a colour; 230 of 255 leaves roughly a tenth of the page showing through.
juce::Colour withAlpha (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); }

/** The overlay painted at the content's size over a white page, so the dimming shows. */
juce::Image renderOverWhite (AboutOverlay& about)
{
    // The image starts transparent and is then filled white, so the dimming is measured against a
    // known background.
    juce::Image image (juce::Image::ARGB, about.getWidth(), about.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    about.paintEntireComponent (g, false);
    return image;
}

std::unique_ptr<AboutOverlay> makeOverlay()
{
    // Same title, subtitle and bounds as in the content, so the coordinates checked here match
    // those used there.
    auto about = std::make_unique<AboutOverlay> ("GLIMBO", juce::String::fromUTF8 ("expansionsglimboen i Orbenplan · v1.1"));
    about->setBounds (0, 0, 900, 680);
    return about;
}
} // namespace

TEST (AboutOverlay, PaintsTheDimmedPageThePanelItsOutlineAndTheStripes)
{
    auto about = makeOverlay();
    const auto image = renderOverWhite (*about);

    // Ink at alpha 230 composited over white: the colour expected everywhere outside the panel.
    const auto dimmed = juce::Colours::white.overlaidWith (withAlpha (Palette::ink, 230));
    EXPECT_TRUE (near (image.getPixelAt (50, 50), dimmed, 1));
    EXPECT_TRUE (near (image.getPixelAt (108, 300), dimmed, 1)) << "left of the panel";
    EXPECT_TRUE (near (image.getPixelAt (895, 675), dimmed, 1));

    // Panel (110, 80, 680, 520): its margins left and right of the text column.
    EXPECT_EQ (countPixels (image, { 114, 100, 36, 460 }, Palette::well, 1), 36 * 460);
    // The panel's margins run x 114..150 and 750..786, with the text column between; all 36 * 460
    // = 16560 pixels of each must be the well colour.
    EXPECT_EQ (countPixels (image, { 750, 100, 36, 460 }, Palette::well, 1), 36 * 460);

    // The outline runs along every edge of the panel, 1.2 px wide on the half-pixel.
    EXPECT_EQ (countPixels (image, { 110, 100, 1, 480 }, Palette::accent, 8), 480);
    // The right edge is column 110 + 680 - 1 = 789 and the bottom edge row 80 + 520 - 1 = 599;
    // runs of 480 and 640 pixels leave out the rounded corners.
    EXPECT_EQ (countPixels (image, { 789, 100, 1, 480 }, Palette::accent, 8), 480);
    EXPECT_EQ (countPixels (image, { 130, 599, 640, 1 }, Palette::accent, 8), 640);

    // Stripes 10 px wide leaning right, every 20 px, in the band (111, 80, 678, 10): on the
    // middle row the stripe from X = 111 covers x 115.5 .. 125.5 and leaves 125.5 .. 135.5 free.
    for (int x = 116; x < 770; x += 20)
    {
        // x starts at 116, so x + 4 = 120 falls in the first stripe (115.5..125.5) and x + 14 =
        // 130 in the gap after it (125.5..135.5); the step of 20 repeats this for every stripe up
        // to x = 756.
        EXPECT_TRUE (near (image.getPixelAt (x + 4, 85), Palette::accent, 8)) << x;
        EXPECT_TRUE (near (image.getPixelAt (x + 14, 85), Palette::well, 8)) << x;
    }

    const auto onRow = countPixels (image, { 111, 85, 678, 1 }, Palette::accent, 8);
    // A 678 px row that is half stripe gives 339 pixels; 40 either way allows for partial stripes
    // at the band's ends and for antialiasing.
    EXPECT_NEAR (onRow, 339, 40) << "half of the band's row is stripe";
    // Rows 91..98 under the band hold no accent even at tolerance 60, so the stripes are clipped
    // to the band's 10 px.
    EXPECT_EQ (countPixels (image, { 114, 91, 672, 8 }, Palette::accent, 60), 0) << "nothing below the band";
}

TEST (AboutOverlay, TextsStayInTheirRowsOfTheColumn)
{
    auto about = makeOverlay();
    const auto image = renderOverWhite (*about);

    // Each text is looked for in its own horizontal band of the column x 154..746, with a minimum
    // count of pixels in its colour, so a text drawn into the wrong row or left out fails.
    EXPECT_GT (countPixels (image, { 154, 118, 592, 48 }, Palette::accent, 30), 200) << "title";
    EXPECT_GT (countPixels (image, { 154, 166, 592, 16 }, Palette::textDim, 40), 20) << "tagline";
    EXPECT_GT (countPixels (image, { 154, 208, 592, 30 }, Palette::text, 40), 50) << "heading";
    EXPECT_GT (countPixels (image, { 154, 250, 592, 318 }, Palette::text, 40), 200) << "story";
    EXPECT_GT (countPixels (image, { 154, 250, 592, 318 }, Palette::accent, 40), 20) << "the story's bold names";
    EXPECT_GT (countPixels (image, { 154, 560, 200, 18 }, Palette::textDim, 40), 20) << "footer";
    EXPECT_GT (countPixels (image, { 600, 560, 146, 18 }, Palette::textDim, 40), 20) << "close hint at the right";
    // The bottom six rows of the footer band carry no accent colour.
    EXPECT_EQ (countPixels (image, { 154, 572, 592, 6 }, Palette::accent, 40), 0);
}

TEST (AboutOverlay, TheStoryFitsItsAreaInBothLanguages)
{
    for (const bool english : { false, true })
    {
        ScopedLanguage language (english);
        // Laid out at the column's width in each language; a height over 100 px shows the story
        // was not empty, and storyFitHeight is its upper limit.
        const auto layout = AboutOverlay::layoutStory ((float) AboutOverlay::columnWidth);

        EXPECT_GT (layout.getHeight(), 100.0f) << english;
        EXPECT_LE (layout.getHeight(), (float) AboutOverlay::storyFitHeight) << (english ? "English" : "Swedish");
        EXPECT_LE (layout.getWidth(), (float) AboutOverlay::columnWidth);
    }
}

TEST (AboutOverlay, TheStoryAlternatesPlainAndBoldRunsAndTranslatesOnlyThePlainOnes)
{
    struct Case { bool english; const char* opening; };

    // The Swedish case expects the source string itself and the English case a literal, so a
    // translation lost on the way fails only the English case.
    for (const auto& c : { Case { false, sprak::about::storyOpening },
                           Case { true, "Trolvik AUDIO started in a damp basement under the club " } })
    {
        ScopedLanguage language (c.english);
        const auto story = AboutOverlay::makeStory();
        const auto text = story.getText();

        // Five runs alternate plain, bold, plain, bold, plain, so the odd indices are the bold
        // accent runs checked below.
        ASSERT_EQ (story.getNumAttributes(), 5);
        const juce::String opening = juce::String::fromUTF8 (c.opening);
        EXPECT_TRUE (text.startsWith (opening + "Ventilhallen.\n\n")) << text;
        EXPECT_TRUE (text.contains ("\n\nGLIMBO ")) << "the closing run keeps its leading blank";

        for (int i = 0; i < 5; ++i)
        {
            const auto& run = story.getAttribute (i);
            const bool bold = i % 2 == 1;
            EXPECT_EQ (run.colour, bold ? Palette::accent : Palette::text) << i;
            EXPECT_EQ (run.font.isBold(), bold) << i;
            EXPECT_FLOAT_EQ (run.font.getHeight(), 14.5f) << i;
        }

        // Run 1 spans exactly the name after the opening, with no surrounding blanks.
        EXPECT_EQ (story.getAttribute (1).range.getLength(), juce::String ("Ventilhallen").length());
        // Run 3 is exactly "GLIMBO", so the blank lines before it and the space after it belong to
        // the plain runs.
        EXPECT_EQ (text.substring (story.getAttribute (3).range.getStart(), story.getAttribute (3).range.getEnd()), "GLIMBO");
    }
}

TEST (AboutOverlay, AnyPressHidesIt)
{
    auto about = makeOverlay();
    const auto now = juce::Time::getCurrentTime();

    struct Case { juce::Point<float> at; juce::ModifierKeys::Flags button; };

    for (const auto& c : { Case { { 400.0f, 300.0f }, juce::ModifierKeys::leftButtonModifier },     // on the panel
                           Case { { 20.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier },       // on the dimmed page
                           Case { { 400.0f, 300.0f }, juce::ModifierKeys::rightButtonModifier } })
    {
        // Shown again before each case, since the previous case's press hid it.
        about->setVisible (true);
        // The press goes straight to mouseDown, with the overlay as both event component and
        // originator and a click count of 1.
        about->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), c.at,
                                            juce::ModifierKeys (c.button), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                            about.get(), about.get(), now, c.at, now, 1, false));
        EXPECT_FALSE (about->isVisible()) << c.at.toString();
    }
}

TEST (AboutOverlay, APressHidesItWithoutReachingTheControlUnderIt)
{
    juce::Component window;
    window.setSize (900, 680);
    window.setVisible (true);

    juce::TextButton under ("under");
    under.setBounds (300, 250, 300, 150);
    int clicks = 0;
    under.onClick = [&] { ++clicks; };
    window.addAndMakeVisible (under);

    auto about = makeOverlay();
    window.addChildComponent (*about);

    const juce::Point<int> onButton (400, 300);
    // While hidden, the overlay is skipped by the hit test even though it was added after the
    // button.
    EXPECT_EQ (window.getComponentAt (onButton), &under) << "hidden, it takes nothing";

    about->setVisible (true);
    // toFront (false) raises it without taking keyboard focus.
    about->toFront (false);

    // The framework hands a press to the front-most component under it that takes clicks.
    EXPECT_EQ (window.getComponentAt (onButton), about.get());
    // The corner (5, 5) lies outside the button and the panel, on the dimmed page, and it still
    // belongs to the overlay.
    EXPECT_EQ (window.getComponentAt (5, 5), about.get());

    const auto now = juce::Time::getCurrentTime();
    const auto at = onButton.toFloat();
    about->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                                        0.0f, 0.0f, about.get(), about.get(), now, at, now, 1, false));
    about->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                                      0.0f, 0.0f, 0.0f, 0.0f, 0.0f, about.get(), about.get(), now, at, now, 1, false));
    // Runs the loop for 20 ms so that any click posted to the button would arrive before clicks is
    // checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_FALSE (about->isVisible());
    EXPECT_EQ (clicks, 0);
    // Once the overlay is hidden, the same point reaches the button again.
    EXPECT_EQ (window.getComponentAt (onButton), &under);
}
