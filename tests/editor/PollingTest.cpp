#include "EditorTestSupport.h"
#include "editor/GlimboContent.h"
#include "editor/Palette.h"
#include "engine/SeqLockSnapshot.h"
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>
#include <thread>

using namespace editorTest;

namespace glb
{
/** Holds a publication half-done, as the audio thread does for the length of one store. */
struct SeqLockSnapshotAccess
{
    template <typename Record>
    static std::atomic<int>& sequence (SeqLockSnapshot<Record>& s)     { return s.sequence; }

    template <typename Record>
    static Record& record (SeqLockSnapshot<Record>& s)                 { return s.record; }
};
} // namespace glb

namespace
{
/** Publishes a view into the engine as the audio thread does, leaving the counter even. */
void publish (GlimboProcessor& processor, const glb::View& view)
{
    processor.engine.getView().publish (view);
}

/** A view in which every field carries the same stamp, so a copy mixed from two
    publications shows at once. */
glb::View stamped (int stamp)
{
    glb::View view;
    const auto value = (float) stamp;

    for (auto& event : view.events)
    {
        event.beat = value;
        event.length = value;
        event.amount = value;
        event.kind = (std::uint8_t) stamp;
    }

    view.eventIndex = stamp;
    view.beat = value;
    view.inputLevel = value;
    view.outputLevel = value;
    view.freezeLevel = value;
    view.freezeState = stamp;

    for (auto& macro : view.macro)
        macro = value;

    view.playing = (stamp & 1) != 0;
    view.ringActive = (stamp & 1) != 0;
    return view;
}

bool consistent (const glb::View& view)
{
    const auto stamp = view.eventIndex;
    const auto value = (float) stamp;

    for (const auto& event : view.events)
        if (event.beat != value || event.length != value || event.amount != value || event.kind != (std::uint8_t) stamp)
            return false;

    for (const auto macro : view.macro)
        if (macro != value)
            return false;

    return view.beat == value && view.inputLevel == value && view.outputLevel == value && view.freezeLevel == value
        && view.freezeState == stamp && view.playing == ((stamp & 1) != 0) && view.ringActive == ((stamp & 1) != 0);
}

/** A counter that an endless run of publications keeps moving: every load sees a new even
    value. */
struct MovingCounter
{
    int load (std::memory_order) const noexcept
    {
        ++loads;
        return 2 * loads;
    }

    mutable int loads = 0;
};

struct StuckOddCounter
{
    int load (std::memory_order) const noexcept
    {
        ++loads;
        return 7;
    }

    mutable int loads = 0;
};

class Polling : public ::testing::Test
{
protected:
    std::unique_ptr<GlimboContent> build()
    {
        auto content = std::make_unique<GlimboContent> (processor);
        content->setBounds (0, 0, 900, 680);
        return content;
    }

    static juce::Image paintUnderChildren (GlimboContent& content)
    {
        auto image = blankImage (900, 680);
        juce::Graphics g (image);
        content.paint (g);
        return image;
    }

    ScopedLanguage swedish { false };
    GlimboProcessor processor;
};
} // namespace

