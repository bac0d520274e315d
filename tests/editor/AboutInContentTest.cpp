/*
 * Checks the about overlay as it sits inside the editor's content: hidden and front-most from the
 * start, opened by the logo's click, closed by a press anywhere, rebuilt hidden after a language
 * switch, and drawn as a dimming panel over the page. One test also checks where the content
 * places the timeline of the engine's history and how that timeline is set up.
 */
#include "EditorFixture.h"
#include "editor/AboutOverlay.h"
#include "editor/GuldTimeline.h"
#include "editor/Palette.h"

using namespace editorTest;

namespace
{
class AboutInContent : public EditorFixture
{
protected:
    // EXPECT rather than ASSERT, since gtest's fatal assertions only compile in functions that
    // return void; a missing content still fails the test.
    static GlimboContent& contentOf (GlimboEditor& editor)
    {
        auto* content = findChild<GlimboContent> (editor);
        EXPECT_NE (content, nullptr);
        return *content;
    }
};
} // namespace

TEST_F (AboutInContent, HiddenAtStartShownInFrontByTheLogoAndHiddenByAnyPress)
{
    writeSettings ("sv");
    GlimboEditor editor (*processor);
    auto& content = contentOf (editor);

    EXPECT_FALSE (content.about.isVisible());
    EXPECT_EQ (content.about.getBounds(), juce::Rectangle<int> (0, 0, 900, 680));
    // The last child is the front-most, so the overlay paints over everything and is first in line
    // for clicks.
    EXPECT_EQ (content.getIndexOfChildComponent (&content.about), content.getNumChildComponents() - 1);
    EXPECT_EQ (content.about.title, "GLIMBO");
    EXPECT_EQ (content.about.subtitle, juce::String::fromUTF8 ("expansionsglimboen i Orbenplan · v1.1"));

    ASSERT_TRUE (content.logo.onClick != nullptr);
    content.logo.onClick();
    EXPECT_TRUE (content.about.isVisible());
    // Still last once shown, so the hit test below returns it even at (700, 620), inside the
    // timeline's bounds.
    EXPECT_EQ (content.getIndexOfChildComponent (&content.about), content.getNumChildComponents() - 1);

    // The press goes to the overlay wherever it lands, also over the logo and the timeline.
    for (const auto point : { juce::Point<int> (40, 30), juce::Point<int> (450, 200), juce::Point<int> (700, 620) })
        EXPECT_EQ (content.getComponentAt (point), &content.about) << point.toString();

    const auto now = juce::Time::getCurrentTime();
    // A hand-made right-button press handed straight to mouseDown: any button closes the overlay,
    // not only the left one.
    content.about.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 450.0f, 200.0f },
                                               juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f,
                                               0.0f, 0.0f, 0.0f, 0.0f, &content.about, &content.about, now,
                                               { 450.0f, 200.0f }, now, 1, false));
    EXPECT_FALSE (content.about.isVisible());
    // Hidden, the overlay no longer catches the hit test, so the point falls through to what lies
    // beneath.
    EXPECT_NE (content.getComponentAt (juce::Point<int> (450, 200)), &content.about);

    content.logo.onClick();
    EXPECT_TRUE (content.about.isVisible()) << "the logo opens it again";
}

TEST_F (AboutInContent, ALanguageSwitchBuildsTheContentWithTheOverlayHidden)
{
    writeSettings ("sv");
    GlimboEditor editor (*processor);
    // The subtitle is copied and the content looked up afresh after the switch, since the switch
    // builds a new content.
    const auto contentOfSwedish = contentOf (editor).about.subtitle;
    contentOf (editor).logo.onClick();
    ASSERT_TRUE (contentOf (editor).about.isVisible());

    editor.toggleLanguage();
    pump();

    auto& rebuilt = contentOf (editor);
    EXPECT_FALSE (rebuilt.about.isVisible());
    // Only the phrase is translated; the suffix " · v1.1" is appended unchanged in both languages.
    EXPECT_EQ (rebuilt.about.subtitle, sprak::translate (juce::String::fromUTF8 ("expansionsglimboen i Orbenplan"))
                                           + juce::String::fromUTF8 (" · v1.1"));
    EXPECT_NE (rebuilt.about.subtitle, contentOfSwedish);
}

