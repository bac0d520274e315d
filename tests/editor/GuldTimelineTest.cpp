/*
 * Tests GuldTimeline over the fixture's one-minute, 1 kHz history: the layout of its buttons and
 * strip, how the selection either follows the latest 32 bars or holds a press and drag, what is
 * painted into the strip, the info line with its timed status message, and bookmark recall. Most
 * tests store history.written and tempo directly and then call timerCallback, so the timeline
 * reads the new state before its selection or image is checked. Pixel positions come from the
 * strip spanning x 10 to 866 for frames 0 to capacity, so capacity / 2 lands at 10 + 428. Button
 * clicks go through the message loop.
 */
#include "GuldTestSupport.h"
#include "editor/GuldExport.h"

using namespace editorTest;
using namespace guldTest;

namespace
{
using Rect = juce::Rectangle<int>;

class GuldTimelineTest : public TimelineFixture
{
protected:
    // The strip's plain background; pixel checks compare against it wherever nothing should be
    // drawn.
    juce::Colour stripColour() const   { return Palette::well.darker (0.3f); }
    // The waveform's centre row; with the strip at y 36 and height 56 this is 64.
    int centreY() const                { return timeline.strip.getY() + timeline.strip.getHeight() / 2; }

    /** Holds an empty selection, so neither band nor length text covers the waveform. */
    void holdNothing()
    {
        // A held selection is not moved by timerCallback, and start equal to end makes
        // selectionLengthText empty, so nothing is drawn over the wave.
        timeline.userSelection = true;
        timeline.selectionStart = timeline.selectionEnd = 0;
    }
};
} // namespace

//==============================================================================
TEST_F (GuldTimelineTest, LaysOutButtonsAndStripWithAndWithoutMidi)
{
    // buttonX lists the expected left edge of each visible button in row order.
    struct Case { bool midi; std::vector<int> buttonX; };

    // Buttons sit 90 px apart and are 86 wide, leaving 4 px gaps; the MIDI button adds a fourth
    // and shifts the row, while the strip keeps the same bounds in both cases.
    for (const auto& c : { Case { false, { 588, 678, 768 } }, Case { true, { 508, 598, 688, 778 } } })
    {
        timeline.showMidi = c.midi;
        // Lays out again so the changed showMidi flag takes effect.
        timeline.resized();

        // With MIDI hidden only the first three entries are checked, since buttonX then has three
        // values.
        const juce::Button* row[] = { &timeline.bookmarkButton, &timeline.recallButton, &timeline.wavButton, &timeline.midiButton };

        for (size_t i = 0; i < c.buttonX.size(); ++i)
            EXPECT_EQ (row[i]->getBounds(), Rect (c.buttonX[i], 8, 86, 22)) << "midi " << c.midi << " button " << i;

        EXPECT_EQ (timeline.midiButton.isVisible(), c.midi);
        EXPECT_EQ (timeline.strip, Rect (10, 36, 856, 56));
    }

    // Sizes clamp at zero instead of going negative when the bounds are smaller than the margins.
    timeline.setBounds (0, 0, 15, 10);   // too small for anything: nothing goes negative
    EXPECT_EQ (timeline.strip, Rect (10, 14, 0, 0));
    EXPECT_EQ (timeline.bookmarkButton.getWidth(), 0);
}

TEST_F (GuldTimelineTest, ButtonsCarryTheirTextsColoursAndTooltipsInEitherLanguage)
{
    // Swedish is the default language, so the texts here are Swedish.
    EXPECT_EQ (timeline.bookmarkButton.getButtonText(), "GULD");
    EXPECT_EQ (timeline.recallButton.getButtonText(), juce::String::fromUTF8 ("ÅTERKALLA"));
    EXPECT_EQ (timeline.bookmarkButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0x406fd3e8));
    EXPECT_EQ (timeline.wavButton.findColour (juce::TextButton::buttonColourId), Palette::well.brighter (0.08f));

    // Only a timeline built inside this scope takes the English texts.
    ScopedLanguage english (true);
    opl::GuldTimeline translated (&history, contentColours());
    EXPECT_EQ (translated.recallButton.getButtonText(), "RECALL");
    EXPECT_EQ (translated.wavButton.getButtonText(), "DRAG OUT WAV");
    EXPECT_EQ (translated.midiButton.getButtonText(), "DRA UT MIDI");   // left to the editor's tree pass
    EXPECT_EQ (translated.wavButton.getTooltip(), "Drag the selection into your DAW as wav. Click = save in Music/Trolvik.");
}

