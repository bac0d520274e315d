/*
 * Tests the FeedStatus panel by painting it into an image and comparing regions against expected
 * pixels. The fixture builds a processor through EditorFixture and attaches a 330 x 56 FeedStatus.
 * It drives the panel only through processor state: the current loop set under feedLock,
 * feedLoading, and feedPlayer's shown fields. Each text line is compared with a reference image
 * that drawCaption paints on the same rounded background, so the panel must draw its rows exactly
 * that way. The bar is checked by the pixel colours on its middle row. The second-line text and
 * click pass-through are tested on their own.
 */
#include "EditorFixture.h"
#include "EditorTestSupport.h"
#include "editor/Caption.h"
#include "editor/FeedStatus.h"
#include "editor/Palette.h"
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>
#include <limits>

using namespace editorTest;

namespace
{
// The content gives the panel 330 x 56: rows (8, 6, 314, 16), (8, 24, 314, 14), (8, 42, 314, 8).
constexpr int panelWidth = 330;
constexpr int panelHeight = 56;
// The tests compare only inside these rows, so a change to FeedStatus's layout must be matched
// here.
const juce::Rectangle<int> line1 { 8, 6, 314, 16 };
const juce::Rectangle<int> line2 { 8, 24, 314, 14 };
const juce::Rectangle<int> barRow { 8, 42, 314, 8 };
// The middle pixel row of the bar, 42 + 8 / 2, where fill and track colours are sampled.
constexpr int barMiddle = 46;

class FeedStatusTest : public EditorFixture
{
protected:

    void SetUp() override
    {
        EditorFixture::SetUp();
        status = std::make_unique<FeedStatus> (*processor);
        status->setBounds (0, 0, panelWidth, panelHeight);
        // Default state: no current or next loop (-1), no progress, and 8 bars to the next change.
        // Tests that need other values call show again.
        show (-1, -1, 0.0f, 8.0f);
    }

    void TearDown() override
    {
        status.reset();
        // Clears the loop set and the loading flag on the shared processor, so the next test
        // starts with nothing loaded.
        setLoops ({});
        processor->feedLoading = false;
        EditorFixture::TearDown();
    }

    static void setLoops (const juce::StringArray& names)
    {
        std::shared_ptr<glb::LoopSet> set;

        // An empty list leaves the pointer null, which differs from an empty LoopSet;
        // NoLoopsShowsOnlyTheHint covers both.
        if (! names.isEmpty())
        {
            set = std::make_shared<glb::LoopSet>();

            for (const auto& name : names)
            {
                auto loop = std::make_shared<glb::Loop>();
                loop->name = name;
                set->loops.push_back (loop);
            }
        }

        const juce::ScopedLock lock (processor->feedLock);
        processor->currentLoopSet = set;
    }

    // Writes the values the panel reads from feedPlayer: indices into the loop set (-1 for none),
    // change progress from 0 to 1, and bars until the next change.
    static void show (int current, int next, float progress, float barsToChange)
    {
        auto& player = processor->feedPlayer;
        player.shownCurrent = current;
        player.shownNext = next;
        player.shownProgress = progress;
        player.shownBarsToChange = barsToChange;
    }

    juce::Image render()
    {
        auto image = blankImage (panelWidth, panelHeight);
        juce::Graphics g (image);
        // Paints the panel, clipped to its bounds, into a fresh transparent image.
        status->paintEntireComponent (g, false);
        return image;
    }

    /** The panel's background with one caption drawn the way the panel draws its lines. */
    static juce::Image reference (juce::Rectangle<int> row, const juce::String& text, juce::Colour colour, float height)
    {
        auto image = blankImage (panelWidth, panelHeight);
        juce::Graphics g (image);
        g.setColour (Palette::ink);
        // The same ink background with a 4-pixel corner radius, so row pixels match only if
        // caption height, colour and justification also match.
        g.fillRoundedRectangle (0.0f, 0.0f, (float) panelWidth, (float) panelHeight, 4.0f);
        drawCaption (g, row, text, colour, height, juce::Justification::centredLeft);
        return image;
    }

