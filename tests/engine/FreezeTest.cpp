#include "engine/EffectEngine.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
using glb::FreezeState;

constexpr double fs = 48000.0;

/** The freeze driven on its own at a fixed tempo, one heard beat per sample count, with the host
    playing. */
struct FreezeRig
{
    std::unique_ptr<Freeze> freeze = std::make_unique<Freeze>();
    Freeze::Settings settings;
    double bpm;
    double samplesPerBeat;
    float iceChance = 0.0f;

    std::vector<float> outLeft, outRight;
    std::vector<FreezeState> states;

    explicit FreezeRig (double tempo = 120.0) : bpm (tempo), samplesPerBeat (fs * 60.0 / tempo)
    {
        freeze->prepare (SectionSetup { fs });
        const auto defaults = defaultEngineSettings();
        settings.avfrost = defaults.avfrost;
        settings.frostlangd = defaults.frostlangd;
    }

    double samplesPerSixteenth() const { return samplesPerBeat / 4.0; }

    /** One sample at heard sample position n (heard beat n / samplesPerBeat + startBeat). */
    void step (double heardBeat, float left, float right)
    {
        // A block of one sample each: the settings may change between any two.
        settings.iceChance = iceChance;
        settings.samplesPerSixteenth = samplesPerSixteenth();
        settings.playing = true;
        settings.heardBeat = heardBeat;
        settings.beatsPerSample = 1.0 / samplesPerBeat;
        freeze->configure (settings);
        freeze->process (heardBeat, left, right);
        outLeft.push_back (left);
        outRight.push_back (right);
        states.push_back (freeze->getState());
    }

    void run (const std::vector<float>& left, const std::vector<float>& right, double startBeat, int from, int to)
    {
        for (int n = from; n < to; ++n)
            step (startBeat + n / samplesPerBeat, left[(size_t) n], right[(size_t) n]);
    }
};

int firstIndexOf (const std::vector<FreezeState>& states, FreezeState wanted, int from = 0)
{
    for (int n = from; n < (int) states.size(); ++n)
        if (states[(size_t) n] == wanted)
            return n;
    return -1;
}

/** Largest step between neighbouring samples over [from, to). */
float largestStep (const std::vector<float>& y, int from, int to)
{
    float largest = 0.0f;
    for (int n = std::max (from, 1); n < to; ++n)
        largest = std::max (largest, std::abs (y[(size_t) n] - y[(size_t) n - 1]));
    return largest;
}

int zeroCrossings (const std::vector<float>& y, int from, int to)
{
    int count = 0;
    for (int n = from + 1; n < to; ++n)
        if ((y[(size_t) n] >= 0.0f) != (y[(size_t) n - 1] >= 0.0f))
            ++count;
    return count;
}

bool predictedAutoFreeze (std::int64_t bar, float iceChance)
{
    if (bar < 0 || bar % 4 != 3)
        return false;

    const auto r = (float) (hash3 (8275729u, (std::uint32_t) bar, 350u) >> 8) / 16777216.0f;
    return iceChance * 1.4f > r;
}
} // namespace

