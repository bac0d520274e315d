#include "tests/engine/EffectEngineProbe.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include "engine/BeatGrid.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace enginetest;

namespace
{
constexpr double fs = 48000.0;

/** Every section open, on noise with a beat of clicks: the room, the detector and the throws all
    carry signal. */
EngineSettings everythingOpen()
{
    auto s = defaultEngineSettings();
    s.glimbo = 1.0f;
    s.rum = 1.0f;
    s.storlek = 1.0f;
    return s;
}

Stereo busyInput (int n)
{
    auto x = bothChannels (testsignals::noise (n, 7u, 0.05f));
    for (int at = 300; at + 200 < n; at += 5806)
        for (int i = 0; i < 200; ++i)
            x.left[(size_t) (at + i)] += 0.6f * std::exp (-(float) i / 30.0f) * std::sin (0.7f * (float) i);
    x.right = x.left;
    return x;
}

double mean (const std::vector<float>& y, int from, int length)
{
    double sum = 0.0;
    for (int i = from; i < from + length; ++i)
        sum += y[(size_t) i];
    return sum / length;
}
} // namespace

TEST (ExtremeInput, ANearMaximumSampleDoesNotLockTheOutput)
{
    // One finite sample of 1.8e38 on a steady tone used to overflow the chain's states and park
    // the output at the limiter's ceiling for good. Bounded at the input, it is one loud click:
    // a few seconds later the output is what it would have been without it.
    for (float glimbo : { 0.0f, 0.6f, 1.0f })
    {
        auto settings = defaultEngineSettings();
        settings.glimbo = glimbo;
        const auto length = (int) (4 * fs);
        const auto tone = bothChannels (testsignals::sine (length, 382.0, fs, 0.3f));
        auto spiked = tone;
        spiked.left[10000] = spiked.right[10000] = 1.8e38f;

        auto a = preparedEngine (fs);
        auto b = preparedEngine (fs);
        const auto out = run (*a, settings, spiked);
        const auto clean = run (*b, settings, tone);

        for (int i = 0; i < length; ++i)
            ASSERT_TRUE (std::isfinite (out.left[(size_t) i]) && std::isfinite (out.right[(size_t) i])) << i;

        // The click may leave the reswing delay moved (the tone then arrives a little later), so
        // what is compared is what a listener hears: no offset, and the tone at its level.
        const int from = (int) (3 * fs), span = (int) (0.5 * fs);
        EXPECT_LT (std::abs (mean (out.left, from, span)), 0.01) << "glimbo " << glimbo;
        EXPECT_LT (std::abs (mean (out.right, from, span)), 0.01) << "glimbo " << glimbo;
        EXPECT_NEAR (testsignals::rms (out.left, from, span), testsignals::rms (clean.left, from, span),
                     0.05 * testsignals::rms (clean.left, from, span))
            << "glimbo " << glimbo;
    }
}

