#include "engine/FeedPlayer.h"
#include "engine/dsp/Hash3.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <set>

namespace
{
constexpr double fs = 48000.0;
constexpr double tempo = 120.0;
constexpr int samplesPerBeat = 24000;   // 120 BPM at 48 kHz
constexpr int samplesPerBar = 4 * samplesPerBeat;
constexpr int blockSize = 512;

std::shared_ptr<glb::Loop> makeLoop (std::vector<float> left, std::vector<float> right, int bars,
                                     float bass = 0.5f, float brightness = 0.5f, float loudness = 0.5f)
{
    auto loop = std::make_shared<glb::Loop>();
    loop->left = std::move (left);
    loop->right = std::move (right);
    loop->bars = bars;
    loop->bass = bass;
    loop->brightness = brightness;
    loop->loudness = loudness;
    return loop;
}

std::shared_ptr<glb::Loop> makeMonoLoop (std::vector<float> samples, int bars)
{
    auto copy = samples;
    return makeLoop (std::move (samples), std::move (copy), bars);
}

glb::LoopSet setOf (std::initializer_list<std::shared_ptr<glb::Loop>> loops)
{
    glb::LoopSet set;
    set.loops = loops;
    return set;
}

/** A sum of two sines with whole cycles over one bar at 120 BPM and 48 kHz, so the loop is
    heard at its own frequencies and repeats without a seam. */
std::shared_ptr<glb::Loop> twoToneBar (double lowHz, double highHz)
{
    auto low = testsignals::sine (samplesPerBar, lowHz, fs, 0.5f);
    const auto high = testsignals::sine (samplesPerBar, highHz, fs, 0.5f);
    for (size_t i = 0; i < low.size(); ++i)
        low[i] += high[i];
    return makeMonoLoop (std::move (low), 1);
}

FeedParams params (float mix, int changeBars, int transitionBars, float variation = 0.0f)
{
    FeedParams p;
    p.mix = mix;
    p.changeBars = changeBars;
    p.transitionBars = transitionBars;
    p.variation = variation;
    return p;
}

/** Runs the player over stereo buffers from a beat position on, in blocks, as the processor
    does: each block starts at the beat of its first sample. */
struct FeedRun
{
    FeedPlayer& player;
    FeedParams p;
    double startBeat = 0.0;
    bool playing = true;

    void operator() (std::vector<float>& left, std::vector<float>& right, int from = 0, int to = -1,
                     int block = blockSize) const
    {
        if (to < 0)
            to = (int) left.size();
        for (int offset = from; offset < to; offset += block)
        {
            const auto n = std::min (block, to - offset);
            const auto beat = startBeat + offset * tempo / 60.0 / fs;
            player.process (p, tempo, beat, playing, left.data() + offset, right.data() + offset, n);
        }
    }
};

std::unique_ptr<FeedPlayer> preparedPlayer (double rate = fs)
{
    auto player = std::make_unique<FeedPlayer>();
    player->prepare (rate);
    return player;
}
} // namespace