TEST_F (GuldTimelineTest, FollowsTheLatest32BarsCutAtTheOldestFrameHeld)
{
    // At 1 kHz 32 bars last 7680 / BPM * 1000 frames; slower than 40 BPM counts as 40.
    struct Case { int minutes; uint64_t written; double tempo; uint64_t start, end; };

    // 32 bars at 1 kHz last 7680 / BPM seconds, which means four beats per bar. At 300 BPM that is
    // 25600 frames, so the start is 100000 - 25600 = 74400. At 120 BPM, 64000 frames are wanted,
    // but the start is cut at 100000 - 59392 = 40608.
    const Case cases[] =
    {
        { 1, 0, 120.0, 0, 0 },                        // nothing written: no selection
        { 1, 10000, 120.0, 0, 10000 },                // shorter than 32 bars: all of it
        { 1, 100000, 300.0, 74400, 100000 },          // 25600 frames back
        { 1, 100000, 120.0, 40608, 100000 },          // 64000 wanted, only 59392 held
        { 5, 500000, 40.0, 308000, 500000 },          // 192000 frames back
        { 5, 500000, 20.0, 308000, 500000 },          // counts as 40
        { 5, 500000, 0.0, 308000, 500000 },
    };

    for (const auto& c : cases)
    {
        // Each case sizes the history afresh, so the held capacity follows c.minutes.
        history.allocate (rate, c.minutes);
        history.written.store (c.written);
        history.tempo.store (c.tempo);
        // A stale value that timerCallback failed to overwrite would show up as 12345.
        timeline.selectionStart = timeline.selectionEnd = 12345;

        timeline.timerCallback();

        EXPECT_EQ (timeline.selectionStart, c.start) << c.minutes << " min, " << c.written << " written, " << c.tempo << " BPM";
        EXPECT_EQ (timeline.selectionEnd, c.end) << c.minutes << " min, " << c.written << " written, " << c.tempo << " BPM";
    }
}

TEST_F (GuldTimelineTest, AtTheDesignRateTheFollowedSelectionIs64SecondsAnd32Bars)
{
    // 32 bars at 120 BPM last 64 s, which is 64 * 48000 = 3072000 frames. Two minutes hold more
    // than that, so the span is not cut.
    history.allocate (48000.0, 2);
    history.written.store (4000000);
    history.tempo.store (120.0);
    timeline.followLatest();

    EXPECT_EQ (timeline.selectionEnd - timeline.selectionStart, 3072000u);
    EXPECT_EQ (timeline.selectionLengthText(), juce::String::fromUTF8 ("64.0 s  ·  32.0 takter"));

    // The length text is expected to stay Swedish ("takter") in English too.
    ScopedLanguage english (true);
    EXPECT_EQ (timeline.selectionLengthText(), juce::String::fromUTF8 ("64.0 s  ·  32.0 takter"));
}