    static bool sameIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        // Exact equality with no tolerance, so any difference in font height or colour fails.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    std::unique_ptr<FeedStatus> status;
};


TEST_F (FeedStatusTest, LoadingWinsOverLoadedLoops)
{
    setLoops ({ "kick", "hat" });
    show (0, 1, 0.5f, 3.0f);
    processor->feedLoading = true;
    const auto image = render();

    EXPECT_TRUE (sameIn (image, reference (line1, utf8 ("laddar och analyserar…"), Palette::accent, 10.5f), line1));
    // Guards against both images being blank: the accent text must really produce pixels.
    EXPECT_GT (countPixels (image, line1, Palette::accent, 40), 10);
    EXPECT_EQ (countPixelsOtherThan (image, line2, Palette::ink), 0);
    EXPECT_EQ (countPixelsOtherThan (image, barRow, Palette::ink), 0);
}

TEST_F (FeedStatusTest, NoLoopsShowsOnlyTheHint)
{
    // A null set and an empty LoopSet must both count as no loops.
    for (const auto emptySet : { false, true })
    {
        setLoops ({});

        if (emptySet)
        {
            const juce::ScopedLock lock (processor->feedLock);
            processor->currentLoopSet = std::make_shared<glb::LoopSet>();
        }

        const auto image = render();
        const auto hint = utf8 ("Ingen mapp. Ladda en mapp med loopar, så mixar GLIMBO dem snyggt i takt.");
        // The hint uses textDim at height 10, not the 10.5 used for loop names.
        EXPECT_TRUE (sameIn (image, reference (line1, hint, Palette::textDim, 10.0f), line1));
        EXPECT_EQ (countPixels (image, line1, Palette::accent, 40), 0);
        EXPECT_EQ (countPixelsOtherThan (image, line2, Palette::ink), 0);
        EXPECT_EQ (countPixelsOtherThan (image, barRow, Palette::ink), 0);
    }
}

TEST_F (FeedStatusTest, LoadedButNotPlayingWaitsForPlay)
{
    setLoops ({ "kick", "hat", "dub" });

    for (const auto english : { false, true })
    {
        ScopedLanguage scoped (english);
        const auto image = render();

        EXPECT_TRUE (sameIn (image, reference (line1, english ? "waiting for play" : utf8 ("väntar på play"), Palette::text, 10.5f), line1));
        EXPECT_TRUE (sameIn (image, reference (line2, FeedStatus::secondLineText (3, 8.0f), Palette::textDim, 9.5f), line2));

        // The bar shows its track and no fill.
        EXPECT_TRUE (near (image.getPixelAt (20, barMiddle), Palette::body, 0));
        EXPECT_TRUE (near (image.getPixelAt (300, barMiddle), Palette::body, 0));
        EXPECT_EQ (countPixels (image, barRow, Palette::violet, 40), 0);
    }
}

TEST_F (FeedStatusTest, ChangeShowsBothNamesAndFillsTheBar)
{
    setLoops ({ "kick loop", "hat loop" });
    show (0, 1, 0.5f, 4.0f);
    const auto image = render();

    EXPECT_TRUE (sameIn (image, reference (line1, "kick loop" + utf8 ("  →  ") + "hat loop", Palette::text, 10.5f), line1));

    // Half of 314 pixels: the fill ends at x = 8 + 157.
    EXPECT_TRUE (near (image.getPixelAt (12, barMiddle), Palette::violet, 0));
    EXPECT_TRUE (near (image.getPixelAt (163, barMiddle), Palette::violet, 0));
    EXPECT_TRUE (near (image.getPixelAt (167, barMiddle), Palette::body, 0));
    EXPECT_TRUE (near (image.getPixelAt (318, barMiddle), Palette::body, 0));
}

TEST_F (FeedStatusTest, FillFollowsProgressOnlyDuringAChange)
{
    setLoops ({ "a", "b" });
    struct Case { int next; float progress; int violetPixelsInMiddleRow; };

    // 0.25 x 314 = 78.5, so 78 within ±1. A progress of 1.0 fills all 314. With next at -1 no
    // change is running, so a progress of 0.7 fills nothing.
    for (const auto c : { Case { 1, 0.0f, 0 }, Case { 1, 0.25f, 78 }, Case { 1, 1.0f, 314 }, Case { -1, 0.7f, 0 } })
    {
        show (0, c.next, c.progress, 4.0f);
        const auto image = render();
        // The counted row spans the full panel width, so any violet outside the bar's 314 pixels
        // would also be counted.
        EXPECT_NEAR (countPixels (image, { 0, barMiddle, panelWidth, 1 }, Palette::violet, 20), c.violetPixelsInMiddleRow, 1)
            << "progress " << c.progress << ", next " << c.next;
    }
}

TEST_F (FeedStatusTest, AnIndexOutsideTheSetShowsAnEmptyName)
{
    setLoops ({ "only" });
    show (5, -1, 0.0f, 2.0f);
    const auto image = render();
    EXPECT_EQ (countPixelsOtherThan (image, line1, Palette::ink), 0);
}

TEST_F (FeedStatusTest, LineOneIsTranslatedAsAWhole)
{
    // A loop named like a text of the table shows translated while English is active.
    setLoops ({ "BRUS" });
    show (0, -1, 0.0f, 2.0f);
    ScopedLanguage english (true);
    EXPECT_TRUE (sameIn (render(), reference (line1, "NOISE", Palette::text, 10.5f), line1));
}

TEST_F (FeedStatusTest, SmallPanelsClampTheirRows)
{
    setLoops ({ "a", "b" });
    show (0, 1, 0.5f, 4.0f);

    // Narrow, short and zero-size panels must paint without failing; jmax keeps each target image
    // at least 1 x 1.
    for (const auto size : { juce::Point<int> (10, 56), juce::Point<int> (330, 20), juce::Point<int> (0, 0) })
    {
        status->setSize (size.x, size.y);
        auto image = blankImage (juce::jmax (size.x, 1), juce::jmax (size.y, 1));
        juce::Graphics g (image);
        status->paintEntireComponent (g, false);
    }

    // 20 pixels high: the bar row (top 42) and line 2 (top 24) have no height left. Painted
    // without clipping to the component, so anything drawn below it would show.
    status->setSize (330, 20);
    auto image = blankImage (330, 56);
    juce::Graphics g (image);
    // paint is called directly instead of paintEntireComponent, so nothing clips drawing to the
    // 20-pixel height.
    status->paint (g);
    // Below y = 20 no violet fill and no body-coloured track may appear, because rows whose tops
    // lie below the panel get no height.
    EXPECT_EQ (countPixels (image, { 0, 20, 330, 36 }, Palette::violet, 40), 0);
    EXPECT_EQ (countPixels (image, { 0, 20, 330, 36 }, Palette::body, 4), 0);
}

//==============================================================================
struct SecondLineCase
{
    int loops;
    float bars;
    const char* swedish;
    const char* english;
};

TEST (FeedStatusText, SecondLineInBothLanguages)
{
    // NaN, infinity and negative bars all mean that automatic changes are off.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    // Bars are rounded to whole numbers: 2.5 shows 2, 3.5 shows 4, and 0.2 shows 0. The English
    // text says "sounds" even for one loop.
    const SecondLineCase cases[] =
    {
        { 4, 8.0f,  "4 ljud  ·  nästa byte om 8 takter",  "4 sounds  ·  next change in 8 bars" },
        { 12, 2.5f, "12 ljud  ·  nästa byte om 2 takter", "12 sounds  ·  next change in 2 bars" },
        { 1, 3.5f,  "1 ljud  ·  nästa byte om 4 takter",  "1 sounds  ·  next change in 4 bars" },
        { 3, 0.2f,  "3 ljud  ·  nästa byte om 0 takter",  "3 sounds  ·  next change in 0 bars" },
        // Automatic changes off: no count at all rather than a made-up one.
        { 4, -1.0f, "4 ljud", "4 sounds" },
        { 4, nan,   "4 ljud", "4 sounds" },
        { 4, infinity, "4 ljud", "4 sounds" },
    };

    for (const auto& c : cases)
    {
        {
            // Each language is set in its own scope, so it is restored before the next check.
            ScopedLanguage swedish (false);
            EXPECT_EQ (FeedStatus::secondLineText (c.loops, c.bars), utf8 (c.swedish));
        }
        {
            ScopedLanguage english (true);
            EXPECT_EQ (FeedStatus::secondLineText (c.loops, c.bars), utf8 (c.english));
        }
    }
}

TEST_F (FeedStatusTest, ClicksFallThrough)
{
    juce::Component parent;
    juce::TextButton beneath;
    parent.setSize (400, 100);
    parent.setVisible (true);
    beneath.setBounds (0, 0, 400, 100);
    status->setBounds (10, 10, panelWidth, panelHeight);
    parent.addAndMakeVisible (beneath);
    parent.addAndMakeVisible (*status);

    // Point (50, 30) lies inside the panel placed at (10, 10), yet the button beneath is found, so
    // the panel takes no mouse hits.
    EXPECT_EQ (parent.getComponentAt (50, 30), &beneath);
    // The panel is detached before parent goes out of scope, because the fixture owns it and it
    // outlives parent.
    parent.removeChildComponent (status.get());
}
} // namespace
