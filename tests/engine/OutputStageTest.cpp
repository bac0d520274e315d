#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestSignals.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace enginetest;

namespace
{
const float ceiling = std::pow (10.0f, -0.015f);   // -0.3 dBFS
}

namespace
{
/** The limiter's gain after each sample of a click of the given height followed by silence. */
std::vector<float> gainAfterClick (double fs, float height, int length)
{
    OutputStage stage;
    stage.prepare (SectionSetup { fs });

    std::vector<float> gain ((size_t) length);
    float yL, yR;
    for (int i = 0; i < length; ++i)
    {
        const auto x = i == 0 ? height : 0.0f;
        stage.process (x, x, 1.0f, yL, yR);
        gain[(size_t) i] = stage.getGain();
    }
    return gain;
}

class LimiterTiming : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (LimiterTiming, GainFallsWithAFourHundredMicrosecondTimeConstant)
{
    // The click's peak is held for the look-ahead, so the gain heads for one target meanwhile and
    // each step is smaller than the last by a fixed ratio.
    const auto fs = GetParam();
    const auto gain = gainAfterClick (fs, 4.0f, 64);
    const int from = 1, to = 40;
    const auto steps = std::log ((gain[from] - gain[from - 1]) / (gain[to] - gain[to - 1]));

    EXPECT_LT (gain[to], 0.9f) << "the click pulls the gain down";
    EXPECT_NEAR ((to - from) / steps, 0.0004 * fs, 0.0004 * fs * 0.01);
}

TEST_P (LimiterTiming, GainRecoversWithAQuarterSecondTimeConstant)
{
    const auto fs = GetParam();
    const auto gain = gainAfterClick (fs, 4.0f, (int) fs);

    // Late enough for the held peak to be below the ceiling: the gain heads back to 1.
    const auto from = (size_t) (0.05 * fs), to = (size_t) (0.55 * fs);
    const auto timeConstant = (double) (to - from) / std::log ((1.0 - gain[from]) / (1.0 - gain[to]));

    EXPECT_LT (gain[from], 0.5f);
    EXPECT_NEAR (timeConstant, 0.25 * fs, 0.25 * fs * 0.01);
}

TEST_P (LimiterTiming, HeldPeakFallsWithAFourMillisecondTimeConstant)
{
    // A long, huge burst at Nyquist brings the gain all the way down. After it the held peak falls
    // towards the ceiling for 16 time constants, and the far slower release soon keeps the gain a
    // fixed fraction of its rising target: the gain grows by e in each of the held peak's time
    // constants.
    const auto fs = GetParam();
    const int burst = (int) (0.05 * fs), lookahead = OutputStage::lookahead;
    const auto decay = 0.004 * fs;

    OutputStage stage;
    stage.prepare (SectionSetup { fs });

    std::vector<float> gain;
    float yL, yR;
    for (int i = 0; i < burst + lookahead + (int) (16.0 * decay); ++i)
    {
        const float x = i >= burst ? 0.0f : i % 2 == 0 ? 1.0e7f : -1.0e7f;
        stage.process (x, x, 1.0f, yL, yR);
        gain.push_back (stage.getGain());
    }

    const auto from = (size_t) (burst + lookahead + 10.0 * decay), to = (size_t) (burst + lookahead + 15.0 * decay);
    const auto timeConstant = (double) (to - from) / std::log (gain[to] / gain[from]);

    EXPECT_LT (gain[to], 0.1f) << "still far below unity";
    EXPECT_NEAR (timeConstant, decay, decay * 0.01);
}

INSTANTIATE_TEST_SUITE_P (Rates, LimiterTiming, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0));

class HotNoise : public ::testing::TestWithParam<double>
{
};

TEST_P (HotNoise, NeverExceedsTheCeiling)
{
    const auto fs = GetParam();
    auto engine = preparedEngine (fs);
    auto settings = defaultEngineSettings();
    settings.glimbo = 1.0f;
    settings.outGain = std::pow (10.0f, 6.0f * 0.05f);

    const int n = (int) fs;
    const auto out = run (*engine, settings, { testsignals::noise (n, 21u, 1.0f), testsignals::noise (n, 22u, 1.0f) });

    for (int i = 0; i < n; ++i)
    {
        ASSERT_LE (std::abs (out.left[(size_t) i]), ceiling) << i;
        ASSERT_LE (std::abs (out.right[(size_t) i]), ceiling) << i;
    }

    EXPECT_EQ (std::max (testsignals::peak (out.left), testsignals::peak (out.right)), ceiling)
        << "the limiter works at the ceiling";
    EXPECT_GT (testsignals::rms (out.left, n / 2, n / 2), 0.2) << "limiting keeps the level up";
}

INSTANTIATE_TEST_SUITE_P (Rates, HotNoise, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0));

