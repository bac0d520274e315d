/*
 * Checks the engine end to end through the enginetest helpers: ring sizes and reported latency for
 * a rate, exact impulse timing and a flat response at any mix, side and low-band behaviour, the
 * macro curves, the published snapshot, and that output is repeatable, independent of how blocks
 * are cut and unharmed by non-finite input. Each test prepares fresh engines with preparedEngine,
 * drives them with run, and reads the returned channels or publishedView.
 */
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestSignals.h"
#include <cmath>
#include <complex>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace enginetest;

namespace
{
// Amplitude ratio in decibels.
double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}

/** Magnitude of the transfer function at f from an impulse response. */
double responseMagnitude (const std::vector<float>& h, int from, double frequency, double fs)
{
    // Sums the response from `from` on against a complex exponential at f, one DFT bin at any
    // frequency; time counts from `from`, so the position of the impulse adds no phase.
    std::complex<double> sum;
    for (size_t i = (size_t) from; i < h.size(); ++i)
        sum += (double) h[i] * std::polar (1.0, -2.0 * M_PI * frequency * (double) (i - (size_t) from) / fs);
    return std::abs (sum);
}

/** Input with clicks and a bed of noise, the kind of material that wakes every section. */
Stereo drumLikeInput (int n, double fs, unsigned seed)
{
    auto left = testsignals::noise (n, seed, 0.05f);
    auto right = testsignals::noise (n, seed + 1, 0.05f);
    // At 48 kHz a sixteenth is 48000 x 60 / 124 / 4, about 5806 samples.
    const int spacing = (int) (fs * 60.0 / 124.0 / 4.0);   // sixteenths at 124 BPM

    // Each click is 200 samples long and is placed only while it still fits; the right channel
    // gets 0.7 of it, so the channels differ.
    for (int at = 100; at + 200 < n; at += spacing)
        for (int i = 0; i < 200; ++i)
        {
            // A sine that decays by e every 30 samples, starting at 0.8.
            const auto v = 0.8f * std::exp (-(float) i / 30.0f) * std::sin (0.7f * (float) i);
            left[(size_t) (at + i)] += v;
            right[(size_t) (at + i)] += 0.7f * v;
        }

    return { left, right };
}
} // namespace

