#include "HitsTestRig.h"
#include <gtest/gtest.h>
#include <ostream>

using namespace hitsrig;

namespace
{
struct ShapeCase
{
    const char* name;
    std::vector<float> (*make)();
    glb::HitClass expected;
};

void PrintTo (const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<float> click() { return clickShape (0.5f); }                          // 5 ms
std::vector<float> tick() { return noiseClick (0.5f, 96.0); }                      // 12 ms of bright noise
std::vector<float> sineStab() { return toneShape (220.0, 1, 0.0, 200.0, 0.4f); }
std::vector<float> shortSineStab() { return toneShape (220.0, 1, 0.0, 25.0, 0.4f); }      // over before 50 ms
std::vector<float> roughVoice() { return toneShape (150.0, 30, 1.0, 200.0, 0.015f); }  // partials up to 4.5 kHz
std::vector<float> noiseSwell() { return darkSwell (150.0, 150.0, 600.0, 1.5f); }

class HitShapeClass : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P (HitShapeClass, eachShapeGetsItsClass)
{
    // One shape on a sixteenth, alone: the class is settled by a second look at the hit when it
    // still sounds 20 ms in. A hit that is over sooner than the rules for long hits can read keeps
    // the class its short window shows. A sustained shape may be taken again by the detector as
    // its 45 ms refractory time ends; the hit of interest is the one at the shape's start.
    const auto& c = GetParam();
    std::vector<float> input ((size_t) sampleOfSixteenth (16), 0.0f);
    addAt (input, sampleOfSixteenth (8), c.make());

    auto engine = preparedEngine();
    const auto log = hitsOnly (run (*engine, transparentSettings (0, 0.0f, 1.0f), input).log);

    ASSERT_FALSE (log.empty());
    EXPECT_NEAR (4.0 * log[0].beat, 8.0, 0.05) << "the first hit is the shape's start";
    EXPECT_EQ (log[0].kind, (int) c.expected);
}

INSTANTIATE_TEST_SUITE_P (Shapes, HitShapeClass,
                          ::testing::Values (ShapeCase { "click", click, glb::HitClass::klick },
                                             ShapeCase { "brightTick", tick, glb::HitClass::tick },
                                             ShapeCase { "sineStab", sineStab, glb::HitClass::ton },
                                             ShapeCase { "shortSineStab", shortSineStab, glb::HitClass::klick },
                                             ShapeCase { "roughVoice", roughVoice, glb::HitClass::rost },
                                             ShapeCase { "darkSwell", noiseSwell, glb::HitClass::brus }),
                          [] (const auto& info) { return std::string (info.param.name); });

constexpr std::uint32_t throwSalt = 51799u;

/** The throw macro fully open at full chance, a quarter-note echo with a single repeat, and
    only the given throw switches on. */
EngineSettings lateThrowSettings (std::initializer_list<glb::HitClass> switchedOn)
{
    auto s = transparentSettings (0, 0.0f, 1.0f);
    s.glimbo = 0.9f;
    s.kast = 1.0f;
    s.kasttid = 2;
    s.aterkoppling = 0.0f;

    for (auto& on : s.throwClass)
        on = false;
    for (auto c : switchedOn)
        s.throwClass[(int) c] = true;

    return s;
}

/** The chance of a hit on the given sixteenth at full throw chance beats its draw. */
bool predictedThrow (std::int64_t sixteenth)
{
    const auto beat = sixteenth >= 0 ? sixteenth / 4 : -((-sixteenth) / 4);
    auto weight = 0.15;

    if (positiveModulo (beat, 4) == 3)
    {
        const auto bar = (std::int64_t) std::floor ((double) sixteenth / 16.0);
        weight = bar >= 0 && bar % 16 == 15 ? 1.0 : bar >= 0 && bar % 8 == 7 ? 0.8 : bar >= 0 && bar % 4 == 3 ? 0.6 : 0.3;
    }

    return (float) (0.25 + 0.75 * weight) > draw (sixteenth, throwSalt);
}

double energy (const std::vector<float>& x, std::int64_t from, std::int64_t to)
{
    double sum = 0.0;
    for (auto i = std::max<std::int64_t> (from, 0); i < std::min<std::int64_t> (to, (std::int64_t) x.size()); ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return sum;
}

struct LateClassCase
{
    const char* name;
    std::vector<float> (*make)();
    glb::HitClass hitClass;
    glb::HitClass others[2];        // the other two classes only a second look gives
};

void PrintTo (const LateClassCase& c, std::ostream* os)
{
    *os << c.name;
}

class HitsLateThrow : public ::testing::TestWithParam<LateClassCase>
{
};

TEST_P (HitsLateThrow, thePredictedHitsAreThrownAndComeBackABeatLater)
{
    // The shape on the second and the last beat of bars 12 to 17 (the last beat of bar 15 closes
    // a 16-bar phrase). With only its class switched on, exactly the hits whose chance beats
    // their draw are thrown, and the echo line brings each of those back a beat later; with only
    // the other late classes switched on nothing is thrown and nothing comes back.
    const auto& c = GetParam();
    constexpr int firstBar = 12, count = 12;
    const auto beat = 4.0 * samplesPerSixteenth;
    const auto startBeat = 4.0 * firstBar;
    const auto sixteenthOf = [] (int i) { return 4 + 8 * i; };

    std::vector<float> input ((size_t) sampleOfSixteenth (sixteenthOf (count) + 8), 0.0f);
    for (int i = 0; i < count; ++i)
        addAt (input, sampleOfSixteenth (sixteenthOf (i)), c.make());

    const auto runWith = [&] (std::initializer_list<glb::HitClass> on)
    {
        auto engine = preparedEngine();
        return run (*engine, lateThrowSettings (on), input, startBeat);
    };

    const auto thrown = runWith ({ c.hitClass });
    const auto others = runWith ({ c.others[0], c.others[1] });
    const auto none = runWith ({});

    // The hits at the shapes' starts; a sustained shape may be taken again later, which the
    // first look settles as a click or a tick: never thrown here.
    const auto onGrid = [&] (const std::vector<glb::DialEvent>& log)
    {
        std::vector<glb::DialEvent> starts;
        for (const auto& e : hitsOnly (log))
        {
            const auto sixteenth = 4.0 * e.beat - 4.0 * startBeat;
            if (std::abs (sixteenth / 4.0 - std::round (sixteenth / 4.0)) < 0.02)
                starts.push_back (e);
            else
                EXPECT_EQ (e.thrown, 0) << "a later take at sixteenth " << sixteenth;
        }
        return starts;
    };

    const auto hits = onGrid (thrown.log);
    const auto otherHits = onGrid (others.log);
    ASSERT_EQ (hits.size(), (size_t) count);
    ASSERT_EQ (otherHits.size(), (size_t) count);

    const auto latency = standardTemplate().latency;
    const auto echoWindow = (std::int64_t) (0.4 * sampleRate);
    double echoInside = 0.0, echoOutside = 0.0;
    int thrownCount = 0;

    std::vector<float> difference (input.size()), otherDifference (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        difference[i] = thrown.output[i] - none.output[i];
        otherDifference[i] = others.output[i] - none.output[i];
    }

    std::vector<bool> inEcho (input.size(), false);

    for (int i = 0; i < count; ++i)
    {
        const auto sixteenth = (std::int64_t) (16 * firstBar + sixteenthOf (i));
        const auto expected = predictedThrow (sixteenth);
        EXPECT_EQ (hits[(size_t) i].kind, (int) c.hitClass) << "sixteenth " << sixteenth;
        EXPECT_EQ (hits[(size_t) i].thrown != 0, expected) << "sixteenth " << sixteenth;
        EXPECT_EQ (otherHits[(size_t) i].thrown, 0) << "sixteenth " << sixteenth;

        const auto at = sampleOfSixteenth (sixteenthOf (i)) + latency;
        const auto hitEnergy = energy (none.output, at, at + (std::int64_t) (0.2 * sampleRate));
        const auto from = at + (std::int64_t) beat, to = from + echoWindow;
        const auto echo = energy (difference, from, to);

        if (! expected)
            EXPECT_LT (echo, 1.0e-4 * hitEnergy) << "no echo of sixteenth " << sixteenth;

        if (expected)
        {
            ++thrownCount;
            EXPECT_GT (echo, 0.02 * hitEnergy) << "the echo of sixteenth " << sixteenth;
            echoInside += echo;
            for (auto k = from; k < std::min<std::int64_t> (to, (std::int64_t) inEcho.size()); ++k)
                inEcho[(size_t) k] = true;
        }
    }

    for (size_t k = 0; k < difference.size(); ++k)
        if (! inEcho[k])
            echoOutside += (double) difference[k] * difference[k];

    EXPECT_GE (thrownCount, 3);
    // All but the room's faint tail of the echoes lies in the beat after the thrown hits.
    EXPECT_LT (echoOutside, 0.01 * echoInside) << "echoes only a beat after thrown hits";
    EXPECT_LT (energy (otherDifference, 0, (std::int64_t) otherDifference.size()), 1.0e-12) << "nothing thrown";
}

INSTANTIATE_TEST_SUITE_P (
    Classes, HitsLateThrow,
    ::testing::Values (LateClassCase { "ton", sineStab, glb::HitClass::ton, { glb::HitClass::rost, glb::HitClass::brus } },
                       LateClassCase { "rost", roughVoice, glb::HitClass::rost, { glb::HitClass::ton, glb::HitClass::brus } },
                       LateClassCase { "brus", noiseSwell, glb::HitClass::brus, { glb::HitClass::rost, glb::HitClass::ton } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (HitsLateThrow, theWindowRunsFromTheSettlingToWhereTheFirstLookWouldHaveEndedIt)
{
    // A sine stab on the last beat of bar 15, moved by "909 SHUFFLE" (an odd sixteenth), with
    // only TON switched on: the first look (a click) does not throw it; 120 ms in, its pitch
    // settles it as TON, and the send opens then, until 1.6 sixteenths after the moved hit
    // leaves the reswing delay.
    auto settings = lateThrowSettings ({ glb::HitClass::ton });
    settings.dna = 1;
    settings.mangd = 1.0f;

    const auto startBeat = 4.0 * 15;
    const auto at = sampleOfSixteenth (13);
    std::vector<float> input ((size_t) (at + 5760 + 600), 0.0f);
    addAt (input, at, sineStab());

    auto engine = preparedEngine();
    std::vector<int> windowsAtBlock;
    const auto log = run (*engine, settings, input, startBeat, true,
                          [&] (EffectEngine& e, EngineSettings&, std::int64_t) { windowsAtBlock.push_back (e.throwWindowCount); }).log;

    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].kind, (int) glb::HitClass::ton);
    EXPECT_EQ (log[0].thrown, 1);
    ASSERT_EQ (engine->throwWindowCount, 1);

    const auto onset = (std::int64_t) std::llround (((double) log[0].beat - startBeat) / beatsPerSample);
    const auto settledAt = onset + engine->pitchReadLength;
    const auto shift = (std::int64_t) (samplesPerSixteenth * 4.0 * (double) log[0].length);
    const auto& window = engine->throwWindows[0];

    EXPECT_EQ (window.start, settledAt);
    EXPECT_NEAR ((double) window.end, (double) (onset + engine->baseDelay + shift + (std::int64_t) (1.6 * samplesPerSixteenth)), 1.0);
    EXPECT_GT (shift, 800) << "the shuffle moved it";

    // No window before the settling.
    const auto blockOfSettling = (size_t) (settledAt / blockSize);
    for (size_t b = 0; b <= blockOfSettling && b < windowsAtBlock.size(); ++b)
        EXPECT_EQ (windowsAtBlock[b], 0) << "block " << b;
}
} // namespace

namespace
{
struct EarlyThrowCase
{
    const char* name;
    bool klickSwitch;       // the first look's class (a click) throws it by chance
    bool request;           // KASTA NU takes it at the first look
};

void PrintTo (const EarlyThrowCase& c, std::ostream* os)
{
    *os << c.name;
}

class HitsThrownOnce : public ::testing::TestWithParam<EarlyThrowCase>
{
};

TEST_P (HitsThrownOnce, aHitThrownByTheFirstLookIsNotThrownAgain)
{
    // A sine stab closing bar 15, where the chance always wins, with TON switched on: thrown at
    // 20 ms as a click (by its switch or by the request), it keeps that one window when the
    // second look makes it TON.
    const auto& c = GetParam();
    auto settings = lateThrowSettings ({ glb::HitClass::ton });
    settings.throwClass[(int) glb::HitClass::klick] = c.klickSwitch;

    const auto at = sampleOfSixteenth (12);
    std::vector<float> input ((size_t) (at + 5760 + 600), 0.0f);
    addAt (input, at, sineStab());

    auto engine = preparedEngine();
    engine->throwRequest = c.request;
    const auto log = run (*engine, settings, input, 4.0 * 15).log;

    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].kind, (int) glb::HitClass::ton);
    EXPECT_EQ (log[0].thrown, 1);
    ASSERT_EQ (engine->throwWindowCount, 1);
    EXPECT_LT (engine->throwWindows[0].start, at + engine->baseDelay + 100) << "the first look's window, not one at the settling";
    EXPECT_FALSE (engine->throwRequest.load());
}

INSTANTIATE_TEST_SUITE_P (Ways, HitsThrownOnce,
                          ::testing::Values (EarlyThrowCase { "byTheClickSwitch", true, false },
                                             EarlyThrowCase { "byTheRequest", false, true }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace

TEST (HitsSecondLook, aSineStabIsATonAtEveryRate)
{
    // The second look's window is sized at prepare: at 192 kHz the 160 ms it may read are 30720
    // samples, far beyond the first look's 2048.
    for (const double fs : { 44100.0, 96000.0, 192000.0 })
    {
        auto engine = std::make_unique<EffectEngine>();
        engine->prepare (fs, 5);

        std::vector<float> input ((size_t) fs, 0.0f);
        const auto at = (size_t) (0.25 * fs);
        for (size_t k = 0; k < (size_t) (0.2 * fs); ++k)
        {
            const auto t = (double) k / fs;
            const auto envelope = std::min ({ 1.0, t / 0.003, (0.2 - t) / 0.005 });
            input[at + k] = (float) (0.4 * envelope * std::sin (6.283185307179586 * 220.0 * t));
        }

        auto right = input;
        for (size_t done = 0; done < input.size(); done += 256)
            engine->process (transparentSettings (0, 0.0f, 1.0f), bpm, (double) done * bpm / 60.0 / fs, true,
                             input.data() + done, right.data() + done, (int) std::min<size_t> (256, input.size() - done));

        ASSERT_EQ (engine->hitLogIndex, 1) << fs << " Hz: one hit";
        EXPECT_EQ (engine->hitLog[0].kind, (int) glb::HitClass::ton) << fs << " Hz";
        EXPECT_EQ (engine->pendingOnsetCount, 0) << fs << " Hz: settled and gone";
    }
}