//==============================================================================
TEST (Freeze, QuarterRepeatsTheEndedBeatFromTheNextBoundaryAndReleasesOverABeat)
{
    // 120 BPM, "frostlangd" 1/4: AVFROST goes down at heard beat 1.3; at beat 2.0 the beat that
    // has just ended (1.0 .. 2.0) starts repeating with a period of exactly one beat, until
    // AVFROST is let go; then one more beat of release, after which the input passes again.
    FreezeRig rig;
    rig.settings.frostlangd = 2;
    const auto beat = (int) rig.samplesPerBeat;   // 24000
    const auto length = 8 * beat;
    const auto left = testsignals::noise (length, 51, 0.5f);
    const auto right = testsignals::noise (length, 52, 0.5f);

    const int press = (int) (0.8 * beat);
    const int letGo = (int) (4.5 * beat);
    rig.run (left, right, 0.5, 0, press);
    rig.settings.avfrost = true;
    rig.run (left, right, 0.5, press, letGo);
    rig.settings.avfrost = false;
    rig.run (left, right, 0.5, letGo, length);

    const auto boundary = (int) (1.5 * beat);   // heard beat 2.0
    EXPECT_EQ (rig.states[(size_t) press], FreezeState::armed);
    EXPECT_EQ (rig.states[(size_t) boundary - 1], FreezeState::armed);
    EXPECT_EQ (rig.states[(size_t) boundary], FreezeState::frozen);
    EXPECT_EQ (firstIndexOf (rig.states, FreezeState::releasing), letGo);
    EXPECT_EQ (firstIndexOf (rig.states, FreezeState::idle, letGo), letGo + beat - 1);

    // Before the freeze the input passes untouched.
    for (int n = 0; n < boundary; ++n)
        ASSERT_EQ (rig.outLeft[(size_t) n], left[(size_t) n]) << n;

    // Once faded in, and away from the 2 ms loop edges, the loop is the ended beat, sample for
    // sample, over and over.
    const int fadeIn = (int) (0.003 * fs) + 1;
    const int edge = (int) (0.002 * fs) + 1;

    for (int n = boundary + fadeIn; n < letGo; ++n)
    {
        const auto phase = (n - boundary + 1) % beat;
        if (phase < edge || phase > beat - edge)
            continue;

        const auto source = (size_t) (boundary - (beat - 1) + phase);
        ASSERT_EQ (rig.outLeft[(size_t) n], left[source]) << n;
        ASSERT_EQ (rig.outRight[(size_t) n], right[source]) << n;
    }

    // After the release the input passes untouched again.
    for (int n = letGo + beat - 1; n < length; ++n)
        ASSERT_EQ (rig.outLeft[(size_t) n], left[(size_t) n]) << n;
}

TEST (Freeze, ReleaseSlowsTowardsHalfSpeed)
{
    // A 1 kHz tone frozen, then silence: while the loop fades out it drops towards 500 Hz.
    FreezeRig rig;
    rig.settings.frostlangd = 2;
    const auto beat = (int) rig.samplesPerBeat;
    const auto length = 6 * beat;
    auto tone = testsignals::sine (length, 1000.0, fs, 0.5f);
    std::fill (tone.begin() + 2 * beat, tone.end(), 0.0f);

    rig.run (tone, tone, 0.0, 0, beat + beat / 4);
    rig.settings.avfrost = true;
    rig.run (tone, tone, 0.0, beat + beat / 4, 3 * beat);
    rig.settings.avfrost = false;
    rig.run (tone, tone, 0.0, 3 * beat, length);

    // Frozen from heard beat 2.0 on, looping beat 1 .. 2: loud 1 kHz before the release.
    constexpr int window = 2400;
    EXPECT_NEAR (zeroCrossings (rig.outLeft, 2 * beat, 2 * beat + window), 100, 2);

    struct Point
    {
        double through;   // how far through the release
        double speed;
    };

    for (const auto point : { Point { 0.25, 0.875 }, Point { 0.5, 0.75 }, Point { 0.75, 0.625 } })
    {
        const auto centre = 3 * beat + (int) (point.through * beat);
        const auto crossings = zeroCrossings (rig.outLeft, centre - window / 2, centre + window / 2);
        EXPECT_NEAR (crossings, 100.0 * point.speed, 3.0) << point.through;
    }
}