//==============================================================================
TEST (FeedPlayer, LeavesTheInputBitIdenticalWhenItHasNothingToPlay)
{
    auto loop = makeMonoLoop (testsignals::noise (samplesPerBar, 3, 0.5f), 1);
    auto full = setOf ({ loop, makeMonoLoop (testsignals::noise (samplesPerBar, 4, 0.5f), 1) });
    glb::LoopSet empty;

    struct Case
    {
        const char* what;
        glb::LoopSet* set;
        float mix;
        bool playing;
    };
    const Case cases[] = {
        { "feed amount 0", &full, 0.0f, true },
        { "feed amount at the idle floor", &full, 0.0001f, true },
        { "no set", nullptr, 1.0f, true },
        { "an empty set", &empty, 1.0f, true },
        { "host stopped", &full, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        auto player = preparedPlayer();
        player->set = c.set;

        const auto inputL = testsignals::noise (samplesPerBar, 10, 0.8f);
        const auto inputR = testsignals::noise (samplesPerBar, 11, 0.8f);
        auto left = inputL, right = inputR;
        FeedRun { *player, params (c.mix, 16, 4), 0.0, c.playing } (left, right);

        EXPECT_EQ (0, std::memcmp (left.data(), inputL.data(), left.size() * sizeof (float))) << c.what;
        EXPECT_EQ (0, std::memcmp (right.data(), inputR.data(), right.size() * sizeof (float))) << c.what;
        if (c.mix <= 0.0001f || c.set != &full)
            EXPECT_EQ (player->shownCurrent.load(), -1) << c.what;
        else
            EXPECT_GE (player->shownCurrent.load(), 0) << c.what;   // stopped: the loop in place is shown
    }
}

TEST (FeedPlayer, PlaysATwoBarLoopFromItsStartOnEveryEighthBeat)
{
    // Whatever the file's length, two bars at 120 BPM span 4 seconds: the loop's first sample
    // lands on beats 0, 8, 16, ...
    for (const auto length : { 2 * samplesPerBar, 1000, 777 })
    {
        auto player = preparedPlayer();
        auto set = setOf ({ makeMonoLoop (testsignals::impulse (length, 0), 2) });
        player->set = &set;

        const auto period = 2 * samplesPerBar;
        std::vector<float> left ((size_t) (4 * period + period / 2)), right (left.size());
        FeedRun { *player, params (1.0f, 0, 4) } (left, right);

        for (int k = 0; k <= 4; ++k)
        {
            const auto from = std::max (0, k * period - period / 4);
            const auto to = std::min ((int) left.size(), k * period + period / 4);
            const std::vector<float> window (left.begin() + from, left.begin() + to);

            EXPECT_EQ (from + testsignals::peakIndex (window), k * period) << "length " << length << ", impulse " << k;
            EXPECT_NEAR (testsignals::peak (window), 1.0f, 1.0e-3f) << "length " << length;
        }

        EXPECT_EQ (left, right);
        // Half-way between two starts the loop is silent.
        EXPECT_EQ (left[(size_t) (period + period / 2)], 0.0f) << "length " << length;
    }
}

TEST (FeedPlayer, BlendsTheLoopIntoTheInputByTheFeedAmount)
{
    auto player = preparedPlayer();
    auto set = setOf ({ makeLoop (std::vector<float> (1000, 0.4f), std::vector<float> (1000, -0.2f), 1) });
    player->set = &set;

    std::vector<float> left (4096, 1.0f), right (4096, 1.0f);
    FeedRun { *player, params (0.25f, 0, 4) } (left, right);

    EXPECT_FLOAT_EQ (left[2000], 0.75f * 1.0f + 0.25f * 0.4f);
    EXPECT_FLOAT_EQ (right[2000], 0.75f * 1.0f + 0.25f * -0.2f);
}

TEST (FeedPlayer, GlidesToANewFeedAmountInsteadOfJumping)
{
    // A host automates "matning" one value per block: the blend moves in a straight line across
    // the block, arrives exactly, and a feed turned down fades out before the input is left alone.
    auto player = preparedPlayer();
    auto set = setOf ({ makeLoop (std::vector<float> (1000, 0.4f), std::vector<float> (1000, 0.4f), 1) });
    player->set = &set;

    const float amounts[] = { 0.25f, 0.25f, 0.75f, 0.75f, 0.0f, 0.0f };
    std::vector<float> out;

    for (int b = 0; b < 6; ++b)
    {
        std::vector<float> left ((size_t) blockSize, 1.0f), right ((size_t) blockSize, 1.0f);
        player->process (params (amounts[b], 0, 4), tempo, b * blockSize * tempo / 60.0 / fs, true,
                         left.data(), right.data(), blockSize);
        out.insert (out.end(), left.begin(), left.end());
    }

    float largestStep = 0.0f;
    for (size_t i = 1; i < out.size(); ++i)
        largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));

    EXPECT_LT (largestStep, 0.3f * 2.0f / (float) blockSize);    // 0.3 spread over the block, not one jump
    EXPECT_FLOAT_EQ (out[(size_t) (2 * blockSize - 1)], 0.75f + 0.25f * 0.4f);
    EXPECT_EQ (out[(size_t) (4 * blockSize - 1)], 0.25f + 0.75f * 0.4f);
    EXPECT_EQ (out[(size_t) (6 * blockSize - 1)], 1.0f);
}

