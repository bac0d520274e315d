/*
 * Checks that the editor's components ask to repaint only what changed, and that what they ask for
 * is enough to bring the screen up to date. A RecordingParent wraps the component under test so
 * its repaint requests are collected by a RepaintRecorder. Each test clears the recorder and makes
 * one change, by publishing a view and ticking the timer or by calling setSnapshot. It then either
 * compares the recorded areas with fixed regions, or patches an earlier image with repaintedOver
 * and compares that with a fresh whole render. The Visibility tests use a real desktop window to
 * check that the timers stop while it is hidden, and that the first tick after showing it again
 * asks for every region.
 */
#include "DesktopWindows.h"
#include "GuldTestSupport.h"
#include "RepaintSupport.h"
#include "editor/Dial.h"
#include "editor/GlimboContent.h"
#include "editor/Palette.h"
#include "editor/QevLnF.h"
#include "processor/GlimboProcessor.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>
#include <functional>
#include <ostream>

using namespace editorTest;

namespace
{
using Rect = juce::Rectangle<int>;

// These are in the content's coordinates, because RecordingParent puts the content at its host's
// origin. Each one must hold everything the content repaints for the change that names it in
// regionCases.
const Rect dialArea { 300, 68, 300, 300 };
const Rect makroArea { 12, 394, 280, 80 };
const Rect slingaStrip { 484, 354, 116, 140 };
const Rect feedStatusArea { 146, 506, 330, 56 };
const Rect freezeButtonArea { 310, 404, 100, 62 };

// The tests always follow a publish with a timerCallback, and the Visibility test shows the
// content's view changes only on that tick.
void publish (GlimboProcessor& processor, const glb::View& view)
{
    processor.engine.getView().publish (view);
}

/** A busy moment: hits around the ring, the MAKRO bars half full, audio going to BLOSK. */
glb::View busyView()
{
    glb::View view;
    view.beat = 10.2f;

    // Fills event slots 0 to 11, with first arguments from 6.5 to 10.13 (6.5 + 0.33 × 11), all
    // before the beat of 10.2. Every third slot gets a nonzero fourth argument, and slots from 12
    // up stay as default-constructed.
    for (int i = 0; i < 12; ++i)
        view.events[i] = hit (6.5f + 0.33f * (float) i, i % 5, 0.05f + 0.03f * (float) i, (i % 3) == 0 ? 0.04f : 0.0f);

    view.events[3].thrown = 1;
    view.events[5].ghost = 1;
    view.freezeLevel = 0.25f;

    for (auto& macro : view.macro)
        macro = 0.5f;

    view.ringActive = true;
    return view;
}

class ContentRepaints : public ::testing::Test
{
protected:
    ContentRepaints()
    {
        // This must come before RecordingParent is built, because the host copies the child's
        // local bounds only once, in its constructor.
        content.setBounds (0, 0, 900, 680);
        window = std::make_unique<RecordingParent> (content);
        // The first tick takes in the busy view, and clearing the recorder afterwards leaves only
        // what each test's own change requests.
        publish (processor, busyView());
        content.timerCallback();
        recorder().clear();
    }

    RepaintRecorder& recorder()   { return *window->recorder; }