TEST_F (GuldTimelineTest, PressAndDragSelectClampedToWhatIsHeldAndDoubleClickFollowsAgain)
{
    // The oldest frame held is 100000 - 59392 = 40608.
    history.written.store (100000);                    // full: frames 40608 .. 99999 held
    const auto oldest = (uint64_t) 100000 - capacity;
    timeline.timerCallback();
    const auto followedStart = timeline.selectionStart;

    // Half-way along the strip lies the middle of what is held.
    const juce::Point<float> middle (10.0f + 428.0f, 60.0f);
    // A press inside the strip sets both ends to the frame under the pointer, here 40608 + 29696 =
    // 70304, and stops following.
    timeline.mouseDown (mouseAt (timeline, middle, middle));
    EXPECT_TRUE (timeline.userSelection);
    EXPECT_EQ (timeline.selectionStart, oldest + capacity / 2);
    EXPECT_EQ (timeline.selectionEnd, timeline.selectionStart);

    // After the press, the pointer's y no longer matters; x past the right end clamps the end to
    // the newest frame written.
    timeline.mouseDrag (mouseAt (timeline, { 2000.0f, 10.0f }, middle));   // past the right end, above the strip
    EXPECT_EQ (timeline.selectionStart, oldest + capacity / 2);
    EXPECT_EQ (timeline.selectionEnd, 100000u);

    // Dragging left of the press swaps the ends so that start stays at or below end, and the start
    // clamps at the oldest frame held.
    timeline.mouseDrag (mouseAt (timeline, { -300.0f, 60.0f }, middle));   // past the left end
    EXPECT_EQ (timeline.selectionStart, oldest);
    EXPECT_EQ (timeline.selectionEnd, oldest + capacity / 2);

    // A held selection keeps its frames while recording goes on.
    history.written.store (101000);
    timeline.timerCallback();
    EXPECT_EQ (timeline.selectionStart, oldest);

    // A double click goes back to following: 101000 - 59392 = 41608, which is the earlier followed
    // start plus the 1000 new frames.
    timeline.mouseDoubleClick (mouseAt (timeline, { 300.0f, 20.0f }, { 300.0f, 20.0f }, 2));
    EXPECT_FALSE (timeline.userSelection);
    EXPECT_EQ (timeline.selectionEnd, 101000u);
    EXPECT_EQ (timeline.selectionStart, followedStart + 1000);
}

TEST_F (GuldTimelineTest, APressOutsideTheStripChangesNothing)
{
    // 30000 frames are fewer than 32 bars at 120 BPM (64000), so following selects 0 .. 30000.
    history.written.store (30000);
    timeline.timerCallback();

    // Above the strip, left of it, and its bottom and right edges (exclusive).
    for (const auto point : { juce::Point<float> (400.0f, 35.0f), juce::Point<float> (9.0f, 60.0f),
                              juce::Point<float> (400.0f, 92.0f), juce::Point<float> (866.0f, 60.0f) })
    {
        // Each point lies one pixel outside the strip, which covers x 10..865 and y 36..91; the
        // drag that follows must not start a selection either.
        timeline.mouseDown (mouseAt (timeline, point, point));
        timeline.mouseDrag (mouseAt (timeline, { 100.0f, 60.0f }, point));
        EXPECT_FALSE (timeline.userSelection) << point.toString();
        EXPECT_EQ (timeline.selectionStart, 0u);
        EXPECT_EQ (timeline.selectionEnd, 30000u);
    }

    // A press inside without a drag holds an empty selection and stops following.
    timeline.mouseDown (mouseAt (timeline, { 20.0f, 40.0f }, { 20.0f, 40.0f }));
    // Recording goes on after the press, but the empty held selection stays where it is.
    history.written.store (31000);
    timeline.timerCallback();
    EXPECT_TRUE (timeline.userSelection);
    EXPECT_EQ (timeline.selectionStart, timeline.selectionEnd);
    EXPECT_TRUE (timeline.selectionLengthText().isEmpty());
}

