#include "engine/LoopAnalysis.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
constexpr double fixtureRate = 8000.0;

int framesOf (double seconds, double rate = fixtureRate)
{
    return (int) std::lround (seconds * rate);
}

std::vector<float> constant (int n, float value)
{
    return std::vector<float> ((size_t) n, value);
}

double rmsOf (const std::vector<float>& x, int from, int length)
{
    return testsignals::rms (x, from, length);
}

juce::AudioBuffer<float> channels (const std::vector<float>& left, const std::vector<float>& right)
{
    juce::AudioBuffer<float> buffer (2, (int) left.size());
    buffer.copyFrom (0, 0, left.data(), (int) left.size());
    buffer.copyFrom (1, 0, right.data(), (int) right.size());
    return buffer;
}

/** A mono source, as a loader hands it over: the same samples in both channels. */
std::shared_ptr<glb::Loop> analyseMono (const std::vector<float>& samples, double hostTempo, double rate = fixtureRate)
{
    return glb::analyseLoop (channels (samples, samples), rate, hostTempo);
}
} // namespace

//==============================================================================
struct BarGuess
{
    double seconds;
    double hostTempo;
    int bars;
};

using testSupport::operator<<;

class LoopBarGuess : public ::testing::TestWithParam<BarGuess>
{
};

TEST_P (LoopBarGuess, PicksTheBarCountWhoseTempoIsNearestTheHost)
{
    const auto c = GetParam();
    const auto loop = analyseMono (testsignals::noise (framesOf (c.seconds), 7, 0.3f), c.hostTempo);

    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (loop->bars, c.bars);
}

INSTANTIATE_TEST_SUITE_P (Table, LoopBarGuess, ::testing::Values (
    BarGuess { 4.0, 124.0, 2 },    // 1 bar is 60 BPM (too slow), 4 bars 240 BPM (too fast)
    BarGuess { 8.0, 80.0, 4 },     // 120 BPM is the only tempo in range, whatever the host says
    BarGuess { 6.0, 130.0, 4 },    // 160 BPM is nearer than 80 BPM
    BarGuess { 6.0, 120.0, 2 },    // 80 and 160 BPM are equally far: the smaller count wins
    BarGuess { 0.4, 124.0, 1 },    // every tempo above 200 BPM
    BarGuess { 40.0, 124.0, 16 })); // 96 BPM is the only tempo in range

//==============================================================================
struct LevelCase
{
    float inputRms;
    float outputRms;
    float loudness;
};

class LoopLevel : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P (LoopLevel, IsLevelledToACommonRmsButRaisedAtMostFourTimes)
{
    const auto c = GetParam();
    // A sine with a whole number of cycles has an rms of its amplitude / sqrt 2.
    const auto n = framesOf (2.0);
    const auto input = testsignals::sine (n, 500.0, fixtureRate, c.inputRms * std::sqrt (2.0f));
    const auto loop = analyseMono (input, 124.0);

    ASSERT_NE (loop, nullptr);
    EXPECT_NEAR (rmsOf (loop->left, n / 4, n / 2), c.outputRms, c.outputRms * 0.01);
    EXPECT_NEAR (loop->loudness, c.loudness, 0.01f);

    // Away from the fades every sample is the input times the gain alone.
    const auto gain = loop->left[(size_t) n / 2 + 3] / input[(size_t) n / 2 + 3];
    for (int i = n / 4; i < n * 3 / 4; i += 97)
        EXPECT_FLOAT_EQ (loop->left[(size_t) i], gain * input[(size_t) i]);
}

INSTANTIATE_TEST_SUITE_P (Table, LoopLevel, ::testing::Values (
    LevelCase { 0.01f, 0.04f, 0.04f },  // quiet: raised by 4 only
    LevelCase { 0.1f, 0.2f, 0.4f },
    LevelCase { 0.5f, 0.2f, 1.0f }));   // loud: lowered without limit

//==============================================================================
TEST (LoopAnalysis, FadesInFromZeroAndOutOverFourMilliseconds)
{
    // A constant 0.1 has rms 0.1 and is levelled by 2 to 0.2.
    const auto n = framesOf (1.0);
    const auto loop = analyseMono (constant (n, 0.1f), 124.0);
    ASSERT_NE (loop, nullptr);

    const auto fade = (int) (fixtureRate * 0.004);
    const auto& x = loop->left;
    EXPECT_EQ (x[0], 0.0f);
    for (int i = 1; i < fade; ++i)
        EXPECT_NEAR (x[(size_t) i], 0.2f * (float) i / (float) fade, 1.0e-6f) << i;
    EXPECT_NEAR (x[(size_t) fade], 0.2f, 1.0e-6f);
    EXPECT_NEAR (x[(size_t) (n - fade)], 0.2f, 1.0e-6f);
    EXPECT_NEAR (x[(size_t) (n - 1)], 0.2f / (float) fade, 1.0e-6f);
    EXPECT_LT (x[(size_t) (n - 2)], x[(size_t) (n - fade)]);
}

TEST (LoopAnalysis, DescribesBassAndBrightness)
{
    const auto rate = 44100.0;
    const auto n = framesOf (1.0, rate);
    const auto low = analyseMono (testsignals::sine (n, 50.0, rate, 0.3f), 124.0, rate);
    const auto high = analyseMono (testsignals::sine (n, 9000.0, rate, 0.3f), 124.0, rate);

    ASSERT_NE (low, nullptr);
    ASSERT_NE (high, nullptr);
    EXPECT_GT (low->bass, 0.8f);
    EXPECT_LT (low->brightness, 0.05f);
    EXPECT_GT (high->brightness, 0.8f);
    EXPECT_LT (high->bass, 0.05f);
    EXPECT_EQ (low->sampleRate, rate);
}