    ScopedLanguage swedish { false };
    GlimboProcessor processor;
    GlimboContent content { processor };
    // Declared last, so it is destroyed first, and its destructor detaches the content from the
    // host before the content itself goes.
    std::unique_ptr<RecordingParent> window;
};

//==============================================================================
TEST_F (ContentRepaints, ATickWithAnUnchangedSnapshotRepaintsNothing)
{
    // Several ticks in a row show that the first tick after the constructor leaves no change
    // pending that would make a later tick repaint.
    for (int tick = 0; tick < 3; ++tick)
    {
        content.timerCallback();
        EXPECT_TRUE (recorder().nothing()) << "tick " << tick << ": " << recorder().areas.getBounds().toString();
    }

    // A new publication of the same values is no change either.
    publish (processor, busyView());
    content.timerCallback();
    EXPECT_TRUE (recorder().nothing()) << recorder().areas.getBounds().toString();
}

struct RegionCase
{
    const char* name;
    std::function<void (glb::View&, GlimboContent&, GlimboProcessor&)> change;
    std::vector<Rect> regions;     // each must be repainted, and nothing outside them
};

using testSupport::operator<<;

class ContentRegionRepaints : public ContentRepaints, public ::testing::WithParamInterface<RegionCase> {};

TEST_P (ContentRegionRepaints, AChangeRepaintsItsRegionOnly)
{
    const auto& c = GetParam();
    auto view = busyView();
    c.change (view, content, processor);
    publish (processor, view);

    content.timerCallback();
    processor.feedLoading = false;

    // The recorder must hold at least one area and no invalidateAll, since a whole-window repaint
    // would trivially cover every expected region.
    ASSERT_FALSE (recorder().areas.isEmpty());
    EXPECT_FALSE (recorder().everything);

    juce::RectangleList<int> allowed;

    // Checks both directions: each expected region is touched by some request, and each request
    // lies wholly inside the union of the expected regions. For macroLevel, a request of {12, 394,
    // 280, 80} passes, while one reaching down to y 480 fails.
    for (const auto& region : c.regions)
    {
        allowed.add (region);
        EXPECT_TRUE (recorder().areas.intersects (region)) << "not repainted: " << region.toString();
    }

    for (const auto& area : recorder().areas)
        EXPECT_TRUE (allowed.containsRectangle (area)) << "repainted outside: " << area.toString();
}

// newHit writes slot 30, which busyView leaves empty. freezeLevel is the only case that expects
// two separate regions.
const RegionCase regionCases[]
{
    { "macroLevel",  [] (glb::View& v, GlimboContent&, GlimboProcessor&) { v.macro[3] = 0.9f; },       { makroArea } },
    { "ringMark",    [] (glb::View& v, GlimboContent&, GlimboProcessor&) { v.ringActive = false; },     { slingaStrip } },
    { "statusLine",  [] (glb::View&, GlimboContent& c, GlimboProcessor&)
                     {
                         c.statusMessage = "Sparat till BLOSK";
                         c.statusTime = juce::Time::getMillisecondCounter();
                     },                                                                                   { slingaStrip } },
    { "playhead",    [] (glb::View& v, GlimboContent&, GlimboProcessor&) { v.beat += 0.05f; },          { dialArea } },
    { "newHit",      [] (glb::View& v, GlimboContent&, GlimboProcessor&) { v.events[30] = hit (10.1f, 1); }, { dialArea } },
    { "feedLoading", [] (glb::View&, GlimboContent&, GlimboProcessor& p) { p.feedLoading = true; },    { feedStatusArea } },
    { "freezeLevel", [] (glb::View& v, GlimboContent&, GlimboProcessor&) { v.freezeLevel = 0.8f; },     { dialArea, freezeButtonArea } },
};

// Test names come from each case's name together with its index.
INSTANTIATE_TEST_SUITE_P (Regions, ContentRegionRepaints, ::testing::ValuesIn (regionCases),
                          [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST_F (ContentRepaints, APlayheadStepRepaintsAStripOfTheRingNotTheWholeDial)
{
    glb::View view;
    view.beat = 5.0f;
    publish (processor, view);
    content.timerCallback();
    recorder().clear();

    // The step is 0.07 beats. The bounds of everything requested must fit inside dialArea and
    // cover less than 300 × 300 / 10 = 9000 px².
    view.beat = 5.07f;    // one tick at 126 BPM
    publish (processor, view);
    content.timerCallback();

    const auto bounds = recorder().areas.getBounds();
    ASSERT_FALSE (bounds.isEmpty());
    EXPECT_TRUE (dialArea.contains (bounds));
    EXPECT_LT (bounds.getWidth() * bounds.getHeight(), dialArea.getWidth() * dialArea.getHeight() / 10) << bounds.toString();
}

//==============================================================================
/** Painting only what the dial asked to repaint over the previous picture gives exactly the
    picture of a full paint, through a seeded run of snapshots like those of a playing loop. */
TEST (DialRepaints, RepaintedAreasCoverEveryChangedPixel)
{
    GlimboProcessor processor;
    QevLnF lookAndFeel;
    Dial dial (processor);
    dial.setLookAndFeel (&lookAndFeel);
    dial.setBounds (0, 0, 300, 300);
    RecordingParent window (dial);
    auto& recorder = *window.recorder;

    // A fixed seed makes every run draw the same 60 snapshots, so a failing step can be
    // reproduced.
    juce::Random random (20261213);
    glb::View view;
    view.beat = 3.0f;
    dial.setSnapshot (view);
    // The starting screen is a whole render at beat 3, and each step then patches it only where
    // the dial asks.
    auto screen = renderWhole (dial);
    int slot = 0, repaintsChecked = 0;

    for (int step = 0; step < 60; ++step)
    {
        // The beat moves on between 0.02 and 0.22 per step.
        view.beat += 0.02f + 0.2f * random.nextFloat();

        // Adds a hit in six steps out of ten on average, placed from 0.1 beat before to 0.2 after
        // the current beat. The slot index wraps modulo glb::hitLogSize, so the oldest hits are
        // overwritten.
        if (random.nextFloat() < 0.6f)
        {
            auto event = hit (view.beat + 0.3f * random.nextFloat() - 0.1f, random.nextInt (5),
                              0.3f * random.nextFloat(), random.nextFloat() < 0.4f ? 0.2f * random.nextFloat() - 0.1f : 0.0f);
            event.thrown = random.nextFloat() < 0.2f ? 1 : 0;
            event.ghost = random.nextFloat() < 0.2f ? 1 : 0;
            event.accent = random.nextFloat() < 0.1f ? 1 : 0;
            view.events[(slot++) % glb::hitLogSize] = event;
        }

        if (random.nextFloat() < 0.15f)
            view.freezeLevel = random.nextFloat();

        // Clearing before setSnapshot keeps only this snapshot's requests. Each area is then
        // patched onto the screen in the order it was requested.
        recorder.clear();
        dial.setSnapshot (view);
        ASSERT_FALSE (recorder.everything);

        for (const auto& area : recorder.areas)
            screen = repaintedOver (screen, dial, area);

        repaintsChecked += recorder.areas.isEmpty() ? 0 : 1;
        // Uses the default tolerance of 2, which allows the small differences at the edge of a
        // clip.
        ASSERT_EQ (differingPixels (screen, renderWhole (dial)), 0) << "step " << step;
    }

    // More than 50 of the 60 steps must ask for a repaint; otherwise the pixel check could pass
    // merely because nothing changed.
    EXPECT_GT (repaintsChecked, 50);
    dial.setLookAndFeel (nullptr);
}

TEST (DialRepaints, TheSameSnapshotAgainRepaintsNothing)
{
    GlimboProcessor processor;
    Dial dial (processor);
    dial.setBounds (0, 0, 300, 300);
    RecordingParent window (dial);

    auto view = busyView();
    dial.setSnapshot (view);
    window.recorder->clear();
    dial.setSnapshot (view);
    EXPECT_TRUE (window.recorder->nothing());

    // Fields the dial does not draw are no change.
    view.macro[0] = 0.1f;
    // inputLevel and ringActive join macro as fields the dial is expected not to draw.
    view.inputLevel = 0.7f;
    view.ringActive = false;
    dial.setSnapshot (view);
    EXPECT_TRUE (window.recorder->nothing());
}

TEST (DialRepaints, TheSlidersKeptPictureFollowsItsValue)
{
    // The slider's drawing is kept as an image between repaints; a new value must reach the
    // screen all the same, at scale 1 and scaled.
    GlimboProcessor processor;
    QevLnF lookAndFeel;
    Dial dial (processor);
    dial.setLookAndFeel (&lookAndFeel);
    dial.setBounds (0, 0, 300, 300);
    dial.slider.setValue (0.2, juce::dontSendNotification);
    // This first render at 0.2 creates the kept picture, so the loop below tests that the picture
    // is replaced when the value changes.
    renderWhole (dial);

    Dial fresh (processor);
    fresh.setLookAndFeel (&lookAndFeel);
    fresh.setBounds (0, 0, 300, 300);

    for (const auto value : { 0.9, 0.35 })
    {
        dial.slider.setValue (value, juce::dontSendNotification);
        fresh.slider.setValue (value, juce::dontSendNotification);
        // A tolerance of 0 means the kept picture must match a slider that never drew an older
        // value, pixel for pixel.
        EXPECT_EQ (differingPixels (renderWhole (dial), renderWhole (fresh), 0), 0) << value;

        auto scaled = blankImage (450, 450);
        auto freshScaled = blankImage (450, 450);
        {
            juce::Graphics g (scaled);
            // A scale of 1.5 turns the 300 px dial into the 450 px image.
            g.addTransform (juce::AffineTransform::scale (1.5f));
            dial.paintEntireComponent (g, false);
        }
        {
            juce::Graphics g (freshScaled);
            g.addTransform (juce::AffineTransform::scale (1.5f));
            fresh.paintEntireComponent (g, false);
        }
        EXPECT_EQ (differingPixels (scaled, freshScaled, 0), 0) << value;
    }

    fresh.setLookAndFeel (nullptr);
    dial.setLookAndFeel (nullptr);
}

/** An area of the dial's face, repainted alone over a screen that held something else. */
struct FaceArea
{
    const char* name;
    Rect area;
    bool insideTheTicks;   // nothing there but the disc's colour; elsewhere something more shows
};

class DialFaceRepaints : public ::testing::TestWithParam<FaceArea>
{
};

TEST_P (DialFaceRepaints, AnAreaGetsExactlyTheWholePaintsPixels)
{
    GlimboProcessor processor;
    QevLnF lookAndFeel;
    Dial dial (processor);
    dial.setLookAndFeel (&lookAndFeel);
    dial.setBounds (0, 0, 300, 300);

    glb::View view;
    view.beat = 1.0f;   // the playhead at three o'clock, away from every area below
    dial.setSnapshot (view);

    const auto area = GetParam().area;
    auto stale = blankImage (300, 300);
    // A red background means any pixel in the area that is not repainted stays red and fails the
    // exact comparison.
    stale.clear (stale.getBounds(), juce::Colours::red);
    const auto patched = repaintedOver (stale, dial, area);
    const auto whole = renderWhole (dial);

    int notDisc = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // An exact ARGB match with no tolerance, which is stricter than differingPixels.
            ASSERT_EQ (patched.getPixelAt (x, y).getARGB(), whole.getPixelAt (x, y).getARGB()) << x << ", " << y;
            // Counts pixels that differ from the disc colour by more than 4. For areas outside the
            // ticks there must be more than 4 such pixels, so the area really crosses something
            // drawn.
            notDisc += near (patched.getPixelAt (x, y), Palette::well, 4) ? 0 : 1;

            if (GetParam().insideTheTicks)
            {
                ASSERT_EQ (patched.getPixelAt (x, y).getARGB(), Palette::well.getARGB()) << x << ", " << y;
            }
        }

    if (! GetParam().insideTheTicks)
    {
        EXPECT_GT (notDisc, 4) << "the ticks, the rim, the hub or a text show there";
    }

    dial.setLookAndFeel (nullptr);
}

// The dial is centred at (150, 150) with the disc's rim at radius 144 and the ticks from 136.
const FaceArea faceAreas[] = {
    { "TopOfTheRing", { 140, 24, 20, 10 }, true },
    { "AcrossATileCorner", { 58, 58, 14, 14 }, true },
    { "LowerLeft", { 40, 180, 12, 30 }, true },
    { "JustInsideTheTicks", { 147, 17, 6, 3 }, true },
    { "OverTheTopTick", { 146, 8, 8, 14 }, false },
    { "OverTheRim", { 280, 140, 16, 20 }, false },
    { "OverThePercentText", { 140, 247, 20, 14 }, false },
    { "OverTheHubAndWheel", { 76, 140, 8, 20 }, false },
};

INSTANTIATE_TEST_SUITE_P (Areas, DialFaceRepaints, ::testing::ValuesIn (faceAreas),
                          [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

//==============================================================================
class TimelineRepaints : public guldTest::TimelineFixture
{
protected:
    TimelineRepaints()
    {
        // Built in the body, after the base fixture has constructed the timeline.
        window = std::make_unique<RecordingParent> (timeline);
    }

    /** One timer tick, with the screen brought up to date by painting only what it asked for. */
    void tickAndPatch (juce::Image& screen)
    {
        // Requests are cleared before the tick so that only this tick's areas patch the screen. A
        // whole repaint is flagged, because it would hide which areas were really needed.
        window->recorder->clear();
        timeline.timerCallback();
        EXPECT_FALSE (window->recorder->everything);

        for (const auto& area : window->recorder->areas)
            screen = repaintedOver (screen, timeline, area);
    }

    std::unique_ptr<RecordingParent> window;
};

TEST_F (TimelineRepaints, RepaintedAreasCoverEveryChangedPixelWhileRecordingAndScrolling)
{
    juce::Random random (66);
    auto screen = renderWhole (timeline);

    // 1 kHz and 59392 frames held: 600 frames a tick fills the strip in about a hundred ticks,
    // then the waveform scrolls.
    for (int step = 0; step < 130; ++step)
    {
        guldTest::record (history, 400 + (uint64_t) random.nextInt (400), random.nextFloat());

        // By step 70 about 71 × 600 ≈ 42600 frames have been written, so both selection bounds
        // stay well above zero.
        if (step == 70)
        {
            // Holding a selection: its band stays on its frames and scrolls left with them.
            timeline.userSelection = true;
            timeline.selectionStart = history.written.load() - 20000;
            timeline.selectionEnd = history.written.load() - 5000;
        }

        tickAndPatch (screen);
        ASSERT_EQ (differingPixels (screen, renderWhole (timeline)), 0) << "step " << step;
    }
}

TEST_F (TimelineRepaints, NothingNewRepaintsNothing)
{
    guldTest::record (history, 5000, 0.5f);
    // The first tick takes in the 5000 frames. The two ticks after it then see nothing new.
    timeline.timerCallback();
    window->recorder->clear();

    timeline.timerCallback();
    timeline.timerCallback();
    EXPECT_TRUE (window->recorder->nothing()) << window->recorder->areas.getBounds().toString();

    // A new block of the history repaints its columns and the selection's edges near them, not
    // the buttons or the title.
    guldTest::record (history, 1024, 0.9f);
    timeline.timerCallback();
    const auto bounds = window->recorder->areas.getBounds();
    EXPECT_FALSE (bounds.isEmpty());
    // timeline.strip must contain the bounds of every request, which keeps the buttons and title
    // out.
    EXPECT_TRUE (timeline.strip.contains (bounds)) << bounds.toString();
}

//==============================================================================
class Visibility : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test is skipped rather than failed where no desktop window can be created.
        if (! desktopWindowsWork)
            GTEST_SKIP() << "no display";

        window.setBounds (0, 0, 900, 680);
        content.setBounds (0, 0, 900, 680);
        window.addAndMakeVisible (content);
        // A style flag of 0 requests no title bar or other native decoration.
        window.addToDesktop (0);
        window.setVisible (true);
    }

    void TearDown() override
    {
        window.removeFromDesktop();
    }

    static void pump (int milliseconds)
    {
        // Runs the message loop for the given time so the timers can fire, as they would in a
        // running editor.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Both the content's timer and its timeline's timer must agree.
    bool timersRunning() const   { return content.isTimerRunning() && content.timeline.isTimerRunning(); }
    bool timersStopped() const   { return ! content.isTimerRunning() && ! content.timeline.isTimerRunning(); }

    ScopedLanguage swedish { false };
    GlimboProcessor processor;
    juce::Component window;
    GlimboContent content { processor };
};

TEST_F (Visibility, HidingStopsBothTimersAndShowingAgainDrawsTheCurrentState)
{
    ASSERT_TRUE (window.isShowing());
    EXPECT_TRUE (timersRunning());

    window.setVisible (false);
    EXPECT_TRUE (timersStopped());

    // Nothing is read while out of sight.
    auto view = busyView();
    view.macro[1] = 1.0f;
    publish (processor, view);
    // 120 ms of message dispatch would let a running timer tick, yet macro[1] keeps its starting
    // value of 0.
    pump (120);
    EXPECT_FLOAT_EQ (content.view.macro[1], 0.0f);

    window.setVisible (true);
    EXPECT_TRUE (timersRunning());

    // The next tick takes the snapshot and asks for every region it refreshes.
    auto* recorder = new RepaintRecorder();
    window.setCachedComponentImage (recorder);
    content.timerCallback();
    EXPECT_FLOAT_EQ (content.view.macro[1], 1.0f);
    EXPECT_TRUE (recorder->areas.intersects (makroArea));
    EXPECT_TRUE (recorder->areas.intersects (dialArea));
    EXPECT_TRUE (recorder->areas.intersects (slingaStrip));
    EXPECT_TRUE (recorder->areas.intersects (feedStatusArea));
    window.setCachedComponentImage (nullptr);

    // ... and what is painted shows it: the second MAKRO bar full.
    auto image = blankImage (900, 680);
    {
        juce::Graphics g (image);
        content.paint (g);
    }
    // The second MAKRO bar's expected colour is the accent at 85% alpha over the body. The point
    // (100, 426) lies inside makroArea, which spans x 12 to 292 and y 394 to 474.
    const auto fill = Palette::body.overlaidWith (Palette::accent.withAlpha (0.85f));
    EXPECT_TRUE (near (image.getPixelAt (78 + 22, 426), fill, 6));
}

TEST (ContentOpacity, TheContentIsOpaqueAndItsPaintCoversEveryPixel)
{
    // Marked opaque, the content lets the window skip painting what lies behind it; that is
    // only right while its own paint leaves no pixel uncovered.
    ScopedLanguage swedish { false };
    GlimboProcessor processor;
    GlimboContent content { processor };
    content.setBounds (0, 0, 900, 680);
    EXPECT_TRUE (content.isOpaque());

    auto image = blankImage (900, 680);
    {
        juce::Graphics g (image);
        content.paint (g);
    }

    // Samples every third pixel in each direction, 300 × 227 = 68 100 pixels in all, each of which
    // must be fully opaque.
    for (int y = 0; y < 680; y += 3)
        for (int x = 0; x < 900; x += 3)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;
}

TEST_F (Visibility, AContentOfNoSizeStopsPolling)
{
    // A size of zero stops the content's timer, and giving it a real size again restarts it.
    content.setSize (0, 0);
    EXPECT_FALSE (content.isTimerRunning());
    content.setSize (900, 680);
    EXPECT_TRUE (content.isTimerRunning());

}
} // namespace