TEST_F (GuldTimelineTest, ANewSizingOfTheHistoryReturnsToFollowing)
{
    struct Case { const char* what; std::function<void (GuldHistory&)> resize; };

    const Case cases[] =
    {
        { "longer history", [] (GuldHistory& h) { h.allocate (rate, 2); h.written.store (5000); } },
        { "another rate",   [] (GuldHistory& h) { h.allocate (rate * 2, 1); h.written.store (5000); } },
        { "count went back", [] (GuldHistory& h) { h.written.store (5000); } },
    };

    for (const auto& c : cases)
    {
        // Each case starts from a followed 1-minute history at 50000 frames, then makes a held
        // selection by pressing at x 600 and dragging to x 800.
        history.allocate (rate, 1);
        history.written.store (50000);
        timeline.timerCallback();

        timeline.mouseDown (mouseAt (timeline, { 600.0f, 60.0f }, { 600.0f, 60.0f }));
        timeline.mouseDrag (mouseAt (timeline, { 800.0f, 60.0f }, { 600.0f, 60.0f }));
        ASSERT_TRUE (timeline.userSelection);

        // A change of capacity, a change of rate, or a written count that went backwards all count
        // as a new sizing.
        c.resize (history);
        timeline.timerCallback();

        EXPECT_FALSE (timeline.userSelection) << c.what;
        // After the reset, following selects all 5000 frames, since that is shorter than 32 bars.
        EXPECT_EQ (timeline.selectionEnd, 5000u) << c.what;
        EXPECT_EQ (timeline.selectionStart, 0u) << c.what;
    }

    // Recording on with the same sizing keeps the selection.
    history.allocate (rate, 1);   // same size and rate: the recording stays
    // A press makes a held selection; ten more frames with unchanged sizing must not reset it.
    timeline.mouseDown (mouseAt (timeline, { 20.0f, 60.0f }, { 20.0f, 60.0f }));
    history.written.store (history.written.load() + 10);
    timeline.timerCallback();
    EXPECT_TRUE (timeline.userSelection);
}

//==============================================================================
TEST_F (GuldTimelineTest, DrawsTheWaveWhereTheOutputWasLoudAndNotOverSilence)
{
    // Blocks of 1024 frames match the peak blocks (59392 / 1024 = 58). Loud frames span x 10 +
    // 30720 / 59392 * 856 = 452.7 to 10 + 51200 / 59392 * 856 = 747.9.
    record (history, 30 * 1024, 0.0f);    // frames 0 .. 30719: silence while playing
    record (history, 20 * 1024, 0.9f);    // frames 30720 .. 51199: loud
    holdNothing();

    const auto image = render (timeline);
    // The wave colour is the third colour in contentColours, blended over the strip.
    const auto wave = stripColour().overlaidWith (Palette::accent.withAlpha ((juce::uint8) 0xcc));
    const auto y = centreY();

    // The strip spans the whole capacity from frame 0: loud frames lie at x 452.7 .. 747.9.
    EXPECT_EQ (countPixels (image, { 460, y - 20, 280, 40 }, wave, 4), 280 * 40);
    EXPECT_EQ (countPixels (image, { 20, y - 20, 420, 40 }, stripColour(), 2), 420 * 40) << "silence draws no wave";
    EXPECT_EQ (countPixels (image, { 755, y - 20, 100, 40 }, stripColour(), 2), 100 * 40) << "nothing recorded there yet";

    // 0.9 peaks reach 0.45 * 56 * 229/255 = 22.6 px either side of the centre, not the strip's edges.
    EXPECT_TRUE (near (image.getPixelAt (600, y - 22), wave, 4));
    EXPECT_TRUE (near (image.getPixelAt (600, y + 21), wave, 4));
    EXPECT_TRUE (near (image.getPixelAt (600, timeline.strip.getY() + 1), stripColour(), 2));

    // The now line stands at the strip's right edge although the history is not full.
    const auto nowLine = stripColour().overlaidWith (Palette::text.withAlpha ((juce::uint8) 0x99));
    EXPECT_EQ (countPixels (image, { 865, 40, 1, 48 }, nowLine, 3), 48);
}

