#include "HitsTestRig.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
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

using testSupport::operator<<;

std::vector<float> click() { return clickShape (0.5f); }                          // 5 ms
std::vector<float> tick() { return noiseClick (0.5f, 96.0); }                      // 12 ms of bright noise
std::vector<float> sineStab() { return toneShape (220.0, 1, 0.0, 200.0, 0.4f); }
std::vector<float> shortSineStab() { return toneShape (220.0, 1, 0.0, 25.0, 0.4f); }      // over before 50 ms
std::vector<float> roughVoice() { return toneShape (150.0, 30, 1.0, 200.0, 0.015f); }  // partials up to 4.5 kHz
std::vector<float> noiseSwell() { return darkSwell (150.0, 150.0, 600.0, 1.5f); }

class HitShapeClass : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P (HitShapeClass, EachShapeGetsItsClass)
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
                          [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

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

struct LateClassCase
{
    const char* name;
    std::vector<float> (*make)();
    glb::HitClass hitClass;
    glb::HitClass others[2];        // the other two classes only a second look gives
};

class HitsLateThrow : public ::testing::TestWithParam<LateClassCase>
{
};

TEST_P (HitsLateThrow, ThePredictedHitsAreThrownAndComeBackABeatLater)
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
        const auto hitEnergy = testsignals::energy (none.output, at, at + (std::int64_t) (0.2 * sampleRate));
        const auto from = at + (std::int64_t) beat, to = from + echoWindow;
        const auto echo = testsignals::energy (difference, from, to);

        if (! expected)
        {
            EXPECT_LT (echo, 1.0e-4 * hitEnergy) << "no echo of sixteenth " << sixteenth;
        }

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
    EXPECT_LT (testsignals::energy (otherDifference, 0, (std::int64_t) otherDifference.size()), 1.0e-12) << "nothing thrown";
}

INSTANTIATE_TEST_SUITE_P (
    Classes, HitsLateThrow,
    ::testing::Values (LateClassCase { "ton", sineStab, glb::HitClass::ton, { glb::HitClass::rost, glb::HitClass::brus } },
                       LateClassCase { "rost", roughVoice, glb::HitClass::rost, { glb::HitClass::ton, glb::HitClass::brus } },
                       LateClassCase { "brus", noiseSwell, glb::HitClass::brus, { glb::HitClass::rost, glb::HitClass::ton } }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST (HitsLateThrow, TheWindowIsTheFirstLooksButOpensOnlyAtTheSettling)
{
    // A sine stab on the last beat of bar 15, moved by "909 SHUFFLE" (an odd sixteenth), with
    // only TON switched on: the first look (a click) does not throw it; 120 ms in, its pitch
    // settles it as TON, and only then is a window added: the one the first look would have
    // opened, from the moment the moved hit left the reswing delay, for 1.6 sixteenths.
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
                          [&] (EffectEngine& e, EngineSettings&, std::int64_t) { windowsAtBlock.push_back (e.getThrows().getWindowCount()); }).log;

    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].kind, (int) glb::HitClass::ton);
    EXPECT_EQ (log[0].thrown, 1);
    ASSERT_EQ (engine->getThrows().getWindowCount(), 1);

    const auto onset = (std::int64_t) std::llround (((double) log[0].beat - startBeat) / beatsPerSample);
    const auto settledAt = onset + engine->getHits().getPitchReadLength();
    const auto shift = (std::int64_t) (samplesPerSixteenth * 4.0 * (double) log[0].length);
    const auto& window = engine->getThrows().getWindow (0);
    const auto leaves = onset + engine->getBaseDelay() + shift;

    EXPECT_NEAR ((double) window.start, (double) leaves, 1.0);
    EXPECT_NEAR ((double) window.end, (double) (leaves + (std::int64_t) (1.6 * samplesPerSixteenth)), 1.0);
    EXPECT_GT (shift, 800) << "the shuffle moved it";
    EXPECT_LT (window.start, settledAt - 2000) << "the window began long before the settling";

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
    bool tonSwitch;         // the class the second look gives it may be thrown
};

class HitsThrownOnce : public ::testing::TestWithParam<EarlyThrowCase>
{
};