TEST (FeedPlayer, BlendsAMonoChannelOnceWithTheMidOfTheLoop)
{
    auto player = preparedPlayer();
    auto set = setOf ({ makeLoop (std::vector<float> (1000, 0.4f), std::vector<float> (1000, 0.2f), 1) });
    player->set = &set;

    // The processor hands a mono bus over as the same pointer twice.
    std::vector<float> channel (4096, 1.0f);
    const auto p = params (0.5f, 0, 4);
    for (int offset = 0; offset < (int) channel.size(); offset += blockSize)
        player->process (p, tempo, offset * tempo / 60.0 / fs, true, channel.data() + offset,
                         channel.data() + offset, blockSize);

    EXPECT_FLOAT_EQ (channel[2000], 0.5f * 1.0f + 0.5f * 0.3f);
}

//==============================================================================
struct ScheduleCase
{
    int changeBars;          // from "byte": 16, 32, 64 or 0 (AV)
    int overgangBars;        // from "overgang": 4, 8 or 16
};

using testSupport::operator<<;

class FeedSchedule : public ::testing::TestWithParam<ScheduleCase>
{
};

TEST_P (FeedSchedule, ChangesLoopsOnTheBarsTheSettingsAskFor)
{
    const auto c = GetParam();
    // The processor holds a transition to half the change period.
    const auto transitionBars = c.changeBars > 0 ? std::min (c.overgangBars, c.changeBars / 2) : c.overgangBars;

    // A slow rate keeps the run short: at 240 BPM and 1 kHz a bar is 1000 samples.
    constexpr double rate = 1000.0;
    constexpr double fastTempo = 240.0;
    constexpr int bar = 1000;
    constexpr int bars = 150;
    constexpr int requestBar = 5;

    FeedPlayer player;
    player.prepare (rate);
    auto set = setOf ({ makeMonoLoop (testsignals::noise (bar, 1, 0.3f), 1),
                        makeMonoLoop (testsignals::noise (bar, 2, 0.3f), 1),
                        makeMonoLoop (testsignals::noise (bar, 3, 0.3f), 1) });
    player.set = &set;

    const auto p = params (1.0f, c.changeBars, transitionBars);
    std::vector<float> left (bar), right (bar);
    std::vector<int> starts, ends;
    auto wasNext = -1, wasCurrent = -1;

    for (int b = 0; b < bars; ++b)
    {
        // Without automatic changes the loops change only on request.
        if (c.changeBars == 0 && b == requestBar)
            player.nextRequested = true;

        player.process (p, fastTempo, b * 4.0, true, left.data(), right.data(), bar);

        const auto shownNext = player.shownNext.load();
        if (wasNext < 0 && shownNext >= 0)
            starts.push_back (b);
        if (wasNext >= 0 && shownNext < 0)
        {
            ends.push_back (b);
            EXPECT_EQ (player.shownCurrent.load(), wasNext) << "bar " << b;
            EXPECT_NE (wasNext, wasCurrent);
        }
        wasNext = shownNext;
        wasCurrent = player.shownCurrent.load();

        if (shownNext >= 0)
            EXPECT_FLOAT_EQ (player.shownProgress.load(), (float) (b - starts.back()) / (float) transitionBars) << "bar " << b;
        else
            EXPECT_EQ (player.shownProgress.load(), 0.0f);

        const auto expectedToChange = c.changeBars > 0 ? (float) (c.changeBars - b % c.changeBars) : -1.0f;
        EXPECT_EQ (player.shownBarsToChange.load(), expectedToChange) << "bar " << b;
    }

    std::vector<int> expectedStarts, expectedEnds;
    if (c.changeBars > 0)
    {
        for (int b = c.changeBars - transitionBars; b < bars; b += c.changeBars)
        {
            expectedStarts.push_back (b);
            if (b + transitionBars < bars)
                expectedEnds.push_back (b + transitionBars);
        }
    }
    else
    {
        expectedStarts = { requestBar };
        expectedEnds = { requestBar + transitionBars };
    }

    EXPECT_EQ (starts, expectedStarts);
    EXPECT_EQ (ends, expectedEnds);
}