TEST_F (GuldTimelineTest, DrawsTheSelectionBandWithItsEdges)
{
    // Storing written without calling write leaves every level at zero.
    history.written.store (capacity);    // silence everywhere, so only the band shows
    timeline.userSelection = true;
    // capacity / 4 maps to x 10 + 214 and capacity / 2 to x 10 + 428.
    timeline.selectionStart = capacity / 4;
    timeline.selectionEnd = capacity / 2;

    const auto image = render (timeline);
    const auto band = stripColour().overlaidWith (Palette::ember.withAlpha (0.22f));

    EXPECT_TRUE (near (image.getPixelAt (224, 45), Palette::ember, 4)) << "left edge at 10 + 214";
    EXPECT_TRUE (near (image.getPixelAt (438, 45), Palette::ember, 4)) << "right edge at 10 + 428";
    EXPECT_EQ (countPixels (image, { 300, 70, 130, 20 }, band, 3), 130 * 20);
    EXPECT_EQ (countPixels (image, { 450, 70, 400, 20 }, stripColour(), 2), 400 * 20);
    EXPECT_GT (countPixels (image, { 16, 39, 200, 14 }, Palette::textDim, 60), 10) << "length text at the strip's top left";
    // 29696 - 14848 = 14848 frames, which is 14.848 s and shows as 14.8. At 120 BPM a bar lasts 2
    // s, giving 7.4 bars.
    EXPECT_EQ (timeline.selectionLengthText(), juce::String::fromUTF8 ("14.8 s  ·  7.4 takter"));
}

TEST_F (GuldTimelineTest, AnEmptyHistoryDrawsOnlyItsFrame)
{
    // This history is never allocated, so it holds no frames and zero minutes.
    GuldHistory empty;
    opl::GuldTimeline bare (&empty, contentColours());
    bare.setBounds (0, 0, 876, 100);
    bare.timerCallback();

    const auto image = render (bare);
    // Leaves 4 px at each side of the strip unchecked and expects plain background everywhere
    // else.
    EXPECT_EQ (countPixels (image, bare.strip.reduced (4, 0), stripColour(), 1), (bare.strip.getWidth() - 8) * bare.strip.getHeight());
    // x 5 lies in the margin left of the strip, which shows the well colour.
    EXPECT_TRUE (near (image.getPixelAt (5, 50), Palette::well, 1));
    EXPECT_GT (countPixels (image, { 12, 8, 48, 22 }, Palette::accent, 40), 10) << "title";
    EXPECT_EQ (bare.infoLineText (juce::Time::getMillisecondCounter()),
               juce::String::fromUTF8 ("alltid på · senaste 0 min · markera och dra ut"));
}

//==============================================================================
TEST_F (GuldTimelineTest, InfoLineNamesTheMinutesHeldInEitherLanguage)
{
    // The minute count in the info line comes from the history's allocation, so re-allocating
    // changes it.
    const auto now = juce::Time::getMillisecondCounter();
    EXPECT_EQ (timeline.infoLineText (now), juce::String::fromUTF8 ("alltid på · senaste 1 min · markera och dra ut"));

    history.allocate (48000.0, 5);
    EXPECT_EQ (timeline.infoLineText (now), juce::String::fromUTF8 ("alltid på · senaste 5 min · markera och dra ut"));

    ScopedLanguage english (true);
    EXPECT_EQ (timeline.infoLineText (now), juce::String::fromUTF8 ("always on · last 5 min · select and drag out"));

    const auto image = render (timeline);
    EXPECT_GT (countPixels (image, { 60, 8, 500, 22 }, Palette::textDim, 40), 20) << "the info line is drawn";
}

TEST_F (GuldTimelineTest, StatusMessageShowsFor4000Milliseconds)
{
    const auto info = juce::String::fromUTF8 ("alltid på · senaste 1 min · markera och dra ut");

    // Also across the wrap of the millisecond counter.
    for (const uint32_t setAt : { 1000u, 0xfffff000u })
    {
        // The message shows while fewer than 4000 ms have passed since statusTime, and the info
        // line returns at exactly 4000.
        timeline.statusMessage = "Sparad: GLIMBO GULD.wav";
        timeline.statusTime = setAt;

        EXPECT_EQ (timeline.infoLineText (setAt), timeline.statusMessage);
        EXPECT_EQ (timeline.infoLineText (setAt + 3999u), timeline.statusMessage);
        EXPECT_EQ (timeline.infoLineText (setAt + 4000u), info);
    }

    // With no message, the info line shows even at the moment statusTime was set.
    timeline.statusMessage.clear();
    timeline.statusTime = 1000u;
    EXPECT_EQ (timeline.infoLineText (1000u), info);
}

