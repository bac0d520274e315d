#include "HitsTestRig.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>

using namespace hitsrig;

namespace
{
constexpr std::uint32_t throwSalt = 51799u;

/** Throw settings: the throw macro fully open ("glimbo" 0.9), the switches as given. */
EngineSettings throwSettings (float kast, bool everySwitch)
{
    auto s = transparentSettings (0, 0.0f, 1.0f);
    s.glimbo = 0.9f;
    s.kast = kast;
    if (everySwitch)
        for (auto& on : s.throwClass)
            on = true;
    return s;
}

/** The weight of a sixteenth's place in the phrase, worked out from bars and beats. */
double phraseWeight (std::int64_t sixteenth)
{
    const auto beat = sixteenth >= 0 ? sixteenth / 4 : -((-sixteenth) / 4);   // toward zero
    if (positiveModulo (beat, 4) != 3)
        return 0.15;

    const auto bar = (std::int64_t) std::floor ((double) sixteenth / 16.0);
    if (bar >= 0 && bar % 16 == 15)
        return 1.0;
    if (bar >= 0 && bar % 8 == 7)
        return 0.8;
    if (bar >= 0 && bar % 4 == 3)
        return 0.6;
    return 0.3;
}

/** Clicks on every eighth note from the given sixteenth on, `count` of them. */
std::vector<float> eighths (int count)
{
    std::vector<float> input ((size_t) sampleOfSixteenth (2 * count + 2), 0.0f);
    for (int i = 0; i < count; ++i)
        addAt (input, sampleOfSixteenth (2 * i), standardClick());
    return input;
}

struct Stretch
{
    const char* name;
    int firstBar;
    int bars;
};

using testSupport::operator<<;

class HitsThrowSet : public ::testing::TestWithParam<Stretch>
{
};

TEST_P (HitsThrowSet, ThrownHitsAreExactlyTheHashedOnes)
{
    // With every switch on and the chance at 1, a hit is thrown when (0.25 + 0.75 K) beats the
    // hash of its sixteenth: always on the last beat of bars 15, 31, ...
    const auto [name, firstBar, bars] = GetParam();
    const auto count = bars * 8;
    const auto startBeat = 4.0 * firstBar;

    auto engine = preparedEngine();
    const auto log = hitsOnly (run (*engine, throwSettings (1.0f, true), eighths (count), startBeat).log);
    ASSERT_EQ (log.size(), (size_t) count);

    int phraseEnds = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto sixteenth = (std::int64_t) (16 * firstBar + 2 * i);
        const auto weight = phraseWeight (sixteenth);
        const auto expected = (float) (0.25 + 0.75 * weight) > draw (sixteenth, throwSalt);

        EXPECT_EQ (log[(size_t) i].thrown != 0, expected) << "sixteenth " << sixteenth;

        if (weight == 1.0)
        {
            EXPECT_EQ (log[(size_t) i].thrown, 1) << "the close of a 16-bar phrase, sixteenth " << sixteenth;
            ++phraseEnds;
        }
    }

    EXPECT_FALSE (engine->isThrowRequested());

    if (firstBar <= 15 && firstBar + bars > 15)
    {
        EXPECT_EQ (phraseEnds, 2 * (1 + (firstBar + bars > 31 ? 1 : 0)));
    }
}