TEST (ExtremeInput, PrepareClearsWhatAnOverflowLeftBehind)
{
    // Overflowed states fed to the room, the detector, the ducking, the throws and the output
    // stage directly (the input clamp keeps them from the engine's own input). A prepare must leave
    // nothing of them: the engine then sounds exactly like one that never saw them.
    auto poisoned = preparedEngine (fs);
    float l = 0.0f, r = 0.0f;

    constexpr auto overflow = std::numeric_limits<float>::infinity();

    Room::Settings roomOpen;
    roomOpen.send = 1.0f;
    EffectEngineProbe::room (*poisoned).configure (roomOpen);

    for (int k = 0; k < 4000; ++k)
        EffectEngineProbe::room (*poisoned).process (1.8e38f, 0.0f, 0.0f, 0.0f, l, r);

    const auto groove = poisoned->grooveTemplate (0);
    Hits::Settings hitSettings;
    hitSettings.groove = groove;
    hitSettings.kanslighet = everythingOpen().kanslighet;
    EffectEngineProbe::hits (*poisoned).configure (hitSettings);

    // The hits take it at the beat of the latest onset a fresh engine assumes (sixteenth -1000),
    // so that an onset it may detect leaves nothing else behind.
    for (int k = 0; k < 4; ++k)
    {
        EffectEngineProbe::hits (*poisoned).process (overflow, overflow, -250.0, k, false);
        EffectEngineProbe::dryWetMix (*poisoned).process ({ 0.0f, 0.0f, 0.0f, 0.0f, overflow }, l, r);
    }

    // The throws take the overflow through an open send, on into the echo lines, the feedback
    // filters and the tone stages.
    EffectEngineProbe::throws (*poisoned).addWindow (0, (std::int64_t) fs);
    const auto open = everythingOpen();
    EffectEngineProbe::throws (*poisoned).configure ({ open.kasttid, open.aterkoppling, open.kastmorker, 124.0 });

    for (std::int64_t k = 0; k < (std::int64_t) fs; ++k)
        EffectEngineProbe::throws (*poisoned).process (k, overflow, overflow, l, r);

    ASSERT_FALSE (std::isfinite (l) && std::isfinite (r)) << "the overflow did reach the echo lines";
    EffectEngineProbe::inputMeter (*poisoned).process (overflow, overflow);

    // The output stage's split and look-ahead line take the overflow the only way in, through
    // its input.
    for (int k = 0; k < 4; ++k)
        EffectEngineProbe::outputStage (*poisoned).process (overflow, overflow, 1.0f, l, r);

    ASSERT_FALSE (std::isfinite (poisoned->getRoom().getCombState (0) + poisoned->getRoom().getLineState (0) + poisoned->getHits().getOnsetDetector().slow))
        << "the overflow did reach the states";

    poisoned->prepare (fs, 1);
    auto fresh = preparedEngine (fs);

    const auto input = busyInput ((int) fs);
    const auto outPoisoned = run (*poisoned, everythingOpen(), input);
    const auto outFresh = run (*fresh, everythingOpen(), input);

    EXPECT_EQ (std::memcmp (outPoisoned.left.data(), outFresh.left.data(), outFresh.left.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (outPoisoned.right.data(), outFresh.right.data(), outFresh.right.size() * sizeof (float)), 0);
    EXPECT_TRUE (std::isfinite (publishedView (*poisoned).inputLevel) && std::isfinite (publishedView (*poisoned).outputLevel));
    EXPECT_GT (testsignals::rms (outPoisoned.left, 24000, 24000), 0.01);
}

//==============================================================================
namespace
{
struct FarPositionCase
{
    const char* what;
    double startBeat;
};

using testSupport::operator<<;

class FarHostPosition : public ::testing::TestWithParam<FarPositionCase> {};
} // namespace

TEST_P (FarHostPosition, PlaysOnWithinTheCeiling)
{
    // A host may report any finite position. Beyond about 2.3e18 beats the count of sixteenths no
    // longer fits in 64 bits; counting it must stay defined (the sanitizer builds stop on it) and
    // the output must stay what a listener can take.
    const auto length = (int) (1.5 * fs);
    auto engine = preparedEngine (fs);
    auto settings = everythingOpen();
    settings.stoka = 1.0f;
    settings.isbildning = 1.0f;

    const auto out = run (*engine, settings, busyInput (length), { 512 }, 124.0, GetParam().startBeat);

    for (int i = 0; i < length; ++i)
    {
        ASSERT_TRUE (std::isfinite (out.left[(size_t) i]) && std::isfinite (out.right[(size_t) i])) << i;
        ASSERT_LE (std::abs (out.left[(size_t) i]), 0.967f) << i;
        ASSERT_LE (std::abs (out.right[(size_t) i]), 0.967f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Beats, FarHostPosition, ::testing::Values (
    FarPositionCase { "just past 2.3e18", 2.4e18 },
    FarPositionCase { "1e19", 1.0e19 },
    FarPositionCase { "1e30", 1.0e30 },
    FarPositionCase { "minus 2.4e18", -2.4e18 },
    FarPositionCase { "minus 1e30", -1.0e30 }),
    [] (const ::testing::TestParamInfo<FarPositionCase>& c) { return testSupport::caseName (c.param.what, c.index); });

TEST (BeatGrid, FloorToInt64IsDefinedForEveryDouble)
{
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    const std::pair<double, std::int64_t> cases[] = {
        { 2.5, 2 },
        { -2.5, -3 },
        { -9223372036854775808.0, lowest },            // -2^63 itself converts
        { 9223372036854774784.0, 9223372036854774784 }, // the largest double below 2^63
        { 9223372036854775808.0, highest },
        { 1.0e300, highest },
        { -1.0e300, lowest },
        { infinity, highest },
        { -infinity, lowest },
        { std::numeric_limits<double>::quiet_NaN(), lowest },
    };

    for (const auto& [x, expected] : cases)
        EXPECT_EQ (glb::floorToInt64 (x), expected) << x;
}