//==============================================================================
TEST_F (GuldTimelineTest, RecallChoosesTheNewestBookmarkInTheSelectionElseTheNewestOfAll)
{
    // Bookmarks 1 and 2 share frame 250, and bookmark 3 is invalid. The expected choices show that
    // a tie keeps the lower index and that a bookmark on the selection's end frame counts as
    // inside it.
    const opl::GuldBookmark marks[] = { { 100, true }, { 250, true }, { 250, true }, { 400, false } };
    std::vector<int> recalled;

    // Without getBookmark and onRecall set, recall does nothing and leaves no status message.
    timeline.recallBookmark();   // no callbacks: nothing, no message
    EXPECT_TRUE (timeline.statusMessage.isEmpty());

    timeline.getBookmark = [&] (int i) { return marks[i]; };
    timeline.onRecall = [&] (int i) { recalled.push_back (i); };
    timeline.bookmarkCount = 4;

    struct Case { uint64_t start, end; int chosen; };

    // 500..600 holds no bookmark, so the newest valid one overall (frame 250, index 1) is chosen;
    // the invalid one at 400 is passed over.
    for (const auto& c : { Case { 0, 300, 1 }, Case { 500, 600, 1 }, Case { 0, 100, 0 }, Case { 100, 249, 0 } })
    {
        recalled.clear();
        timeline.selectionStart = c.start;
        timeline.selectionEnd = c.end;
        timeline.recallButton.triggerClick();
        // triggerClick delivers the click through the message loop, so the loop runs briefly
        // before the recall is checked.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        ASSERT_EQ (recalled.size(), 1u) << c.start;
        EXPECT_EQ (recalled[0], c.chosen) << c.start << ".." << c.end;
    }

    EXPECT_EQ (timeline.statusMessage, juce::String::fromUTF8 ("Återkallat bokmärke"));

    // Default-constructed bookmarks are all invalid, so nothing is recalled.
    timeline.getBookmark = [] (int) { return opl::GuldBookmark {}; };   // none valid
    recalled.clear();
    timeline.recallBookmark();
    EXPECT_TRUE (recalled.empty());
}

TEST_F (GuldTimelineTest, BookmarksAreDrawnFromTheHostsCallbacks)
{
    history.written.store (capacity);
    holdNothing();
    int bookmarksSet = 0;
    timeline.onBookmark = [&] { ++bookmarksSet; };
    // The bookmark button only calls onBookmark; nothing is drawn until getBookmark and
    // bookmarkCount report a bookmark.
    timeline.bookmarkButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (bookmarksSet, 1);

    EXPECT_EQ (countPixels (render (timeline), timeline.strip, Palette::ice, 10), 0);

    // A bookmark at capacity / 2 is drawn at x 438, with its line down the strip and a triangle at
    // the top.
    timeline.getBookmark = [] (int) { return opl::GuldBookmark { capacity / 2, true }; };
    timeline.bookmarkCount = 1;
    const auto image = render (timeline);
    EXPECT_TRUE (near (image.getPixelAt (438, 80), Palette::ice, 3)) << "line at 10 + 428";
    EXPECT_TRUE (near (image.getPixelAt (438, 37), Palette::ice, 3)) << "triangle at the top";
}

TEST (GuldTrackName, CountsFromOneAndStaysSwedish)
{
    // Indices count from zero, while names count from one.
    EXPECT_EQ (opl::defaultTrackName (0), juce::String::fromUTF8 ("Spår 1"));
    EXPECT_EQ (opl::defaultTrackName (15), juce::String::fromUTF8 ("Spår 16"));

    ScopedLanguage english (true);
    EXPECT_EQ (opl::defaultTrackName (1), juce::String::fromUTF8 ("Spår 2"));
}