INSTANTIATE_TEST_SUITE_P (Stretches, HitsThrowSet,
                          ::testing::Values (Stretch { "aroundBars15And31", 13, 20 }, Stretch { "preRoll", -2, 3 }),
                          [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST (HitsThrow, TheWindowOpensWhenTheMovedHitLeavesTheDelay)
{
    // One thrown click on the last beat of bar 15, moved by "909 SHUFFLE" (an odd sixteenth):
    // the send opens as the moved hit leaves the reswing delay, for 1.6 sixteenths.
    auto settings = throwSettings (1.0f, true);
    settings.dna = 1;
    settings.mangd = 1.0f;

    const auto sixteenth = 15 * 16 + 13;
    const auto startBeat = 4.0 * 15;
    const auto at = sampleOfSixteenth (13);
    std::vector<float> input ((size_t) at + 1200, 0.0f);
    addAt (input, at, standardClick());

    auto engine = preparedEngine();
    const auto log = run (*engine, settings, input, startBeat).log;

    ASSERT_EQ (log.size(), 1u);
    ASSERT_EQ (log[0].thrown, 1);
    ASSERT_EQ (engine->getThrows().getWindowCount(), 1);

    const auto onsetSixteenths = 4.0 * startBeat + (double) at * 4.0 * beatsPerSample;
    const auto shift = (std::int64_t) (samplesPerSixteenth * (0.16 - (onsetSixteenths - sixteenth)));
    EXPECT_NEAR ((double) engine->getThrows().getWindow (0).start, (double) (at + engine->getBaseDelay() + shift), 1.0);
    EXPECT_EQ (engine->getThrows().getWindow (0).end - engine->getThrows().getWindow (0).start, (std::int64_t) (1.6 * samplesPerSixteenth));
}

TEST (HitsThrow, AThrownHitIsHeardAgainOneEchoLater)
{
    // KASTA NU on a lone click with the echo time at a quarter note: the echo line repeats it a
    // beat later (give or take the 0.6 ms wobble); without the request nothing comes back.
    auto settings = transparentSettings (0, 0.0f, 1.0f);
    settings.kasttid = 2;
    settings.aterkoppling = 0.0f;

    const auto at = sampleOfSixteenth (4);
    const auto beat = (std::int64_t) samplesPerSixteenth * 4;
    std::vector<float> input ((size_t) (at + beat + 4800), 0.0f);
    addAt (input, at, standardClick());

    const auto energyAround = [&] (const std::vector<float>& y, std::int64_t from, std::int64_t to)
    {
        double sum = 0.0;
        for (auto i = from; i < to; ++i)
            sum += (double) y[(size_t) i] * y[(size_t) i];
        return sum;
    };

    const auto latency = standardTemplate().latency + 32;
    double echoes[2] {};

    for (const bool request : { false, true })
    {
        auto engine = preparedEngine();

        if (request)
            engine->requestThrow();

        const auto output = run (*engine, settings, input).output;
        const auto clickEnergy = energyAround (output, at + latency - 100, at + latency + 400);
        echoes[request ? 1 : 0] = energyAround (output, at + latency + beat - 100, at + latency + beat + 400) / clickEnergy;
    }

    EXPECT_LT (echoes[0], 1.0e-6);
    EXPECT_GT (echoes[1], 0.05);
}

struct RequestCase
{
    const char* name;
    float kast;
    bool everySwitch;
    double startBeat;
};

class HitsThrowRequest : public ::testing::TestWithParam<RequestCase>
{
};

TEST_P (HitsThrowRequest, KastaNuThrowsTheNextHitThatIsNotAKick)
{
    // A kick first, then clicks on eighths; the request is raised before the kick. A hit that
    // the chance throws leaves the request for the next one.
    const auto& c = GetParam();
    auto settings = throwSettings (c.kast, c.everySwitch);

    std::vector<float> input ((size_t) sampleOfSixteenth (14), 0.0f);
    std::vector<float> kick ((size_t) 9600);
    for (size_t k = 0; k < kick.size(); ++k)
        kick[k] = 0.8f * (float) std::sin (6.283185307179586 * 50.0 * (double) k / sampleRate)
                  * (float) std::exp (-(double) k / 2400.0);
    addAt (kick, 0, clickShape (0.05f));
    addAt (input, 0, kick);

    constexpr int clicks = 5;
    for (int i = 1; i <= clicks; ++i)
        addAt (input, sampleOfSixteenth (2 * i), standardClick());

    auto engine = preparedEngine();
    engine->requestThrow();
    const auto log = hitsOnly (run (*engine, settings, input, c.startBeat).log);

    ASSERT_EQ (log.size(), (size_t) clicks + 1);
    EXPECT_EQ (log[0].accent, 1) << "the kick";
    EXPECT_EQ (log[0].thrown, 0);

    const auto firstSixteenth = (std::int64_t) std::llround (4.0 * c.startBeat);
    bool requestWaiting = true;
    int thrownByRequest = 0;

    for (int i = 1; i <= clicks; ++i)
    {
        const auto sixteenth = firstSixteenth + 2 * i;
        const auto chance = (float) (0.25 + 0.75 * phraseWeight (sixteenth)) * c.kast;   // the throw macro is 1
        const auto byChance = settings.throwClass[log[(size_t) i].kind] && chance > draw (sixteenth, throwSalt);
        const auto byRequest = ! byChance && requestWaiting;
        requestWaiting = requestWaiting && ! byRequest;
        thrownByRequest += byRequest ? 1 : 0;

        EXPECT_EQ (log[(size_t) i].thrown != 0, byChance || byRequest) << "click " << i << ", sixteenth " << sixteenth;
    }

    EXPECT_EQ (thrownByRequest, 1);
    EXPECT_FALSE (engine->isThrowRequested()) << "consumed once";
}

INSTANTIATE_TEST_SUITE_P (
    Cases, HitsThrowRequest,
    ::testing::Values (
        // No chance and the default switches (RÖST and TON, which a 20 ms window never gives):
        // the first click takes the request.
        RequestCase { "noChance", 0.0f, false, 0.0 },
        // Full chance: the first two clicks close bar 15 and are thrown by chance, so the
        // request goes to the first later click that the chance passes over.
        RequestCase { "phraseEndTakesItsOwnThrow", 1.0f, true, 4.0 * 15 + 2.5 }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });
} // namespace