TEST_P (HitsThrownOnce, AHitThrownByTheFirstLookIsNotThrownAgainAndKeepsItsClass)
{
    // A sine stab closing bar 15, where the chance always wins: thrown at 20 ms as a click (by
    // its switch or by the request), it keeps that one window when the second look makes it a
    // TON, and its log entry keeps the class it was thrown as, whether TON may be thrown or not.
    const auto& c = GetParam();
    auto settings = lateThrowSettings ({});
    settings.throwClass[(int) glb::HitClass::klick] = c.klickSwitch;
    settings.throwClass[(int) glb::HitClass::ton] = c.tonSwitch;

    const auto at = sampleOfSixteenth (12);
    std::vector<float> input ((size_t) (at + 5760 + 600), 0.0f);
    addAt (input, at, sineStab());

    auto engine = preparedEngine();
    if (c.request)
        engine->requestThrow();

    const auto log = run (*engine, settings, input, 4.0 * 15).log;

    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].kind, (int) glb::HitClass::klick) << "the class it was thrown as";
    EXPECT_EQ (log[0].thrown, 1);
    EXPECT_EQ (engine->getHits().getPendingOnsetCount(), 0) << "the second look has settled it";
    ASSERT_EQ (engine->getThrows().getWindowCount(), 1);
    EXPECT_LT (engine->getThrows().getWindow (0).start, at + engine->getBaseDelay() + 100) << "the first look's window, not one at the settling";
    EXPECT_FALSE (engine->isThrowRequested());
}

INSTANTIATE_TEST_SUITE_P (Ways, HitsThrownOnce,
                          ::testing::Values (EarlyThrowCase { "byTheClickSwitch", true, false, true },
                                             EarlyThrowCase { "byTheRequest", false, true, true },
                                             EarlyThrowCase { "byTheClickSwitchWithTonOff", true, false, false },
                                             EarlyThrowCase { "byTheRequestWithTonOff", false, true, false }),
                          [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });
} // namespace

TEST (HitsSecondLook, ASineStabIsATonAtEveryRate)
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

        ASSERT_EQ (engine->getHits().getLogIndex(), 1) << fs << " Hz: one hit";
        EXPECT_EQ (engine->getHits().getLog()[0].kind, (int) glb::HitClass::ton) << fs << " Hz";
        EXPECT_EQ (engine->getHits().getPendingOnsetCount(), 0) << fs << " Hz: settled and gone";
    }
}

namespace
{
/** A hit the second look settles, made at any rate: a harmonic tone (partials falling as 1/p,
    or all alike) or a burst of white or darkened noise, with a 2 ms attack and a 5 ms release. */
struct SettleCase
{
    const char* name;
    double fs;
    double hz;              // 0 for noise
    int partials;           // of a tone (negative: all as loud); for noise, a low-pass in Hz (0: white)
    double lengthMs;
    glb::HitClass expected;
    int settleAge;          // samples from the onset to the settling, as the look in one go gave
    bool thrown;
};

std::vector<float> settleShape (const SettleCase& c)
{
    std::vector<float> x ((size_t) (c.lengthMs * 0.001 * c.fs));
    std::uint32_t state = 2463534242u;
    double dark = 0.0;

    for (size_t k = 0; k < x.size(); ++k)
    {
        const auto t = (double) k / c.fs;
        const auto envelope = std::min ({ 1.0, t / 0.002, (c.lengthMs * 0.001 - t) / 0.005 });
        double v = 0.0;

        if (c.hz > 0.0)
        {
            for (int p = 1; p <= std::abs (c.partials); ++p)
                v += std::sin (6.283185307179586 * c.hz * p * t) / (c.partials > 0 ? p : 8);
        }
        else
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const auto white = (double) (state >> 8) / 8388608.0 - 1.0;
            dark += (white - dark) * (c.partials > 0 ? 1.0 - std::exp (-6.283185307179586 * c.partials / c.fs) : 1.0);
            v = c.partials > 0 ? 4.0 * dark : white;
        }

        x[k] = (float) (0.3 * envelope * v);
    }

    return x;
}

class HitsSettling : public ::testing::TestWithParam<SettleCase>
{
};