TEST (Freeze, PressedAndReleasedWithinOneUnitChangesNothing)
{
    for (int unitIndex : { 0, 1, 2 })
    {
        FreezeRig rig;
        rig.settings.frostlangd = unitIndex;
        const auto unitSamples = (int) (rig.samplesPerBeat * (unitIndex == 0 ? 0.25 : unitIndex == 1 ? 0.5 : 1.0));
        const auto length = 6 * unitSamples;
        const auto left = testsignals::noise (length, 61, 0.5f);
        const auto right = testsignals::noise (length, 62, 0.5f);

        // Units start at heard beat 0 here; press at 10 % and let go at 90 % of the third unit.
        rig.run (left, right, 0.0, 0, 2 * unitSamples + unitSamples / 10);
        rig.settings.avfrost = true;
        rig.run (left, right, 0.0, 2 * unitSamples + unitSamples / 10, 2 * unitSamples + unitSamples * 9 / 10);
        rig.settings.avfrost = false;
        rig.run (left, right, 0.0, 2 * unitSamples + unitSamples * 9 / 10, length);

        EXPECT_EQ (rig.outLeft, left) << "unit " << unitIndex;
        EXPECT_EQ (rig.outRight, right) << "unit " << unitIndex;
        EXPECT_EQ (firstIndexOf (rig.states, FreezeState::frozen), -1) << "unit " << unitIndex;
        EXPECT_EQ (rig.states[(size_t) (2 * unitSamples + unitSamples / 2)], FreezeState::armed);
    }
}

TEST (Freeze, IsbildningFiresExactlyInTheHashPredictedBars)
{
    // At 300 BPM a sixteenth is 2400 samples. With a chance of 0.5 (0.7 after the 1.4 scale),
    // every fourth bar that the hash lets through loops its sixteenth 13 over sixteenths 14 and
    // 15 and releases over the next sixteenth; no other bar freezes.
    FreezeRig rig (300.0);
    rig.iceChance = 0.5f;
    const auto sixteenth = (int) rig.samplesPerSixteenth();
    const auto bar = 16 * sixteenth;
    const std::int64_t firstBar = -8, bars = 102;
    const auto length = (int) (bars * bar);
    const auto left = testsignals::noise (length, 71, 0.5f);
    const auto right = testsignals::noise (length, 72, 0.5f);
    rig.run (left, right, 4.0 * firstBar, 0, length);

    int fired = 0, spared = 0;

    for (std::int64_t b = 0; b < bars; ++b)
    {
        const auto barStart = (int) b * bar;
        const auto barNumber = firstBar + b;
        const auto start = firstIndexOf (rig.states, FreezeState::frozen, barStart);
        const auto freezesHere = start >= 0 && start < barStart + bar;

        ASSERT_EQ (freezesHere, predictedAutoFreeze (barNumber, rig.iceChance)) << "bar " << barNumber;

        if (! freezesHere)
        {
            if (barNumber >= 0 && barNumber % 4 == 3)
                ++spared;
            continue;
        }

        ++fired;
        const auto loopStart = barStart + 14 * sixteenth;
        ASSERT_EQ (start, loopStart) << "bar " << barNumber;
        EXPECT_EQ (rig.states[(size_t) (loopStart + 2 * sixteenth - 2)], FreezeState::frozen);
        EXPECT_EQ (rig.states[(size_t) (loopStart + 2 * sixteenth - 1)], FreezeState::releasing);
        EXPECT_EQ (firstIndexOf (rig.states, FreezeState::idle, loopStart), loopStart + 3 * sixteenth - 2);

        // The loop is sixteenth 13, exactly, away from its fades.
        for (int j = (int) (0.003 * fs) + 1; j < 2 * sixteenth - 1; ++j)
        {
            const auto phase = (j + 1) % sixteenth;
            if (phase < 97 || phase > sixteenth - 97)
                continue;

            ASSERT_EQ (rig.outLeft[(size_t) (loopStart + j)], left[(size_t) (loopStart - (sixteenth - 1) + phase)]);
        }
    }

    EXPECT_GT (fired, 3);
    EXPECT_GT (spared, 1);
}