TEST_F (AboutInContent, RenderedOverTheContentItDimsEverythingAndShowsThePanel)
{
    writeSettings ("sv");
    GlimboEditor editor (*processor);
    auto& content = contentOf (editor);
    content.logo.onClick();

    juce::Image image (juce::Image::ARGB, 900, 680, true);
    {
        juce::Graphics g (image);
        content.paintEntireComponent (g, false);
    }

    // The panel spans x 110..790 and y 80..600, so (130, 300) lies inside it, (110, 300) on its
    // left outline and (120, 85) in the stripe band along its top; accent gets a looser tolerance
    // for antialiasing.
    EXPECT_TRUE (near (image.getPixelAt (130, 300), Palette::well, 1)) << "panel";
    EXPECT_TRUE (near (image.getPixelAt (110, 300), Palette::accent, 8)) << "outline";
    EXPECT_TRUE (near (image.getPixelAt (120, 85), Palette::accent, 8)) << "stripe";

    // Beside the panel everything is dimmed to nearly the background.
    for (const auto point : { juce::Point<int> (50, 30), juce::Point<int> (850, 640), juce::Point<int> (60, 600) })
        EXPECT_TRUE (near (image.getPixelAt (point.x, point.y), Palette::ink, 26)) << point.toString();
}

TEST_F (AboutInContent, TheContentShowsTheTimelineOfTheEnginesHistory)
{
    GlimboEditor editor (*processor);
    auto& content = contentOf (editor);
    auto& timeline = content.timeline;

    // The timeline keeps 12 px on either side of the 900 px width (12 + 876 + 12) and ends at y
    // 674, 6 px above the bottom of the 680 px page.
    EXPECT_EQ (timeline.getBounds(), juce::Rectangle<int> (12, 574, 876, 100));
    EXPECT_EQ (timeline.history, &processor->engine.getHistory());
    EXPECT_EQ (timeline.sourceName, "GLIMBO");
    EXPECT_FALSE (timeline.showMidi);
    EXPECT_FALSE (timeline.midiButton.isVisible());
    EXPECT_EQ (timeline.wavButton.getBounds(), juce::Rectangle<int> (768, 8, 86, 22));
    EXPECT_TRUE (timeline.isVisible());
    EXPECT_EQ (timeline.colours.wave, Palette::accent.withAlpha ((juce::uint8) 0xcc));
    EXPECT_EQ (timeline.colours.text, Palette::textDim);
    EXPECT_GT (content.getIndexOfChildComponent (&timeline), content.getIndexOfChildComponent (&content.dial));
}

TEST_F (AboutInContent, NoCaptionIsDrawnOverTheOpenOverlay)
{
    writeSettings ("sv");
    GlimboEditor editor (*processor);
    auto& content = contentOf (editor);

    // The captions FRAS, ACKORD and TID sit at these places on the page; undimmed, their
    // letters are drawn in the caption colour, which nothing under the open overlay can show.
    const juce::Rectangle<int> captions[] = { { 24, 350, 46, 24 }, { 620, 350, 46, 24 }, { 808, 112, 70, 14 } };

    // A tolerance of 0 counts only pixels of exactly the caption colour, so dimmed text no longer
    // matches once the overlay is open.
    const auto closed = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    for (const auto& area : captions)
        EXPECT_GT (countPixels (closed, area, Palette::textDim, 0), 0) << area.toString();

    content.logo.onClick();
    const auto open = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    for (const auto& area : captions)
        EXPECT_EQ (countPixels (open, area, Palette::textDim, 0), 0) << area.toString();
}