TEST_P (HitsSettling, TheClassTheThrowAndTheMomentAreThoseOfTheLookInOneGo)
{
    // The second look's work is spread over the samples of the hit. Hits that end before, around
    // and after the 50 ms the pitch rules need, and ones that sound past 120 and 160 ms, get the
    // class and the throw decision the look made in one sample gave, at the very same sample
    // (taken from that implementation): the settling comes not one sample later.
    const auto& c = GetParam();
    auto engine = std::make_unique<EffectEngine>();
    engine->prepare (c.fs, 5);

    auto settings = transparentSettings (0, 0.0f, 1.0f);
    settings.glimbo = 0.9f;
    settings.kast = 1.0f;
    for (auto& on : settings.throwClass)
        on = true;
    settings.throwClass[(int) glb::HitClass::klick] = false;
    settings.throwClass[(int) glb::HitClass::tick] = false;

    std::vector<float> input ((size_t) (0.5 * c.fs), 0.0f);
    const auto at = (size_t) (0.1 * c.fs);
    const auto shape = settleShape (c);
    std::copy (shape.begin(), shape.end(), input.begin() + (long) at);

    // The hit closes bar 15, where a switched-on class is always thrown.
    const auto startBeat = 63.0 - 0.1 * bpm / 60.0;
    std::int64_t onset = -1, settledAt = -1;

    for (size_t i = 0; i < input.size() && settledAt < 0; ++i)
    {
        auto left = input[i], right = input[i];
        engine->process (settings, bpm, startBeat + (double) i * bpm / 60.0 / c.fs, true, &left, &right, 1);

        if (onset < 0 && engine->getHits().getPendingOnsetCount() > 0)
            onset = engine->getHits().getPendingOnset (0).sample;

        if (onset < 0)
            continue;

        bool pending = false;
        for (int k = 0; k < engine->getHits().getPendingOnsetCount(); ++k)
            if (engine->getHits().getPendingOnset (k).sample == onset && ! engine->getHits().getPendingOnset (k).settled)
                pending = true;

        if (! pending)
            settledAt = (std::int64_t) i;
    }

    ASSERT_GE (onset, 0) << "the hit was taken";
    ASSERT_GE (settledAt, 0) << "and settled";
    EXPECT_NEAR ((double) onset, (double) at, 0.002 * c.fs) << "at its start";

    const auto& entry = engine->getHits().getLog()[0];
    EXPECT_EQ (entry.kind, (int) c.expected);
    EXPECT_EQ (entry.thrown != 0, c.thrown);
    EXPECT_EQ (settledAt - onset, (std::int64_t) c.settleAge);
}

INSTANTIATE_TEST_SUITE_P (
    LongHits, HitsSettling,
    ::testing::Values (SettleCase { "sine30ms48k", 48000.0, 220.0, 1, 30.0, glb::HitClass::klick, 1991, false },
                       SettleCase { "sine38ms48k", 48000.0, 220.0, 1, 38.0, glb::HitClass::klick, 2376, false },
                       SettleCase { "sine40ms48k", 48000.0, 220.0, 1, 40.0, glb::HitClass::ton, 2472, true },
                       SettleCase { "sine44ms48k", 48000.0, 220.0, 1, 44.0, glb::HitClass::ton, 2663, true },
                       SettleCase { "sine48ms48k", 48000.0, 220.0, 1, 48.0, glb::HitClass::ton, 2855, true },
                       SettleCase { "sine53ms48k", 48000.0, 220.0, 1, 53.0, glb::HitClass::ton, 3095, true },
                       SettleCase { "sine60ms48k", 48000.0, 220.0, 1, 60.0, glb::HitClass::ton, 3431, true },
                       SettleCase { "sine100ms48k", 48000.0, 220.0, 1, 100.0, glb::HitClass::ton, 5352, true },
                       SettleCase { "sine200ms48k", 48000.0, 220.0, 1, 200.0, glb::HitClass::ton, 5760, true },
                       SettleCase { "buzz80ms48k", 48000.0, 110.0, 12, 80.0, glb::HitClass::ton, 4364, true },
                       SettleCase { "noise55ms48k", 48000.0, 0.0, 0, 55.0, glb::HitClass::tick, 3126, false },
                       SettleCase { "noise200ms48k", 48000.0, 0.0, 0, 200.0, glb::HitClass::tick, 7680, false },
                       SettleCase { "darkNoise300ms48k", 48000.0, 0.0, 500, 300.0, glb::HitClass::brus, 7680, true },
                       SettleCase { "voice200ms48k", 48000.0, 150.0, 30, 200.0, glb::HitClass::ton, 5760, true },
                       SettleCase { "roughVoice200ms48k", 48000.0, 150.0, -30, 200.0, glb::HitClass::rost, 5760, true },
                       SettleCase { "roughVoice70ms48k", 48000.0, 150.0, -30, 70.0, glb::HitClass::rost, 3785, true },
                       SettleCase { "sine30ms192k", 192000.0, 220.0, 1, 30.0, glb::HitClass::klick, 7965, false },
                       SettleCase { "sine38ms192k", 192000.0, 220.0, 1, 38.0, glb::HitClass::klick, 9506, false },
                       SettleCase { "sine40ms192k", 192000.0, 220.0, 1, 40.0, glb::HitClass::ton, 9889, true },
                       SettleCase { "sine44ms192k", 192000.0, 220.0, 1, 44.0, glb::HitClass::ton, 10653, true },
                       SettleCase { "sine53ms192k", 192000.0, 220.0, 1, 53.0, glb::HitClass::ton, 12381, true },
                       SettleCase { "sine60ms192k", 192000.0, 220.0, 1, 60.0, glb::HitClass::ton, 13726, true },
                       SettleCase { "sine200ms192k", 192000.0, 220.0, 1, 200.0, glb::HitClass::ton, 23040, true },
                       SettleCase { "buzz80ms192k", 192000.0, 110.0, 12, 80.0, glb::HitClass::ton, 17454, true },
                       SettleCase { "noise55ms192k", 192000.0, 0.0, 0, 55.0, glb::HitClass::tick, 12555, false },
                       SettleCase { "noise200ms192k", 192000.0, 0.0, 0, 200.0, glb::HitClass::tick, 30720, false },
                       SettleCase { "darkNoise300ms192k", 192000.0, 0.0, 500, 300.0, glb::HitClass::brus, 30720, true },
                       SettleCase { "voice200ms192k", 192000.0, 150.0, 30, 200.0, glb::HitClass::ton, 23040, true }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });
} // namespace