TEST (SeqLockSnapshot, AWriterThreadNeverYieldsAMixedCopy)
{
    glb::SeqLockSnapshot<glb::View> shared;
    shared.publish (stamped (0));
    std::atomic<bool> stop { false };

    std::thread writer ([&]
    {
        for (int stamp = 1; ! stop.load (std::memory_order_relaxed); ++stamp)
        {
            // Stamps stay exact as floats; they wrap only after far more publications than the
            // test's three seconds allow, so a reader held off the processor never sees a wrap.
            shared.publish (stamped (stamp & 0xffffff));

            // A pause of varying length between publications, as between audio blocks, so
            // that reads fall both inside and between them.
            for (volatile unsigned spin = 0; spin < ((unsigned) stamp * 7919u) % 400u; ++spin) {}
        }
    });

    int received = 0, mixed = 0, lastStamp = -1, backwards = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;

    while (received < 20000 && juce::Time::getMillisecondCounter() < deadline)
        shared.tryRead ([&] (const glb::View& copy)
        {
            ++received;
            mixed += consistent (copy) ? 0 : 1;
            backwards += (copy.eventIndex < lastStamp && lastStamp - copy.eventIndex < 0x800000) ? 1 : 0;
            lastStamp = copy.eventIndex;
        });

    stop = true;
    writer.join();

    EXPECT_EQ (mixed, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_GT (received, 0);
}

TEST (SeqLockSnapshot, GivesUpAfterFourAttemptsWithoutCopying)
{
    const auto record = stamped (3);

    {
        MovingCounter counter;
        int calls = 0;
        EXPECT_FALSE (glb::readSnapshot (counter, record, [&] (const glb::View&) { ++calls; }));
        EXPECT_EQ (calls, 0);
        EXPECT_EQ (counter.loads, 8);    // four attempts, two loads each
    }

    {
        StuckOddCounter counter;
        int calls = 0;
        EXPECT_FALSE (glb::readSnapshot (counter, record, [&] (const glb::View&) { ++calls; }));
        EXPECT_EQ (calls, 0);
        EXPECT_EQ (counter.loads, 4);    // an odd counter is not even copied
    }

    std::atomic<int> still { 10 };
    glb::View copy;
    EXPECT_TRUE (glb::readSnapshot (still, record, [&] (const glb::View& v) { copy = v; }));
    EXPECT_TRUE (consistent (copy));
    EXPECT_EQ (copy.eventIndex, 3);
}

TEST (SeqLockSnapshot, ACopyIntoARecordIsTakenOnlyFromAWholePublication)
{
    glb::SeqLockSnapshot<glb::View> shared;
    shared.publish (stamped (5));

    auto copy = stamped (1);
    glb::SeqLockSnapshotAccess::sequence (shared).fetch_add (1);    // a publication under way
    EXPECT_FALSE (shared.tryRead (copy));
    EXPECT_EQ (copy.eventIndex, 1);

    glb::SeqLockSnapshotAccess::sequence (shared).fetch_add (1);
    EXPECT_TRUE (shared.tryRead (copy));
    EXPECT_TRUE (consistent (copy));
    EXPECT_EQ (copy.eventIndex, 5);
    EXPECT_EQ (shared.publications(), 4);
}

TEST_F (Polling, AStableSnapshotReachesTheContentAndTheDial)
{
    auto content = build();
    auto view = stamped (0);
    view.beat = 9.25f;
    view.events[4].beat = 8.0f;
    view.events[4].kind = 2;
    view.macro[2] = 0.75f;
    view.ringActive = true;
    publish (processor, view);

    content->timerCallback();

    EXPECT_EQ (std::memcmp (&content->view, &view, sizeof (glb::View)), 0);
    EXPECT_EQ (std::memcmp (&content->dial.snapshot, &view, sizeof (glb::View)), 0);
}

TEST_F (Polling, AnOddCounterLeavesTheViewButThePresetListStillFollows)
{
    auto content = build();
    auto first = glb::View();
    first.macro[0] = 0.5f;
    first.freezeLevel = 0.0f;
    publish (processor, first);
    content->timerCallback();
    ASSERT_FLOAT_EQ (content->view.macro[0], 0.5f);
    const auto glow = content->freezeButton.findColour (juce::TextButton::buttonColourId);

    // The engine is in the middle of a publication for the whole tick.
    auto& sequence = glb::SeqLockSnapshotAccess::sequence (processor.engine.getView());
    auto& shared = glb::SeqLockSnapshotAccess::record (processor.engine.getView());
    sequence.fetch_add (1);
    shared.macro[0] = 0.9f;
    shared.freezeLevel = 1.0f;
    processor.currentPreset = 3;
    processor.undoHistory.emplace_back ("GLIMBO");

    content->timerCallback();

    EXPECT_FLOAT_EQ (content->view.macro[0], 0.5f);
    EXPECT_FLOAT_EQ (content->dial.snapshot.macro[0], 0.5f);
    EXPECT_EQ (content->freezeButton.findColour (juce::TextButton::buttonColourId), glow);
    EXPECT_FALSE (content->undoButton.isEnabled());    // refreshed only with a copy
    EXPECT_EQ (content->presetBox.getSelectedId(), 4);

    // Once the publication is complete the next tick takes it.
    sequence.fetch_add (1);
    content->timerCallback();
    EXPECT_FLOAT_EQ (content->view.macro[0], 0.9f);
    EXPECT_TRUE (content->undoButton.isEnabled());
}

TEST_F (Polling, WithoutAPresetTheListKeepsWhatItShows)
{
    auto content = build();
    content->presetBox.setSelectedId (12, juce::dontSendNotification);
    processor.currentPreset = -1;
    content->timerCallback();
    EXPECT_EQ (content->presetBox.getSelectedId(), 12);
}

TEST_F (Polling, MakroBarsFillFromTheBottomByLevel)
{
    struct Case
    {
        float level;
        int filledRows;
    };

    // 28-pixel bars: 0.5 fills 14, a level of 1 or more fills the bar, 0.03 truncates to nothing.
    const Case cases[] { { 0.0f, 0 }, { 0.03f, 0 }, { 0.25f, 7 }, { 0.5f, 14 }, { 1.0f, 28 }, { 1.7f, 28 } };

    constexpr int barTop = 424, barHeight = 28;
    const int barCentres[] { 27 + 22, 78 + 22, 129 + 22, 180 + 22, 231 + 22 };
    const auto fill = Palette::body.overlaidWith (Palette::accent.withAlpha (0.85f));

    auto content = build();

    for (const auto& c : cases)
    {
        glb::View view;

        for (int i = 0; i < 5; ++i)
            view.macro[i] = c.level;

        publish (processor, view);
        content->timerCallback();
        const auto image = paintUnderChildren (*content);

        for (int i = 0; i < 5; ++i)
        {
            int filled = 0, lowestFilled = -1;

            for (int y = barTop; y < barTop + barHeight; ++y)
                if (near (image.getPixelAt (barCentres[i], y), fill, 6))
                {
                    ++filled;
                    lowestFilled = y;
                }

            EXPECT_EQ (filled, c.filledRows) << "level " << c.level << " bar " << i;

            if (filled > 0)
            {
                EXPECT_EQ (lowestFilled, barTop + barHeight - 1) << "level " << c.level << " bar " << i;
            }

            // The track around the fill is always drawn.
            EXPECT_TRUE (near (image.getPixelAt (barCentres[i], barTop + barHeight / 2), c.filledRows >= 14 ? fill : Palette::body, 6));
        }
    }

    // Bars only read their own level: one bar full, its neighbours empty.
    glb::View one;
    one.macro[2] = 1.0f;
    one.macro[5] = 1.0f;    // the sixth curve has no bar
    publish (processor, one);
    content->timerCallback();
    const auto image = paintUnderChildren (*content);
    EXPECT_TRUE (near (image.getPixelAt (barCentres[2], barTop + 2), fill, 6));
    EXPECT_TRUE (near (image.getPixelAt (barCentres[1], barTop + barHeight - 2), Palette::body, 6));
    EXPECT_TRUE (near (image.getPixelAt (barCentres[3], barTop + barHeight - 2), Palette::body, 6));
}

TEST_F (Polling, FreezeGlowFollowsTheFreezeLevel)
{
    struct Case
    {
        float level;
        juce::uint8 alpha;
    };

    const Case cases[] { { 0.0f, 0x2e }, { 0.5f, 0x7a }, { 1.0f, 0xc7 }, { 1.5f, 0xff }, { -1.0f, 0x00 } };

    auto content = build();

    // Before the first snapshot the button keeps its resting colour.
    EXPECT_EQ (content->freezeButton.findColour (juce::TextButton::buttonColourId).getARGB(), 0x2ee8f6fau);

    for (const auto& c : cases)
    {
        glb::View view;
        view.freezeLevel = c.level;
        publish (processor, view);
        content->timerCallback();

        const auto colour = content->freezeButton.findColour (juce::TextButton::buttonColourId);
        EXPECT_EQ (colour.getAlpha(), c.alpha) << "level " << c.level;
        EXPECT_EQ (colour.withAlpha ((juce::uint8) 0xff), Palette::ice) << "level " << c.level;
    }
}

TEST_F (Polling, RingMarkShowsWhileAudioGoesToTheSibling)
{
    auto content = build();
    const juce::Rectangle<int> markArea { 544, 380, 52, 14 };

    for (const bool ring : { true, false })
    {
        glb::View view;
        view.ringActive = ring;
        publish (processor, view);
        content->timerCallback();

        auto image = blankImage (900, 680);
        {
            juce::Graphics g (image);
            content->paintOverChildren (g);
        }

        if (ring)
            EXPECT_GT (countPixels (image, markArea, Palette::violet, 30), 5);
        else
            EXPECT_EQ (countPixels (image, markArea, Palette::violet, 30), 0);

        // The three captions of the choice boxes are always there.
        for (const auto& area : { juce::Rectangle<int> (24, 350, 46, 24), juce::Rectangle<int> (620, 350, 46, 24),
                                  juce::Rectangle<int> (808, 112, 70, 14) })
            EXPECT_GT (countPixels (image, area, Palette::textDim, 30), 5);
    }
}

TEST_F (Polling, StatusLineLastsThreeSecondsAcrossTheCounterWrap)
{
    struct Case
    {
        std::uint32_t setAt, now;
        bool shown;
    };

    const Case cases[]
    {
        { 1000, 1000, true }, { 1000, 3999, true }, { 1000, 4000, false },
        { 4294966000u, 1000, true },     // 2296 ms later, across the wrap
        { 4294966000u, 1703, true }, { 4294966000u, 1704, false },
        { 5000, 4999, false },           // a counter that seems to run backwards is long past
    };

    for (const auto& c : cases)
        EXPECT_EQ (GlimboContent::statusLineShown (c.now, c.setAt), c.shown) << c.setAt << " -> " << c.now;
}

TEST_F (Polling, TheTimerPollsEveryThirtyThreeMilliseconds)
{
    auto content = build();
    EXPECT_TRUE (content->isTimerRunning());
    EXPECT_EQ (content->getTimerInterval(), 33);

    glb::View view;
    view.macro[4] = 0.625f;
    publish (processor, view);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (120);

    EXPECT_FLOAT_EQ (content->view.macro[4], 0.625f);
}