INSTANTIATE_TEST_SUITE_P (EveryByteAndOvergang, FeedSchedule, ::testing::Values (
    ScheduleCase { 16, 4 }, ScheduleCase { 16, 8 }, ScheduleCase { 16, 16 },
    ScheduleCase { 32, 4 }, ScheduleCase { 32, 8 }, ScheduleCase { 32, 16 },
    ScheduleCase { 64, 4 }, ScheduleCase { 64, 8 }, ScheduleCase { 64, 16 },
    ScheduleCase { 0, 4 }, ScheduleCase { 0, 8 }, ScheduleCase { 0, 16 }));

//==============================================================================
TEST (FeedPlayer, CrossFadesTheHighsAtEqualPowerAndSwitchesTheLowsHalfWay)
{
    // Loop 0: 40 Hz low, 2 kHz high. Loop 1: 30 Hz low, 5 kHz high. Each tone at 0.5.
    auto player = preparedPlayer();
    auto set = setOf ({ twoToneBar (40.0, 2000.0), twoToneBar (30.0, 5000.0) });
    player->set = &set;
    player->current = 0;

    constexpr int startBar = 100;
    const auto p = params (1.0f, 0, 4);
    const auto startBeat = (startBar - 1) * 4.0;
    std::vector<float> left ((size_t) (7 * samplesPerBar)), right (left.size());
    const FeedRun run { *player, p, startBeat };

    // NÄSTA during bar 99: the change runs from bar 100 to bar 104.
    run (left, right, 0, samplesPerBar / 2);
    player->nextRequested = true;
    run (left, right, samplesPerBar / 2);

    const auto at = [] (double bar) { return (int) std::lround ((bar - (startBar - 1)) * samplesPerBar); };
    const auto window = samplesPerBar / 10;   // whole cycles of every tone
    const auto level = [&] (double hz, int from) { return testsignals::magnitudeAt (left, hz, fs, from, window); };

    struct Point
    {
        double bar;
        double progress;   // 0..1 through the transition, at the window's centre
    };
    const Point highs[] = { { 100.5, 0.125 }, { 101.0, 0.25 }, { 102.0, 0.5 }, { 103.0, 0.75 }, { 103.75, 0.9375 } };
    for (const auto& point : highs)
    {
        const auto from = at (point.bar) - window / 2;
        const auto angle = point.progress * M_PI * 0.5;
        EXPECT_NEAR (level (2000.0, from), 0.5 * std::cos (angle), 0.01) << "bar " << point.bar;
        EXPECT_NEAR (level (5000.0, from), 0.5 * std::sin (angle), 0.01) << "bar " << point.bar;
    }

    // The lows come from the old loop until bar 102, then from the new one.
    for (const auto bar : { 100.5, 101.5, 101.85 })
    {
        EXPECT_NEAR (level (40.0, at (bar)), 0.5, 0.02) << "bar " << bar;
        EXPECT_LT (level (30.0, at (bar)), 0.02) << "bar " << bar;
    }
    for (const auto bar : { 102.0, 102.5, 103.5 })
    {
        EXPECT_LT (level (40.0, at (bar)), 0.02) << "bar " << bar;
        EXPECT_NEAR (level (30.0, at (bar)), 0.5, 0.02) << "bar " << bar;
    }

    // From bar 104 the new loop plays alone, untouched by the crossover.
    for (const auto hz : { 30.0, 5000.0 })
        EXPECT_NEAR (level (hz, at (104.2)), 0.5, 1.0e-3) << hz << " Hz";
    for (const auto hz : { 40.0, 2000.0 })
        EXPECT_LT (level (hz, at (104.2)), 1.0e-3) << hz << " Hz";

    EXPECT_EQ (player->shownCurrent.load(), 1);
    EXPECT_EQ (player->shownNext.load(), -1);
    EXPECT_EQ (player->history[0], 1);
}