namespace
{
/** The pitch estimate written out plainly, a lag at a time: what the search in steps must give
    to the bit. */
void plainPitch (const float* x, int n, float fs, float& frequency, float& confidence)
{
    frequency = confidence = 0.0f;
    const auto maxLag = std::min ((int) (fs / 60.0f), n / 2);
    const auto minLag = std::max ((int) (fs / 1200.0f), 2);
    const auto width = std::min ((int) (0.03f * fs), n - maxLag);

    if (maxLag <= minLag + 2 || width < 32)
        return;

    float cumulative = 0.0f, previous = 1.0f, bestValue = 1.0f;
    int best = 0;

    for (int tau = 1; tau <= maxLag; ++tau)
    {
        float d = 0.0f;
        for (int j = 0; j < width; j += 2)
            d += (x[j] - x[j + tau]) * (x[j] - x[j + tau]);

        cumulative += d;
        const auto normalised = cumulative > 0.0f ? (float) tau * d / cumulative : 1.0f;

        if (tau >= minLag)
        {
            if (normalised < 0.15f && normalised < previous)
            {
                best = tau;
                bestValue = normalised;
            }
            else if (best > 0 && bestValue < 0.15f)
                break;

            if (normalised < bestValue)
            {
                best = tau;
                bestValue = normalised;
            }
        }

        previous = normalised;
    }

    if (best > 0)
    {
        frequency = fs / (float) best;
        confidence = std::clamp (1.0f - bestValue, 0.0f, 1.0f);
    }
}

TEST (HitsPitchSearch, InStepsOfAnySizeItFindsWhatTheSearchInOneGoFinds)
{
    // Seeded windows of tones, tones in noise and noise at three rates and lengths from 26 to
    // 126 ms, searched in steps of random size while the samples arrive: the same frequency and
    // confidence, bit for bit, as the plain search in one go over analyseHit's stretch (and as
    // analyseHit's own).
    std::uint32_t state = 12345u;
    const auto next = [&state]
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };

    int estimates = 0;

    for (int trial = 0; trial < 60; ++trial)
    {
        const auto fs = trial % 3 == 0 ? 44100.0f : trial % 3 == 1 ? 48000.0f : 96000.0f;
        const auto n = (int) (fs * (0.026f + 0.1f * (float) (next() % 1000) / 1000.0f));
        const auto hz = 60.0f + (float) (next() % 500);
        const auto noise = (float) (trial % 4) / 3.0f;

        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = (1.0f - noise) * std::sin (6.2831853f * hz * (float) i / fs)
                          + noise * ((float) (next() >> 8) / 8388608.0f - 1.0f);

        auto search = Hits::hitPitchSearch (n, fs);
        int available = 0;
        for (int step = 0; step < 1000000 && ! search.finished; ++step)
        {
            available = std::min (n, available + 1 + (int) (next() % 64));
            search.advance (x.data(), available, 1 + (int) (next() % 300));
        }

        float steppedHz = -1.0f, steppedConfidence = -1.0f;
        search.result (fs, steppedHz, steppedConfidence);
        const auto whole = Hits::analyseHit (x.data(), n, fs);
        const auto window = std::min (n, (int) (0.12f * fs));
        float windowHz = 0.0f, windowConfidence = 0.0f;
        plainPitch (x.data(), window, fs, windowHz, windowConfidence);

        ASSERT_TRUE (search.finished) << "trial " << trial;
        EXPECT_EQ (steppedHz, windowHz) << "trial " << trial;
        EXPECT_EQ (steppedConfidence, windowConfidence) << "trial " << trial;
        EXPECT_EQ (whole.pitchHz, windowHz) << "trial " << trial;
        EXPECT_EQ (whole.pitchConfidence, windowConfidence) << "trial " << trial;

        estimates += windowHz > 0.0f ? 1 : 0;
    }

    EXPECT_GT (estimates, 20) << "most windows give an estimate";
}
} // namespace
