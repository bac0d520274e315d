#include "HitsTestRig.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>

using namespace hitsrig;

namespace
{
/** The groove row a "dna" value stands for: anything outside 0..7 is row 0. */
const GrooveTemplate& rowFor (int dna)
{
    return builtInGrooves[dna >= 0 && dna < 7 ? dna : 0].groove;
}

struct Expected
{
    double shiftSamples;
    double gain;
};

/** Where the groove puts a click played at input sample `at`, and how loud, for a clean click
    (nothing before it in the 40 ms window, so the contrast weight is 1). */
Expected expectedMove (std::int64_t at, const GrooveTemplate& groove, float amount, float svang)
{
    const auto sixteenths = 4.0 * (double) at * beatsPerSample;
    const auto nearest = (std::int64_t) std::floor (sixteenths + 0.5);
    const auto deviation = (float) (sixteenths - (double) nearest);
    const auto step = positiveModulo (nearest, 16);

    const auto shift16 = amount * (groove.offset[step] * svang - deviation);

    // A hit can move early only as far as a crossfade that starts at the analysis (20 ms after
    // the onset) and 16 ms before the hit leaves the 40 ms delay allows: 4 ms, 192 samples.
    const auto shift = std::clamp ((double) shift16 * samplesPerSixteenth, -192.0, 1536.0);
    return { shift, 1.0 + (0.5 * groove.velocity[step] - 0.45) * 0.8 * amount };
}

struct TableCase
{
    const char* name;
    int dna;
    float mangd;
    float svang;
};

using testSupport::operator<<;

class ReswingTable : public ::testing::TestWithParam<TableCase>
{
};

TEST_P (ReswingTable, EverySixteenthLandsWhereTheGrooveSaysAtItsVelocity)
{
    const auto param = GetParam();
    const auto& click = standardClick();
    const auto& reference = standardTemplate();

    constexpr int firstSixteenth = 4;
    constexpr int clicks = 32;
    std::vector<float> input ((size_t) sampleOfSixteenth (firstSixteenth + clicks + 2), 0.0f);

    for (int k = firstSixteenth; k < firstSixteenth + clicks; ++k)
        addAt (input, sampleOfSixteenth (k), click);

    auto engine = preparedEngine();
    const auto result = run (*engine, transparentSettings (param.dna, param.mangd, param.svang), input);
    const auto found = findClicks (result.output, reference);

    ASSERT_EQ (found.size(), (size_t) clicks) << "every click is heard exactly once";

    for (int i = 0; i < clicks; ++i)
    {
        const auto at = sampleOfSixteenth (firstSixteenth + i);
        const auto expected = expectedMove (at, rowFor (param.dna), param.mangd, param.svang);

        EXPECT_NEAR ((double) (found[(size_t) i].inputPosition - at), expected.shiftSamples, 1.0)
            << "sixteenth " << firstSixteenth + i;
        EXPECT_NEAR (found[(size_t) i].level, expected.gain, 0.02) << "sixteenth " << firstSixteenth + i;
    }
}

INSTANTIATE_TEST_SUITE_P (Grooves, ReswingTable,
                          ::testing::Values (TableCase { "shuffleFull", 1, 1.0f, 1.0f },
                                             TableCase { "shufflePartial", 1, 0.6f, 0.8f },
                                             TableCase { "straight", 0, 1.0f, 1.0f },
                                             TableCase { "berusad", 3, 1.0f, 1.0f },
                                             TableCase { "dnaAboveRange", 8, 1.0f, 1.0f },
                                             TableCase { "dnaNegative", -1, 1.0f, 1.0f }),
                          [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST (Reswing, ShuffleMovesOnlyTheOddSixteenths)
{
    // The amounts in numbers: 0.16 of a sixteenth at 124 BPM is 929 samples late at full depth,
    // 0.6 x 0.16 x 0.8 x 5806.45 = 446 samples at mangd 0.6 and svang 0.8.
    const auto& click = standardClick();
    const auto& reference = standardTemplate();

    for (const auto& [mangd, svang, oddShift] : { std::tuple { 1.0f, 1.0f, 929.03 }, std::tuple { 0.6f, 0.8f, 445.94 } })
    {
        std::vector<float> input ((size_t) sampleOfSixteenth (20), 0.0f);
        for (int k = 16; k < 18; ++k)
            addAt (input, sampleOfSixteenth (k), click);

        auto engine = preparedEngine();
        const auto found = findClicks (run (*engine, transparentSettings (1, mangd, svang), input).output, reference);

        ASSERT_EQ (found.size(), 2u);
        EXPECT_NEAR ((double) (found[0].inputPosition - sampleOfSixteenth (16)), 0.0, 1.0);
        EXPECT_NEAR ((double) (found[1].inputPosition - sampleOfSixteenth (17)), oddShift, 1.0);
    }
}

TEST (Reswing, HitsAreNeitherLostNorDoubledAcrossTheWholeShiftRange)
{
    // Clicks played from 0.45 of a sixteenth early to 0.45 late (moves of +2613 .. -2613 samples
    // asked for, held within -192 .. +1536), each followed by a click on the grid.
    const auto& click = standardClick();
    const auto& reference = standardTemplate();
    const auto& straight = builtInGrooves[0].groove;

    std::vector<double> deviations;
    for (int d = -9; d <= 9; ++d)
        deviations.push_back (0.05 * d);

    const auto sixteenthOf = [] (size_t j) { return 4.0 * (double) (j + 1); };
    std::vector<float> input ((size_t) sampleOfSixteenth (sixteenthOf (deviations.size()) + 4), 0.0f);
    std::vector<std::int64_t> played;

    for (size_t j = 0; j < deviations.size(); ++j)
    {
        played.push_back (sampleOfSixteenth (sixteenthOf (j) + deviations[j]));
        played.push_back (sampleOfSixteenth (sixteenthOf (j) + 2.0));
    }

    for (auto at : played)
        addAt (input, at, click);

    auto engine = preparedEngine();
    const auto found = findClicks (run (*engine, transparentSettings (0, 1.0f, 1.0f), input).output, reference);

    ASSERT_EQ (found.size(), played.size()) << "each click heard once: none lost, none doubled";

    for (size_t i = 0; i < played.size(); ++i)
    {
        const auto expected = expectedMove (played[i], straight, 1.0f, 1.0f);
        EXPECT_NEAR ((double) (found[i].inputPosition - played[i]), expected.shiftSamples, 1.0) << "click " << i;
        EXPECT_NEAR (found[i].level, expected.gain, 0.03) << "click " << i << " is heard whole, not cut by a crossfade";
    }
}

struct CloseHitsCase
{
    int gapMs;
    bool firstEarly;    // the first hit is moved early and the second late, or the other way round
};

class CloseHits : public ::testing::TestWithParam<CloseHitsCase>
{
};

TEST_P (CloseHits, AreNeitherLostNorDoubledNorCut)
{
    // Two clicks as close as the onset detector lets them be, pulled far apart in opposite
    // directions: the first played late (moved early) and the second early (moved late), or the
    // reverse. The crossfade between their two delays has to fall between them: neither may be
    // heard twice, lost or cut short.
    const auto param = GetParam();
    const auto& click = standardClick();
    const auto& reference = standardTemplate();
    const auto& straight = builtInGrooves[0].groove;

    const auto gapSixteenths = param.gapMs * 0.001 * sampleRate / samplesPerSixteenth;
    const auto first = 8.0 + (param.firstEarly ? 0.2 : -0.3);
    const std::int64_t played[] = { sampleOfSixteenth (first), sampleOfSixteenth (first + gapSixteenths) };

    std::vector<float> input ((size_t) sampleOfSixteenth (16.0), 0.0f);
    for (auto at : played)
        addAt (input, at, click);

    auto engine = preparedEngine();
    const auto result = run (*engine, transparentSettings (0, 1.0f, 1.0f), input);
    ASSERT_EQ (hitsOnly (result.log).size(), 2u) << "the detector takes both clicks";

    // Down to a tenth of the click's level: a faint copy is still a hit heard twice.
    const auto found = findClicks (result.output, reference, 0.1);
    ASSERT_EQ (found.size(), 2u) << "each click heard once: none lost, none doubled";

    const Expected wanted[] = { expectedMove (played[0], straight, 1.0f, 1.0f), expectedMove (played[1], straight, 1.0f, 1.0f) };
    ASSERT_GT (std::abs (wanted[1].shiftSamples - wanted[0].shiftSamples), 1500.0) << "the case pulls the two apart";

    EXPECT_NEAR ((double) (found[0].inputPosition - played[0]), wanted[0].shiftSamples, 1.0);

    // The second goes the groove's way from the first, as far as the spacing leaves room for.
    const auto secondShift = (double) (found[1].inputPosition - played[1]);
    EXPECT_GE (secondShift, std::min (wanted[0].shiftSamples, wanted[1].shiftSamples) - 1.0);
    EXPECT_LE (secondShift, std::max (wanted[0].shiftSamples, wanted[1].shiftSamples) + 1.0);

    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR (found[i].level, wanted[i].gain, 0.03) << "click " << i << " is heard whole";
}

std::vector<CloseHitsCase> closeHitsCases()
{
    std::vector<CloseHitsCase> cases;
    for (int gap : { 45, 46, 48, 50, 52, 55, 58, 60 })
        for (bool firstEarly : { true, false })
            cases.push_back ({ gap, firstEarly });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Gaps, CloseHits, ::testing::ValuesIn (closeHitsCases()),
                          [] (const auto& testInfo)
                          {
                              const auto& c = testInfo.param;
                              return testSupport::caseName (std::to_string (c.gapMs) + " ms " + (c.firstEarly ? "early then late" : "late then early"),
                                                            testInfo.index);
                          });

TEST (Reswing, ThinnedHitsFallToTheGainFloorOnTheHashedSixteenths)
{
    // Loud clicks on the beats keep the level average up; quiet ones on the eighths between are
    // thinned where 0.3 x stoka beats the hash (salt 255) and "909 RAK" has a step chance below
    // 0.05. A thinned hit is held at the envelope's floor of 0.2, not silenced.
    const auto& loud = standardClick();
    const auto quiet = clickShape (clickLevel * 0.25f);
    const auto& reference = standardTemplate();

    constexpr int bars = 4;
    std::vector<float> input ((size_t) sampleOfSixteenth (16 * bars + 4), 0.0f);
    std::vector<int> quietSixteenths;

    for (int k = 0; k < 16 * bars; k += 2)
    {
        addAt (input, sampleOfSixteenth (k), k % 4 == 0 ? loud : quiet);
        if (k % 4 == 2)
            quietSixteenths.push_back (k);
    }

    auto settings = transparentSettings (0, 1.0f, 1.0f);
    settings.stoka = 1.0f;
    auto engine = preparedEngine();
    const auto found = findClicks (run (*engine, settings, input).output, reference, 0.03);

    int thinned = 0;

    for (auto k : quietSixteenths)
    {
        const auto at = sampleOfSixteenth (k);
        const auto match = std::find_if (found.begin(), found.end(), [at] (const auto& f) { return std::abs (f.inputPosition - at) <= 2; });
        ASSERT_NE (match, found.end()) << "sixteenth " << k;

        const auto isThinned = 0.3f > draw (k, 255);
        const auto velocityGain = 1.0 + (0.5 * builtInGrooves[0].groove.velocity[k % 16] - 0.45) * 0.8;
        const auto expected = 0.25 * (isThinned ? 0.2 : velocityGain);
        EXPECT_NEAR (match->level, expected, 0.01) << "sixteenth " << k << (isThinned ? " (thinned)" : "");
        thinned += isThinned ? 1 : 0;
    }

    EXPECT_GT (thinned, 0);
    EXPECT_LT (thinned, (int) quietSixteenths.size());
}
} // namespace