TEST (OutputStage, HoldWithinIsFminOfFmaxToTheBit)
{
    const auto bits = [] (float v)
    {
        std::uint32_t u;
        std::memcpy (&u, &v, sizeof u);
        return u;
    };

    OutputStage stage;
    stage.prepare (SectionSetup { 48000.0 });
    volatile float unity = 1.0f;
    const float one = unity;

    // A sparse walk over every float pattern (NaNs, infinities, zeros, subnormals among them),
    // and every float within a few thousand steps of either bound.
    for (const auto c : { stage.getCeiling(), 0.966f, 1.0f, 1.0e-30f, 3.0e38f })
    {
        const auto check = [&] (std::uint32_t pattern)
        {
            // What is clamped is a product, and arithmetic never gives a signalling NaN: the
            // product with 1 passes every other pattern as it is and quiets those.
            float raw;
            std::memcpy (&raw, &pattern, sizeof raw);
            const auto v = raw * one;
            const auto expected = bits (std::fmin (std::fmax (v, -c), c));
            const auto actual = bits (OutputStage::holdWithin (v, c));

            if (actual != expected)
                ADD_FAILURE() << "v " << v << " (0x" << std::hex << pattern << "), c " << c;

            return actual == expected;
        };

        for (std::uint64_t u = 0; u <= 0xffffffffu; u += 127)
            if (! check ((std::uint32_t) u))
                return;

        for (std::uint32_t d = 0; d < 4096; ++d)
            for (auto edge : { bits (c), bits (-c) })
                if (! check (edge + d) || ! check (edge - d))
                    return;

        for (auto u : { 0x00000000u, 0x80000000u, 0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffc00000u })
            check (u);
    }
}

TEST (OutputStage, ClickAfterSilencePeaksExactlyAtTheCeiling)
{
    // Through the whole engine, whose 120 Hz all-passes round a click's top off a little.
    for (float click : { 2.0f, 4.0f })
    {
        auto engine = preparedEngine (48000.0);
        const int at = 3000, latency = reportedLatency (*engine);
        const auto out = run (*engine, neutralSettings (0.0f), bothChannels (testsignals::impulse (at + latency + 4096, at, click)));

        EXPECT_EQ (testsignals::peak (out.left), ceiling) << click;
        EXPECT_EQ (testsignals::peakIndex (out.left), at + latency) << click;
        EXPECT_EQ (std::abs (out.right[(size_t) (at + latency)]), ceiling) << click;
    }
}

TEST (OutputStage, StageDelaysBySixtyFourSamplesAndLeavesQuietMaterialAtUnityGain)
{
    OutputStage stage;
    stage.prepare (SectionSetup { 48000.0 });

    float yL = 0.0f, yR = 0.0f;
    stage.process (1.0f, 1.0f, 1.0f, yL, yR);
    EXPECT_EQ (yL, 0.0f);

    for (int i = 1; i < 64; ++i)
        stage.process (0.0f, 0.0f, 1.0f, yL, yR);

    stage.process (0.0f, 0.0f, 1.0f, yL, yR);
    EXPECT_EQ (yL, ceiling) << "a full-scale sample leaves 64 samples later at the ceiling";
    EXPECT_EQ (yR, ceiling);

    // Noise peaking at 0.5 never moves the gain off 1.
    OutputStage quiet;
    quiet.prepare (SectionSetup { 48000.0 });
    const auto noise = testsignals::noise (48000, 9u, 0.5f);
    for (auto v : noise)
    {
        quiet.process (v, v, 1.0f, yL, yR);
        ASSERT_EQ (quiet.getGain(), 1.0f);
    }
}

TEST (OutputStage, OutputGainScalesBeforeTheLimiter)
{
    struct Case
    {
        float decibels, expectedGain;
    };

    const Case cases[] = { { -24.0f, 0.0631f }, { -6.0f, 0.5012f }, { 0.0f, 1.0f } };

    for (const auto& c : cases)
    {
        auto engine = preparedEngine (48000.0);
        auto settings = neutralSettings (1.0f);
        settings.outGain = std::pow (10.0f, c.decibels * 0.05f);

        const int n = 48000;
        const auto out = run (*engine, settings, bothChannels (testsignals::sine (n, 1000.0, 48000.0, 0.5f)));
        const auto level = testsignals::magnitudeAt (out.left, 1000.0, 48000.0, n / 2, n / 2);

        EXPECT_NEAR (level / 0.5, c.expectedGain, 0.0005) << c.decibels << " dB";
    }
}

TEST (OutputStage, SustainedFullScaleToneSettlesAtTheCeilingAndRecovers)
{
    auto engine = preparedEngine (48000.0);
    const int n = 48000;
    auto tone = testsignals::sine (n, 1000.0, 48000.0, 1.0f);
    tone.resize ((size_t) (2 * n), 0.0f);

    const auto out = run (*engine, neutralSettings (1.0f), bothChannels (tone));
    const auto settled = testsignals::magnitudeAt (out.left, 1000.0, 48000.0, n / 2, n / 4);
    EXPECT_NEAR (settled, ceiling, 0.01);

    // A second after the tone the gain is well on its way back (250 ms release).
    EXPECT_GT (engine->getOutputStage().getGain(), 0.99f);
}