TEST (FeedPlayer, TakesARequestAtTheNextBarStart)
{
    auto player = preparedPlayer();
    auto set = setOf ({ twoToneBar (40.0, 2000.0), twoToneBar (30.0, 5000.0) });
    player->set = &set;
    player->current = 0;

    const auto p = params (1.0f, 0, 4);
    const auto beatToSample = [] (double beat) { return (int) std::lround (beat * samplesPerBeat); };
    std::vector<float> left ((size_t) beatToSample (18.0)), right (left.size());
    const FeedRun run { *player, p };

    // Pressed at beat 13.9, inside bar 3.
    run (left, right, 0, beatToSample (13.9));
    player->nextRequested = true;
    run (left, right, beatToSample (13.9), beatToSample (16.0) - 100, 100);
    EXPECT_EQ (player->shownNext.load(), -1);
    EXPECT_TRUE (player->nextRequested.load());

    run (left, right, beatToSample (16.0) - 100, (int) left.size());
    EXPECT_EQ (player->shownNext.load(), 1);
    EXPECT_EQ (player->transitionStartBar, 4);
    EXPECT_FALSE (player->nextRequested.load());

    // Before beat 16 the old loop plays alone; just after, the new one's highs come in.
    const auto before = beatToSample (16.0) - samplesPerBeat / 10;
    EXPECT_LT (testsignals::magnitudeAt (left, 5000.0, fs, before, samplesPerBeat / 10), 1.0e-3);
    EXPECT_GT (testsignals::magnitudeAt (left, 5000.0, fs, beatToSample (17.5), samplesPerBeat / 10), 0.03);
}

//==============================================================================
TEST (FeedPlayer, NeverReadsPastTheEndOfALoopJustBelowABoundary)
{
    // A beat a hair below a loop boundary wraps to a fraction that can round up to exactly 1;
    // the read must come back to the loop's start.
    std::vector<float> ramp (4801);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.5f + (float) i * 1.0e-4f;

    for (const auto boundary : { 0.0, 4.0, -4.0, 400.0 })
    {
        for (const auto beat : { std::nextafter (boundary, -1.0e9), boundary - 1.0e-15, boundary - 1.0e-17 })
        {
            auto player = preparedPlayer();
            auto set = setOf ({ makeMonoLoop (ramp, 1) });
            player->set = &set;

            float left = 0.0f, right = 0.0f;
            player->process (params (1.0f, 0, 4), tempo, beat, true, &left, &right, 1);

            EXPECT_TRUE (std::isfinite (left)) << beat;
            EXPECT_GE (left, 0.5f) << beat;
            EXPECT_LE (left, ramp.back()) << beat;
        }
    }
}

TEST (FeedPlayer, ResetsForANewSetBetweenBlocksOnly)
{
    auto player = preparedPlayer();
    auto first = setOf ({ twoToneBar (40.0, 2000.0), twoToneBar (30.0, 5000.0) });
    player->set = &first;
    player->current = 0;

    std::vector<float> left ((size_t) samplesPerBar * 2), right (left.size());
    player->nextRequested = true;
    FeedRun { *player, params (1.0f, 0, 4) } (left, right);
    ASSERT_TRUE (player->inTransition);

    // The library swaps in a set of one loop while the transition runs. The message thread
    // only asks; the player's indices stay as they are until its next block.
    auto second = setOf ({ makeMonoLoop (std::vector<float> (100, 0.25f), 1) });
    player->set.exchange (&second);
    player->requestReset();
    EXPECT_TRUE (player->inTransition);
    EXPECT_EQ (player->next, 1);

    std::vector<float> more (blockSize), moreRight (blockSize);
    player->process (params (1.0f, 0, 4), tempo, 8.0 + 0.01, true, more.data(), moreRight.data(), blockSize);

    EXPECT_FALSE (player->inTransition);
    EXPECT_EQ (player->current, 0);
    EXPECT_EQ (player->shownNext.load(), -1);
    EXPECT_FLOAT_EQ (more[100], 0.25f);
}