TEST (Freeze, IsbildningNeedsGlimboAboveSevenTenths)
{
    // Through the whole engine with "isbildning" at 1: at "glimbo" 0.6 and 0.7 no bar freezes, at
    // 1 every fourth bar does.
    auto frozenBars = [] (float glimbo)
    {
        EffectEngine engine;
        engine.prepare (fs, 1);
        auto s = defaultEngineSettings();
        s.glimbo = glimbo;
        s.isbildning = 1.0f;
        s.kast = 0.0f;
        s.slinga = 0.0f;

        constexpr double bpm = 300.0;
        constexpr int block = 480;
        const auto beatsPerSample = bpm / 60.0 / fs;
        const auto latencyBeats = (engine.getBaseDelay() + engine.getTapeDelay()) * beatsPerSample;
        const auto x = testsignals::noise (block, 81, 0.3f);
        std::vector<float> left (block), right (block);
        std::vector<std::int64_t> bars;

        for (int done = 0; done < 17 * 38400; done += block)
        {
            left = x;
            right = x;
            engine.process (s, bpm, done * beatsPerSample, true, left.data(), right.data(), block);

            const auto heardBar = (std::int64_t) std::floor (((done + block - 1) * beatsPerSample - latencyBeats) / 4.0);
            if (engine.getFreeze().getState() == FreezeState::frozen && (bars.empty() || bars.back() != heardBar))
                bars.push_back (heardBar);
        }

        return bars;
    };

    EXPECT_TRUE (frozenBars (0.6f).empty());
    EXPECT_TRUE (frozenBars (0.7f).empty());
    EXPECT_EQ (frozenBars (1.0f), (std::vector<std::int64_t> { 3, 7, 11, 15 }));
}

TEST (Freeze, LoopWrapsDoNotClick)
{
    // A tone whose period does not divide the loop: a hard wrap would jump by up to its full
    // swing; with the edge fades no step is larger than the tone's own steepest step plus the
    // fade's slope.
    for (int unitIndex : { 0, 1, 2 })
    {
        FreezeRig rig;
        rig.settings.frostlangd = unitIndex;
        const auto beat = (int) rig.samplesPerBeat;
        const auto length = 6 * beat;
        const auto tone = testsignals::sine (length, 1013.0, fs, 0.5f);

        rig.run (tone, tone, 0.9, 0, beat + beat / 5);
        rig.settings.avfrost = true;
        rig.run (tone, tone, 0.9, beat + beat / 5, 4 * beat);
        rig.settings.avfrost = false;
        rig.run (tone, tone, 0.9, 4 * beat, length);

        const auto toneStep = (float) (2.0 * M_PI * 1013.0 / fs * 0.5);
        const auto fadeStep = 0.5f / (float) (0.002 * fs);
        const auto frozenAt = firstIndexOf (rig.states, FreezeState::frozen);
        ASSERT_GE (frozenAt, 0);
        EXPECT_LT (largestStep (rig.outLeft, frozenAt, length), 1.05f * (toneStep + fadeStep)) << "unit " << unitIndex;
    }
}

TEST (Freeze, AvfrostPressedDuringAnAutomaticFreezeWaitsForItToFinish)
{
    // 120 BPM, "frostlangd" 1/8, ISBILDNING certain: bar 3 freezes on its sixteenth 14 (heard
    // beat 15.5). AVFROST goes down in the middle of it: the automatic loop still runs its two
    // sixteenths and its one-sixteenth release, then AVFROST arms and freezes at the next eighth.
    FreezeRig rig;
    rig.iceChance = 1.0f;
    rig.settings.frostlangd = 1;
    const auto sixteenth = (int) rig.samplesPerSixteenth();   // 6000
    const auto length = 6 * rig.samplesPerBeat;
    const auto left = testsignals::noise ((int) length, 91, 0.5f);
    const auto right = testsignals::noise ((int) length, 92, 0.5f);

    const auto autoStart = 14 * sixteenth;                      // heard beat 12 + 3.5
    rig.run (left, right, 12.0, 0, autoStart + 2000);
    rig.settings.avfrost = true;
    rig.run (left, right, 12.0, autoStart + 2000, (int) length);

    const auto releaseStart = autoStart + 2 * sixteenth - 1;
    const auto idleAgain = releaseStart + sixteenth - 1;
    EXPECT_EQ (firstIndexOf (rig.states, FreezeState::frozen), autoStart);
    EXPECT_EQ (firstIndexOf (rig.states, FreezeState::releasing), releaseStart);
    EXPECT_EQ (firstIndexOf (rig.states, FreezeState::idle, autoStart), idleAgain);
    EXPECT_EQ (rig.states[(size_t) idleAgain + 1], FreezeState::armed);

    // The next eighth after the release ends is heard beat 16.5.
    const auto manualStart = (int) (4.5 * rig.samplesPerBeat);
    EXPECT_EQ (firstIndexOf (rig.states, FreezeState::frozen, idleAgain), manualStart);
    EXPECT_FALSE (rig.freeze->isAutomatic());
    EXPECT_EQ (rig.freeze->getLoopLength(), 2 * sixteenth);
}

