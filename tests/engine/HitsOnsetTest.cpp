#include "HitsTestRig.h"
#include "../support/TestSignals.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>

using namespace hitsrig;

namespace
{
/** A kick: a 50 Hz swell from zero with a faint click on top that the high band notices. */
std::vector<float> kickShape()
{
    auto kick = testsignals::sine (9600, 50.0, sampleRate, 0.8f);
    for (size_t k = 0; k < kick.size(); ++k)
        kick[k] *= (float) std::exp (-(double) k / (0.05 * sampleRate));   // gone before it ends

    const auto click = clickShape (0.05f);
    for (size_t k = 0; k < click.size(); ++k)
        kick[k] += click[k];

    return kick;
}

struct RefractoryCase
{
    double gapMs;
    size_t hits;
};

using testSupport::operator<<;

class HitsRefractory : public ::testing::TestWithParam<RefractoryCase>
{
};

TEST_P (HitsRefractory, ASecondClickInsideTheRefractoryTimeIsNoNewHit)
{
    // The detector waits 45 ms after an onset before it takes the next one. The clicks are
    // short and soft, so that the envelope of the second has died down by the time the wait
    // ends (a loud one would still be taken then, late).
    const auto [gapMs, hits] = GetParam();
    const std::vector<float> tap { 0.05f, -0.05f };
    const auto first = sampleOfSixteenth (4);
    std::vector<float> input ((size_t) sampleOfSixteenth (8), 0.0f);
    addAt (input, first, tap);
    addAt (input, first + (std::int64_t) std::llround (gapMs * 0.001 * sampleRate), tap);

    auto engine = preparedEngine();
    EXPECT_EQ (hitsOnly (run (*engine, transparentSettings (0, 1.0f, 1.0f), input).log).size(), hits) << gapMs << " ms";
}

INSTANTIATE_TEST_SUITE_P (Gaps, HitsRefractory,
                          ::testing::Values (RefractoryCase { 30.0, 1 }, RefractoryCase { 46.0, 2 },
                                             RefractoryCase { 50.0, 2 }));

TEST (Hits, TheLogHoldsEachHitWithItsBeatClassAndLevel)
{
    auto engine = preparedEngine();
    std::vector<float> input ((size_t) sampleOfSixteenth (10), 0.0f);
    addAt (input, sampleOfSixteenth (4), standardClick());
    addAt (input, sampleOfSixteenth (6), standardClick());

    const auto log = run (*engine, transparentSettings (0, 0.0f, 1.0f), input, 2.0).log;
    ASSERT_EQ (log.size(), 2u);

    for (size_t i = 0; i < log.size(); ++i)
    {
        const auto at = sampleOfSixteenth (4 + 2 * (int) i);
        EXPECT_NEAR (log[i].beat, 2.0 + (double) at * beatsPerSample, 1.0e-5) << "the click's own sample";
        EXPECT_LE (log[i].kind, (int) glb::HitClass::tick) << "a 20 ms window gives KLICK or TICK";
        EXPECT_EQ (log[i].ghost, 0);
        EXPECT_EQ (log[i].accent, 0);
        EXPECT_GT (log[i].amount, 0.0015f);
    }
}

TEST (Hits, AKickIsHeldInPlaceAndNeverThrown)
{
    // Everything would move and throw it: "909 SHUFFLE" at full depth on an odd sixteenth, every
    // throw switch on at full chance, and a throw request waiting.
    auto settings = transparentSettings (1, 1.0f, 1.0f);
    settings.glimbo = 0.9f;
    settings.kast = 1.0f;
    for (auto& on : settings.throwClass)
        on = true;

    std::vector<float> input ((size_t) sampleOfSixteenth (8), 0.0f);
    addAt (input, sampleOfSixteenth (5), kickShape());

    auto engine = preparedEngine();
    engine->requestThrow();
    const auto log = run (*engine, settings, input).log;

    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].accent, 1);
    EXPECT_EQ (log[0].thrown, 0);
    EXPECT_EQ (log[0].length, 0.0f);
    EXPECT_EQ (engine->getReswing().getDelay(), (float) engine->getBaseDelay()) << "scheduled with no shift";
    EXPECT_EQ (engine->getReswing().getGainTarget(), 1.0f);
    EXPECT_TRUE (engine->isThrowRequested()) << "the request waits for a hit that is not a kick";
    EXPECT_EQ (engine->getThrows().getWindowCount(), 0);
}

TEST (Hits, AHitBarelyAboveTheBedIsNotMoved)
{
    // A square bed of 0.05 (its RMS is its peak) and a short 1.1 kHz burst of 0.045 on top: the
    // hit is found, but its peak is less than twice the level of the 40 ms before it, so the
    // groove leaves it where it is. The same burst on silence follows the groove.
    const auto burst = testsignals::sine (96, 1100.0, sampleRate, 0.045f);
    const auto at = sampleOfSixteenth (9);

    for (const bool bed : { true, false })
    {
        std::vector<float> input ((size_t) sampleOfSixteenth (12), 0.0f);
        if (bed)
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = (i / 8) % 2 != 0 ? 0.05f : -0.05f;

        addAt (input, at, burst);

        auto settings = transparentSettings (1, 1.0f, 1.0f);
        settings.kanslighet = 1.0f;
        auto engine = preparedEngine();
        const auto log = hitsOnly (run (*engine, settings, input).log);

        const auto hit = std::find_if (log.begin(), log.end(), [] (const auto& e) { return std::abs (4.0 * e.beat - 9.0) < 0.1; });
        ASSERT_NE (hit, log.end()) << (bed ? "on the bed" : "on silence");

        if (bed)
            EXPECT_EQ (hit->length, 0.0f);
        else
            EXPECT_NEAR (hit->length, 0.25 * (0.16 - (4.0 * hit->beat - 9.0)), 1.0e-4);
    }
}
} // namespace
