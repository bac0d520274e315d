/*
 * Unit tests for the hit analysis that measures a short window of samples (length, peak time,
 * level, zero crossings, brightness, roughness, pitch) and for the classifier that turns those
 * features into a hit class. Signals with known answers are fed to `Hits::analyseHit` and
 * `Hits::detectPitch`, and each feature is checked against a value derived from the signal.
 * Hand-built feature sets then walk `classifyHit` through its rules one case at a time.
 */
#include "engine/sections/Hits.h"
#include "engine/HitClassifier.h"
#include "../support/TestSignals.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>

namespace
{
// 48 kHz makes the expected values easy to work out: 96 samples are 2 ms and 960 samples are 20
// ms.
constexpr float fs = 48000.0f;
using Features = Hits::HitFeatures;

TEST (HitAnalysis, EightSamplesOrFewerGiveNoFeatures)
{
    // The buffer holds exactly 8 samples, so the counts 0, 1 and 8 test the edge and what lies
    // below it, without reading past the end.
    const std::vector<float> x (8, 0.7f);

    for (const int n : { 0, 1, 8 })
    {
        const auto f = Hits::analyseHit (x.data(), n, fs);
        EXPECT_EQ (f.lengthMs, 0.0f);
        EXPECT_EQ (f.rms, 0.0f);
        EXPECT_EQ (f.peak, 0.0f);
        // An empty analysis still has to land in a class, and it lands in KLICK.
        EXPECT_EQ (classifyHit (f), glb::HitClass::klick) << "all-zero features are a click";
    }
}

TEST (HitAnalysis, MeasuresLengthPeakLevelCrossingsAndBrightness)
{
    // The highest frequency there is, starting at the peak: every sample crosses zero, it is all
    // above 4 kHz and as rough as a signal gets.
    std::vector<float> nyquist (96);
    // Alternating ±0.5 gives 95 sign changes between 96 samples, and every sample sits at the
    // peak, so the RMS equals 0.5.
    for (size_t i = 0; i < nyquist.size(); ++i)
        nyquist[i] = i % 2 == 0 ? 0.5f : -0.5f;

    const auto f = Hits::analyseHit (nyquist.data(), (int) nyquist.size(), fs);
    EXPECT_FLOAT_EQ (f.lengthMs, 2.0f);
    EXPECT_EQ (f.peakTimeMs, 0.0f) << "the first of equal peaks counts";
    EXPECT_FLOAT_EQ (f.peak, 0.5f);
    EXPECT_NEAR (f.rms, 0.5f, 1.0e-6f);
    // 95 crossings over 2 ms is 95 × 48000 / 96 = 47500 per second.
    EXPECT_FLOAT_EQ (f.zeroCrossingsPerSecond, 95.0f * fs / 96.0f);
    EXPECT_GT (f.highRatio, 0.38f);
    EXPECT_LT (f.lowRatio, 0.01f);
    EXPECT_EQ (f.roughness, 1.0f);
    EXPECT_EQ (classifyHit (f), glb::HitClass::tick);

    // A slow swell peaking 10 ms in: dark, smooth, no crossings.
    std::vector<float> swell (960);
    // This is half a sine period over 960 samples, so it peaks at sample 480 (10 ms) and never
    // goes below zero.
    for (size_t i = 0; i < swell.size(); ++i)
        swell[i] = 0.3f * (float) std::sin (3.14159265 * (double) i / 960.0);

    const auto g = Hits::analyseHit (swell.data(), (int) swell.size(), fs);
    EXPECT_FLOAT_EQ (g.lengthMs, 20.0f);
    EXPECT_FLOAT_EQ (g.peakTimeMs, 10.0f);
    EXPECT_EQ (g.zeroCrossingsPerSecond, 0.0f);
    EXPECT_LT (g.highRatio, 0.01f);
    EXPECT_GT (g.lowRatio, 0.9f);
    EXPECT_LT (g.roughness, 0.001f);
    EXPECT_EQ (g.pitchHz, 0.0f) << "20 ms is too short for a pitch";
    EXPECT_EQ (classifyHit (g), glb::HitClass::klick);
}

TEST (HitAnalysis, FindsThePitchOfALongToneAtAWholeLag)
{
    struct Case
    {
        double hz;
        // For example, 220 Hz needs a lag of 48000 / 220 ≈ 218.18, which rounds to 218, and 440 Hz
        // needs about 109.09, which rounds to 109. Only 100 Hz gives a whole lag of 480.
        float expectedHz;   // the sample rate over the nearest whole lag
    };

    // Each tone is 4800 samples (100 ms), long enough for a pitch, unlike the 20 ms swell above.
    for (const auto& c : { Case { 100.0, 100.0f }, Case { 220.0, 48000.0f / 218.0f }, Case { 440.0, 48000.0f / 109.0f } })
    {
        const auto tone = testsignals::sine (4800, c.hz, fs, 0.5f);
        const auto f = Hits::analyseHit (tone.data(), (int) tone.size(), fs);
        EXPECT_FLOAT_EQ (f.pitchHz, c.expectedHz) << c.hz << " Hz";
        EXPECT_GT (f.pitchConfidence, 0.9f) << c.hz << " Hz";
    }
}

TEST (HitAnalysis, NoPitchWithoutRoomToCompare)
{
    const auto tone = testsignals::sine (64, 220.0, fs, 0.5f);   // the longest lag would be below the shortest
    // Both outputs start at -1, so reading 0 afterwards shows that `detectPitch` wrote them rather
    // than leaving them as they were.
    float hz = -1.0f, confidence = -1.0f;

    Hits::detectPitch (tone.data(), (int) tone.size(), fs, 60.0f, 1200.0f, hz, confidence);
    EXPECT_EQ (hz, 0.0f);
    EXPECT_EQ (confidence, 0.0f);
}

// One row of the rule table; `name` becomes the test's name suffix.
struct ClassCase
{
    const char* name;
    Features features;
    glb::HitClass expected;
};

using testSupport::operator<<;

// Sets only the seven fields the table lists; every other field keeps the default of `Features`.
Features features (float lengthMs, float peakTimeMs, float highRatio, float zeroCrossings, float pitchHz,
                   float pitchConfidence, float roughness)
{
    Features f;
    f.lengthMs = lengthMs;
    f.peakTimeMs = peakTimeMs;
    f.highRatio = highRatio;
    f.zeroCrossingsPerSecond = zeroCrossings;
    f.pitchHz = pitchHz;
    f.pitchConfidence = pitchConfidence;
    f.roughness = roughness;
    return f;
}

class HitClassification : public ::testing::TestWithParam<ClassCase>
{
};

// Neighbouring cases differ in a single column, so a failure points to the threshold of one rule,
// such as a confidence of 0.55 against 0.6, or a length of 55 ms against 70 ms.
TEST_P (HitClassification, FirstRuleThatAppliesDecides)
{
    EXPECT_EQ (classifyHit (GetParam().features), GetParam().expected);
}

using glb::HitClass;

// Columns: length ms, peak time ms, high ratio, zero crossings/s, pitch Hz, pitch confidence, roughness.
INSTANTIATE_TEST_SUITE_P (
    Rules, HitClassification,
    ::testing::Values (
        ClassCase { "roughVoice", features (80, 5, 0.1f, 0, 200, 0.9f, 0.1f), HitClass::rost },
        ClassCase { "smoothPitchIsTone", features (80, 5, 0.1f, 0, 200, 0.9f, 0.01f), HitClass::ton },
        ClassCase { "highPitchIsTone", features (80, 5, 0.1f, 0, 500, 0.9f, 0.1f), HitClass::ton },
        ClassCase { "brightPitchIsTone", features (80, 5, 0.3f, 0, 200, 0.9f, 0.1f), HitClass::ton },
        ClassCase { "looserVoice", features (70, 5, 0.2f, 0, 200, 0.6f, 0.0f), HitClass::rost },
        ClassCase { "confidenceAtTheEdgeIsNoPitch", features (70, 5, 0.2f, 0, 200, 0.55f, 0.0f), HitClass::klick },
        ClassCase { "shortPitchedHitIsAClick", features (55, 5, 0.2f, 0, 200, 0.6f, 0.1f), HitClass::klick },
        ClassCase { "shortBrightIsTick", features (20, 5, 0.5f, 0, 0, 0, 0), HitClass::tick },
        ClassCase { "shortBusyIsTick", features (20, 5, 0.1f, 6000, 0, 0, 0), HitClass::tick },
        ClassCase { "shortDarkIsClick", features (20, 5, 0.1f, 1000, 0, 0, 0), HitClass::klick },
        ClassCase { "latePeakIsNoise", features (150, 30, 0.1f, 1000, 0, 0, 0), HitClass::brus },
        ClassCase { "longBrightIsTick", features (200, 30, 0.5f, 0, 0, 0, 0), HitClass::tick },
        ClassCase { "longerFairlyBrightIsTick", features (300, 30, 0.35f, 0, 0, 0, 0), HitClass::tick },
        ClassCase { "longDarkIsNoise", features (300, 30, 0.2f, 0, 0, 0, 0), HitClass::brus }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