//==============================================================================
namespace
{
/** The whole engine with the host stopped: every block gets the same beat position, as most
    hosts report while their transport stands. Records the state after each block and counts the
    automatic freezes started. */
struct StoppedHost
{
    static constexpr double bpm = 124.0;
    static constexpr int block = 512;

    EffectEngine engine;
    EngineSettings settings = defaultEngineSettings();
    double beatPosition;
    int autoFreezes = 0;
    std::vector<std::int64_t> autoFreezeBlocks;
    std::vector<FreezeState> states;

    explicit StoppedHost (double heardBeat)
    {
        engine.prepare (fs, 1);
        settings.kast = 0.0f;
        settings.slinga = 0.0f;
        const auto latencyBeats = (engine.getBaseDelay() + engine.getTapeDelay()) * bpm / 60.0 / fs;
        beatPosition = heardBeat + latencyBeats;
    }

    void run (int blocks)
    {
        const auto x = testsignals::noise (block, 101, 0.3f);
        std::vector<float> left (block), right (block);

        for (int b = 0; b < blocks; ++b)
        {
            left = x;
            right = x;
            const auto wasIdle = engine.getFreeze().getState() == FreezeState::idle;
            engine.process (settings, bpm, beatPosition, false, left.data(), right.data(), block);

            if (wasIdle && engine.getFreeze().getState() != FreezeState::idle && engine.getFreeze().isAutomatic())
            {
                ++autoFreezes;
                autoFreezeBlocks.push_back ((std::int64_t) states.size());
            }

            states.push_back (engine.getFreeze().getState());
        }
    }
};
} // namespace

TEST (Freeze, StoppedHostGivesIsbildningAtMostOncePerFourthBar)
{
    // Stopped just before sixteenth 14 of bar 3, so every block the host repeats crosses into it.
    // The freeze's clock runs on from there instead: the next chances are 4 and 8 bars later.
    StoppedHost host (15.5 - 100.0 * StoppedHost::bpm / 60.0 / fs);
    host.settings.glimbo = 1.0f;
    host.settings.isbildning = 1.0f;
    host.run (2000);

    const auto samplesPerBar = 4.0 * 60.0 / StoppedHost::bpm * fs;
    EXPECT_GE (host.autoFreezes, 2) << "the clock runs on to the next fourth bar";
    EXPECT_LE (host.autoFreezes, 3);

    for (size_t k = 1; k < host.autoFreezeBlocks.size(); ++k)
        ASSERT_NEAR ((double) (host.autoFreezeBlocks[k] - host.autoFreezeBlocks[k - 1]) * StoppedHost::block,
                     4.0 * samplesPerBar, StoppedHost::block) << "freeze " << k;
}