TEST (FeedPlayer, AHandedOverSetStartsAfreshInTheFirstBlockThatPlaysIt)
{
    auto player = preparedPlayer();
    auto first = setOf ({ twoToneBar (40.0, 2000.0), twoToneBar (30.0, 5000.0) });
    player->handOver (&first);
    std::vector<float> left ((size_t) samplesPerBar * 2), right (left.size());
    player->nextRequested = true;
    FeedRun { *player, params (1.0f, 0, 4) } (left, right);
    ASSERT_TRUE (player->inTransition);
    const auto playing = player->current;

    // The hand-over is under way: its request is visible, the new set is not yet. The block
    // plays the old set exactly as before, transition and all.
    auto second = setOf ({ makeMonoLoop (std::vector<float> (100, 0.25f), 1),
                           makeMonoLoop (std::vector<float> (100, 0.5f), 1),
                           makeMonoLoop (std::vector<float> (100, 0.75f), 1) });
    player->handOver (&second);
    player->set.exchange (&first);
    std::vector<float> block (blockSize), blockRight (blockSize);
    player->process (params (1.0f, 0, 4), tempo, 8.0, true, block.data(), blockRight.data(), blockSize);
    EXPECT_TRUE (player->inTransition);
    EXPECT_EQ (player->current, playing);

    // The block that first plays the new set starts it from the player's next random draw.
    player->set.exchange (&second);
    const auto expected = (int) (lowbias32 (player->randomState) % 3u);
    std::fill (block.begin(), block.end(), 0.0f);
    player->process (params (1.0f, 0, 4), tempo, 8.5, true, block.data(), blockRight.data(), blockSize);
    EXPECT_FALSE (player->inTransition);
    EXPECT_EQ (player->current, expected);
    EXPECT_FLOAT_EQ (block[10], 0.25f * (float) (expected + 1));

    // Handing over the set that plays already starts it afresh too.
    const auto state = player->randomState;
    player->handOver (&second);
    player->process (params (1.0f, 0, 4), tempo, 9.0, true, block.data(), blockRight.data(), blockSize);
    EXPECT_EQ (player->current, (int) (lowbias32 (state) % 3u));
}

TEST (FeedPlayer, PlaysTheCurrentLoopAloneWhenTheNextIsNotInTheSet)
{
    // A set swapped without a reset: the transition's next loop does not exist in it.
    auto player = preparedPlayer();
    auto first = setOf ({ twoToneBar (40.0, 2000.0), twoToneBar (30.0, 5000.0) });
    player->set = &first;
    player->current = 0;

    std::vector<float> left ((size_t) samplesPerBar * 2), right (left.size());
    player->nextRequested = true;
    FeedRun { *player, params (1.0f, 0, 4) } (left, right);
    ASSERT_EQ (player->next, 1);

    auto second = setOf ({ makeMonoLoop (std::vector<float> (100, 0.25f), 1) });
    player->set = &second;
    std::vector<float> more ((size_t) samplesPerBar * 6), moreRight (more.size());
    FeedRun { *player, params (1.0f, 0, 4), 8.0 } (more, moreRight);

    EXPECT_FLOAT_EQ (more[100], 0.25f);
    EXPECT_FLOAT_EQ (more[more.size() - 100], 0.25f);
    EXPECT_EQ (player->shownCurrent.load(), 0);
}

TEST (FeedPlayer, ABackwardJumpBeginsABarAndCanStartAChange)
{
    auto player = preparedPlayer();
    auto set = setOf ({ twoToneBar (40.0, 2000.0), twoToneBar (30.0, 5000.0) });
    player->set = &set;
    player->current = 0;

    // 16-bar changes with 4-bar transitions start at bars 12, 28, ... Play bar 20, then jump
    // back to bar 12.
    std::vector<float> left (blockSize), right (blockSize);
    player->process (params (1.0f, 16, 4), tempo, 80.0, true, left.data(), right.data(), blockSize);
    EXPECT_EQ (player->shownNext.load(), -1);

    player->process (params (1.0f, 16, 4), tempo, 48.0, true, left.data(), right.data(), blockSize);
    EXPECT_EQ (player->shownNext.load(), 1);
    EXPECT_EQ (player->transitionStartBar, 12);
}