//==============================================================================
TEST (EngineFrame, PrepareSizesEveryRingForTheRate)
{
    // At 48 kHz the base delay is 1920 samples (40 ms) and the tape delay 480 (10 ms); the
    // reported latency is their sum plus 64.
    auto engine = preparedEngine (48000.0);
    EXPECT_EQ (engine->getBaseDelay(), 1920);
    EXPECT_EQ (engine->getTapeDelay(), 480);
    EXPECT_EQ (engine->latencySamples(), 1920 + 480 + 64);
    EXPECT_EQ (engine->getMaxShift(), 1536);

    struct Case
    {
        const DelayRing* ring;
        int size;
    };

    // The ring sizes expected at 48 kHz, each a power of two as DelayRing allocates.
    const Case cases[] = {
        { &engine->getInputSplit().getDryRing (0), 4096 }, { &engine->getInputSplit().getDryRing (1), 4096 }, { &engine->getInputSplit().getLowRing(), 4096 },
        { &engine->getReswing().getLeftRing(), 4096 }, { &engine->getReswing().getRightRing(), 4096 }, { &engine->getTape().getLeftRing(), 2048 },
        { &engine->getTape().getRightRing(), 2048 },   { &engine->getHits().getHighHistory(), 65536 }, { &engine->getHits().getLowHistory(), 65536 },
        { &engine->getFreeze().getLeftRing(), 131072 }, { &engine->getFreeze().getRightRing(), 131072 }, { &engine->getThrows().getLeftLine(), 262144 },
        { &engine->getThrows().getRightLine(), 262144 }, { &engine->getRoom().getComb (0), 2048 }, { &engine->getRoom().getComb (4), 2048 },
        { &engine->getRoom().getLine (0), 16384 }, { &engine->getRoom().getLine (3), 16384 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.ring->size(), c.size);

    // Preparing again at 44.1 kHz rescales everything: 1764 and 441 samples are the same 40 ms and
    // 10 ms.
    engine->prepare (44100.0, 5);
    EXPECT_EQ (engine->getBaseDelay(), 1764);
    EXPECT_EQ (engine->getTapeDelay(), 441);
    EXPECT_EQ (engine->latencySamples(), 1764 + 441 + 64);
    EXPECT_EQ (engine->getMaxShift(), 1412);
}

//==============================================================================
class ImpulseTiming : public ::testing::TestWithParam<std::tuple<double, float>>
{
};

TEST_P (ImpulseTiming, EveryPathArrivesExactlyAtTheReportedLatency)
{
    // Each case is a sample rate and a dry/wet mix.
    const auto [fs, mix] = GetParam();
    auto engine = preparedEngine (fs);
    const int latency = reportedLatency (*engine);
    const int at = 1000;

    // One 0.5 impulse at sample 1000 on both channels, with 8192 samples after the latency for the
    // tail.
    const auto out = run (*engine, neutralSettings (mix), bothChannels (testsignals::impulse (at + latency + 8192, at, 0.5f)));

    // The peak lands exactly at 1000 plus the latency on both channels.
    EXPECT_EQ (testsignals::peakIndex (out.left), at + latency);
    EXPECT_EQ (testsignals::peakIndex (out.right), at + latency);

    // Exact zeros are required, not small values: no path may reach the output early, even by
    // rounding.
    for (int i = 0; i < at + latency; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << "nothing may come out before the latency, sample " << i;

    // The 120 Hz splits are all-passes for a centred signal: the whole response is flat, with no
    // comb between dry and wet at a partial mix and no notch at the split.
    for (double f : { 20.0, 60.0, 120.0, 250.0, 1000.0, 5000.0, fs / 4.0, 16000.0, 20000.0 })
        EXPECT_NEAR (decibels (responseMagnitude (out.left, at, f, fs) / 0.5), 0.0, 0.02) << f << " Hz, mix " << mix;
}

// Fully dry, fully wet and partial mixes at three rates; a partial mix is where dry and wet would
// comb if their delays differed.
INSTANTIATE_TEST_SUITE_P (Mixes, ImpulseTiming,
                          ::testing::Values (std::make_tuple (48000.0, 0.0f), std::make_tuple (48000.0, 1.0f),
                                             std::make_tuple (48000.0, 0.5f), std::make_tuple (44100.0, 0.5f),
                                             std::make_tuple (96000.0, 0.25f)));

//==============================================================================
TEST (EngineFrame, ContentAboveTheSplitKeepsItsSide)
{
    for (float mix : { 0.0f, 1.0f })
    {
        auto engine = preparedEngine (48000.0);
        const int n = 48000;
        // A 1 kHz tone on the left only, with silence on the right.
        const auto out = run (*engine, neutralSettings (mix), { testsignals::sine (n, 1000.0, 48000.0, 0.5f), std::vector<float> ((size_t) n) });

        const auto leftLevel = testsignals::rms (out.left, n / 2, n / 2);
        const auto rightLevel = testsignals::rms (out.right, n / 2, n / 2);
        // A 0.5 sine has an RMS of 0.5 / sqrt 2, about 0.354; the second half is measured to skip
        // the start-up.
        EXPECT_NEAR (leftLevel, 0.5 / std::sqrt (2.0), 0.005) << "mix " << mix;
        // The right channel must stay 60 dB below the left.
        EXPECT_LT (rightLevel, leftLevel * 0.001) << "mix " << mix;
    }
}

TEST (EngineFrame, LowsComeOutMonoAtHalfLevel)
{
    for (float mix : { 0.0f, 0.5f, 1.0f })
    {
        auto engine = preparedEngine (48000.0);
        const int n = 96000;
        // A 40 Hz tone at 0.8 on the left only, well below the 120 Hz split.
        const auto out = run (*engine, neutralSettings (mix), { testsignals::sine (n, 40.0, 48000.0, 0.8f), std::vector<float> ((size_t) n) });

        const auto leftLevel = testsignals::magnitudeAt (out.left, 40.0, 48000.0, n / 2, n / 2);
        const auto rightLevel = testsignals::magnitudeAt (out.right, 40.0, 48000.0, n / 2, n / 2);
        // The wet path has passed two splits, the dry path one: a 4th-order split still leaves
        // about 1 % of 40 Hz in its high band.
        const auto tolerance = mix == 1.0f ? 0.002 : 0.03;
        // 0.8 in one channel comes out at about 0.4 in each.
        EXPECT_NEAR (leftLevel, 0.4, 0.012) << "mix " << mix;
        // The tolerance is relative to the left level: at 0.4, 3 % allows about 0.012.
        EXPECT_NEAR (rightLevel, leftLevel, tolerance * leftLevel) << "mix " << mix;
    }
}

//==============================================================================
TEST (EngineFrame, MacroCurvesOpenTheSectionsInTurn)
{
    struct Case
    {
        float glimbo;
        float macro[6];   // swing, tapeBreath, throw, room, ring, ice
    };

    // At glimbo 0.6 the first two curves are already full, the next three only partly open and the
    // last still shut.
    const Case cases[] = {
        { 0.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { 0.6f, { 1.0f, 1.0f, 0.432f, 0.183f, 0.104f, 0.0f } },
        { 1.0f, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        auto engine = preparedEngine (48000.0);
        auto settings = defaultEngineSettings();
        settings.glimbo = c.glimbo;
        // One silent block of 256 samples is enough for the view to carry the macro values.
        run (*engine, settings, bothChannels (std::vector<float> (256)));

        for (int m = 0; m < 6; ++m)
            EXPECT_NEAR (publishedView (*engine).macro[m], c.macro[m], 0.0005f) << "glimbo " << c.glimbo << ", curve " << m;
    }
}

TEST (EngineFrame, SnapshotCounterGrowsByTwoForEveryBlockEvenAnEmptyOne)
{
    auto engine = preparedEngine (48000.0);
    std::vector<float> left (2048), right (2048);
    const auto settings = defaultEngineSettings();

    // The counter starts even.
    int expected = engine->getView().publications();
    EXPECT_EQ (expected % 2, 0);

    // The sizes include empty blocks; every process call still advances the counter by two.
    for (int n : { 512, 0, 1, 2048, 0, 0, 17 })
    {
        engine->process (settings, 120.0, 8.0, true, left.data(), right.data(), n);
        expected += 2;
        EXPECT_EQ (engine->getView().publications(), expected) << n << " samples";
    }

    // An empty block publishes the beat leaving the delay lines: its own beat minus the latency.
    engine->process (settings, 120.0, 0.0, false, left.data(), right.data(), 0);
    // At 120 BPM a sample is 2 / 48000 beat, so the 2400 samples of base and tape delay put the
    // beat 0.1 behind; the extra 64 of the reported latency are not part of it.
    EXPECT_FLOAT_EQ (publishedView (*engine).beat, (float) (-(1920.0 + 480.0) * 2.0 / 48000.0));
    EXPECT_FALSE (publishedView (*engine).playing);
}

TEST (EngineFrame, SnapshotCarriesBeatMetersAndPlayFlag)
{
    auto engine = preparedEngine (48000.0);
    auto settings = neutralSettings (1.0f);
    const int n = 24000;

    run (*engine, settings, bothChannels (testsignals::sine (n, 1000.0, 48000.0, 0.5f)), { 512 }, 120.0, 0.0, true);

    EXPECT_TRUE (publishedView (*engine).playing);
    // After 24000 samples from beat 0 in blocks of 512, the view's beat is (24000 - 2400) x 2 /
    // 48000 = 0.9.
    EXPECT_FLOAT_EQ (publishedView (*engine).beat, (float) ((n - 2400) * 2.0 / 48000.0));
    // Both meters read near the sine's peak amplitude of 0.5, not its RMS.
    EXPECT_NEAR (publishedView (*engine).inputLevel, 0.5f, 0.01f);
    EXPECT_NEAR (publishedView (*engine).outputLevel, 0.5f, 0.01f);
    EXPECT_EQ (publishedView (*engine).freezeState, (int) glb::FreezeState::idle);
}

//==============================================================================
TEST (EngineFrame, TwoFreshEnginesGiveBitIdenticalOutput)
{
    // glimbo 1 opens every macro curve fully.
    auto settings = defaultEngineSettings();
    settings.glimbo = 1.0f;
    const auto input = drumLikeInput (96000, 48000.0, 11u);

    auto a = preparedEngine (48000.0);
    auto b = preparedEngine (48000.0);
    const auto outA = run (*a, settings, input);
    const auto outB = run (*b, settings, input);

    // Byte comparison of the two engines' whole output, left and right.
    EXPECT_EQ (std::memcmp (outA.left.data(), outB.left.data(), outA.left.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (outA.right.data(), outB.right.data(), outA.right.size() * sizeof (float)), 0);
}

TEST (EngineFrame, OutputDoesNotDependOnHowTheBlockIsCut)
{
    for (float glimbo : { 0.6f, 1.0f })
    {
        auto settings = defaultEngineSettings();
        settings.glimbo = glimbo;
        const auto input = drumLikeInput (96000, 48000.0, 5u);

        // A fixed seed keeps the random cutting the same on every run.
        std::mt19937 random (1234u);
        std::uniform_int_distribution<int> size (1, 2048);
        std::vector<int> sizes (200);
        for (auto& s : sizes)
            s = size (random);

        auto whole = preparedEngine (48000.0);
        auto cut = preparedEngine (48000.0);
        // One block holding the whole input, against 200 random sizes from 1 to 2048.
        const auto outWhole = run (*whole, settings, input, { input.size() });
        const auto outCut = run (*cut, settings, input, sizes);

        float largest = 0.0f;
        for (int i = 0; i < input.size(); ++i)
            largest = std::max ({ largest, std::abs (outWhole.left[(size_t) i] - outCut.left[(size_t) i]),
                                  std::abs (outWhole.right[(size_t) i] - outCut.right[(size_t) i]) });

        // Agreement to within 1e-4 is required, not bit equality.
        EXPECT_LT (largest, 1.0e-4f) << "glimbo " << glimbo;
    }
}

TEST (EngineFrame, NonFiniteInputCountsAsSilence)
{
    auto settings = defaultEngineSettings();
    settings.glimbo = 1.0f;
    auto clean = drumLikeInput (48000, 48000.0, 3u);
    auto dirty = clean;

    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    // NaN, +inf and -inf go in at 5000, 12919 and 20838 on the left, and, rotated by one, three
    // samples later on the right.
    for (int k = 0; k < 3; ++k)
    {
        const auto at = (size_t) (5000 + 7919 * k);
        dirty.left[at] = bad[k];
        dirty.right[at + 3] = bad[(k + 1) % 3];
        // The reference input holds zeros at the same places.
        clean.left[at] = 0.0f;
        clean.right[at + 3] = 0.0f;
    }

    auto a = preparedEngine (48000.0);
    auto b = preparedEngine (48000.0);
    const auto outDirty = run (*a, settings, dirty);
    const auto outClean = run (*b, settings, clean);

    for (int i = 0; i < dirty.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (outDirty.left[(size_t) i]) && std::isfinite (outDirty.right[(size_t) i])) << i;
        // Exact equality with the zeroed input shows that a non-finite sample is treated as zero
        // before it reaches any state.
        ASSERT_EQ (outDirty.left[(size_t) i], outClean.left[(size_t) i]) << i;
        ASSERT_EQ (outDirty.right[(size_t) i], outClean.right[(size_t) i]) << i;
    }

    // The second half of the output must still carry signal, RMS above 0.01.
    EXPECT_GT (testsignals::rms (outDirty.left, 24000, 24000), 0.01) << "the engine keeps playing after bad samples";
}