TEST (Freeze, StoppedHostStillFreezesOnTheNextUnit)
{
    // AVFROST on 1/4, held while the host stands at heard beat 2.3: the freeze comes at the next
    // beat of the running clock, 0.7 beats later, and holds while AVFROST does.
    StoppedHost host (2.3);
    host.settings.frostlangd = 2;
    host.settings.avfrost = true;
    host.run (80);

    const auto samplesToBoundary = 0.7 * 60.0 / StoppedHost::bpm * fs;
    const auto frozenBlock = firstIndexOf (host.states, FreezeState::frozen);
    ASSERT_GE (frozenBlock, 0) << "AVFROST held while stopped freezes";
    EXPECT_NEAR ((double) (frozenBlock + 1) * StoppedHost::block, samplesToBoundary, StoppedHost::block);
    EXPECT_EQ (host.states.back(), FreezeState::frozen);
    EXPECT_FALSE (host.engine.getFreeze().isAutomatic());
}

TEST (Freeze, PrepareDuringAFreezeStartsTheNextOneFromSilence)
{
    FreezeRig rig;
    rig.settings.frostlangd = 0;
    const auto beat = (int) rig.samplesPerBeat;
    const auto x = testsignals::noise (4 * beat, 111, 0.5f);

    rig.settings.avfrost = true;
    rig.run (x, x, 0.1, 0, beat);
    ASSERT_EQ (rig.freeze->getState(), FreezeState::frozen);
    ASSERT_EQ (rig.freeze->getLevel(), 1.0f);

    rig.freeze->prepare (SectionSetup { fs });
    EXPECT_EQ (rig.freeze->getState(), FreezeState::idle);
    EXPECT_EQ (rig.freeze->getLevel(), 0.0f) << "the AVFROST button must not stay lit";

    // Still held: the next freeze fades in over 3 ms again.
    int n = beat;
    while (rig.freeze->getState() != FreezeState::frozen && n < 2 * beat)
    {
        rig.step (0.1 + n / rig.samplesPerBeat, x[(size_t) n], x[(size_t) n]);
        ++n;
    }

    ASSERT_EQ (rig.freeze->getState(), FreezeState::frozen);
    EXPECT_NEAR (rig.freeze->getLevel(), 1.0f / (float) (0.003 * fs), 1.0e-6f);
}

class FreezeAfterAutomatic : public ::testing::TestWithParam<int>
{
};

TEST_P (FreezeAfterAutomatic, LoopHoldsNoSplice)
{
    // AVFROST held through an automatic freeze on a steady tone: the manual loop that follows
    // reaches back over the stretch that was not captured. Its steps stay those of the tone and
    // the edge fades; a splice of the two pieces would jump.
    const auto unitIndex = GetParam();
    FreezeRig rig;
    rig.iceChance = 1.0f;
    rig.settings.frostlangd = unitIndex;
    const auto sixteenth = (int) rig.samplesPerSixteenth();
    const auto length = (int) (6 * rig.samplesPerBeat);
    const auto tone = testsignals::sine (length, 331.0, fs, 0.5f);

    const auto autoStart = 14 * sixteenth;
    rig.run (tone, tone, 12.0, 0, autoStart + 2000);
    rig.settings.avfrost = true;
    rig.run (tone, tone, 12.0, autoStart + 2000, length);

    const auto idleAgain = firstIndexOf (rig.states, FreezeState::idle, autoStart);
    const auto manualStart = firstIndexOf (rig.states, FreezeState::frozen, idleAgain);
    ASSERT_GT (manualStart, idleAgain);
    ASSERT_FALSE (rig.freeze->isAutomatic());

    const auto toneStep = (float) (2.0 * M_PI * 331.0 / fs * 0.5);
    const auto fadeStep = 0.5f / (float) (0.002 * fs);
    EXPECT_LT (largestStep (rig.outLeft, manualStart, length), 1.05f * (toneStep + fadeStep));
}

const char* const unitNames[] = { "sixteenth", "eighth", "quarter" };

INSTANTIATE_TEST_SUITE_P (Units, FreezeAfterAutomatic, ::testing::Values (0, 1, 2),
                          [] (const auto& testInfo) { return testSupport::caseName (unitNames[testInfo.param], testInfo.index); });