//==============================================================================
TEST (FeedPlayerChoice, HoldsBackLoopsPlayedLately)
{
    // Equal descriptors: only the history and the random term differ. Loop 1 is in the
    // history twice (1.6 worse), more than any random term (at most 1.3).
    auto set = setOf ({ makeMonoLoop ({ 0.1f }, 1), makeMonoLoop ({ 0.1f }, 1), makeMonoLoop ({ 0.1f }, 1) });

    for (const auto variation : { 0.0f, 0.5f, 1.0f })
    {
        FeedPlayer player;
        player.history[0] = 1;
        player.history[1] = 1;
        for (int draw = 0; draw < 200; ++draw)
            ASSERT_EQ (player.chooseNextLoop (set, 0, params (1.0f, 16, 4, variation)), 2) << variation;
    }
}

TEST (FeedPlayerChoice, PrefersTheMostSimilarLoopAtLowVariation)
{
    // Loop 2 is nearest loop 0 by more than the smallest random term (0.1) can make up.
    auto set = setOf ({ makeLoop ({ 0.1f }, { 0.1f }, 1, 0.5f, 0.5f, 0.5f),
                        makeLoop ({ 0.1f }, { 0.1f }, 1, 0.6f, 0.5f, 0.5f),
                        makeLoop ({ 0.1f }, { 0.1f }, 1, 0.52f, 0.5f, 0.5f),
                        makeLoop ({ 0.1f }, { 0.1f }, 1, 0.5f, 0.6f, 0.55f) });

    FeedPlayer player;
    for (int draw = 0; draw < 200; ++draw)
        ASSERT_EQ (player.chooseNextLoop (set, 0, params (1.0f, 16, 4, 0.0f)), 2);

    // At full variation chance outweighs similarity, and every other loop comes up.
    std::set<int> chosen;
    for (int draw = 0; draw < 400; ++draw)
        chosen.insert (player.chooseNextLoop (set, 0, params (1.0f, 16, 4, 1.0f)));
    EXPECT_EQ (chosen, (std::set<int> { 1, 2, 3 }));
}

TEST (FeedPlayerChoice, RepeatsItsChoicesFromConstruction)
{
    std::vector<std::shared_ptr<glb::Loop>> loops;
    for (int i = 0; i < 9; ++i)
        loops.push_back (makeLoop ({ 0.1f }, { 0.1f }, 1, 0.1f * i, 0.05f * i, 0.5f));
    glb::LoopSet set;
    set.loops = loops;

    // The first pick of a fresh player comes from its seed.
    FeedPlayer a, b;
    EXPECT_EQ (a.chooseNextLoop (set, -1, params (1.0f, 16, 4)), (int) (lowbias32 (30625u) % 9u));
    b.chooseNextLoop (set, -1, params (1.0f, 16, 4));

    std::vector<int> fromA, fromB;
    auto currentA = 0, currentB = 0;
    for (int i = 0; i < 50; ++i)
    {
        currentA = a.chooseNextLoop (set, currentA, params (1.0f, 16, 4, 0.8f));
        currentB = b.chooseNextLoop (set, currentB, params (1.0f, 16, 4, 0.8f));
        fromA.push_back (currentA);
        fromB.push_back (currentB);
    }
    EXPECT_EQ (fromA, fromB);
    EXPECT_GT (std::set<int> (fromA.begin(), fromA.end()).size(), 3u);
}

TEST (FeedPlayerChoice, HandlesSetsOfZeroAndOneLoops)
{
    FeedPlayer player;
    glb::LoopSet empty;
    auto one = setOf ({ makeMonoLoop ({ 0.1f }, 1) });

    EXPECT_EQ (player.chooseNextLoop (empty, 0, params (1.0f, 16, 4)), -1);
    EXPECT_EQ (player.chooseNextLoop (one, 0, params (1.0f, 16, 4)), 0);
    EXPECT_EQ (player.chooseNextLoop (one, -1, params (1.0f, 16, 4)), 0);
}
