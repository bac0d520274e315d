/*
 * Checks the small DSP building blocks against exact values: the three-word hash and its
 * unit-interval draws, the seeded cosine-eased noise, the power-of-two delay ring and its floor,
 * the state-variable section, the 4th-order crossover built from it, the one-pole ThrowTone stages
 * and the onset detector. Most tests are case tables compared bit for bit, or compared with a
 * reference assembled from the same parts, so a change in rounding or in the order of operations
 * shows up. The crossover tests share crossoverLevels, which settles a sine through one split and
 * measures each band, and their sum, at the test frequency.
 */
#include "engine/dsp/Crossover4.h"
#include "engine/dsp/DelayRing.h"
#include "engine/dsp/Hash3.h"
#include "engine/dsp/NoiseSource.h"
#include "engine/dsp/OnsetDetector.h"
#include "engine/dsp/Svf.h"
#include "engine/dsp/ThrowTone.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Converts an amplitude ratio to decibels; a gain of 0.5 gives about -6.02 dB, the figure the
// cutoff test expects of each crossover band.
double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}
} // namespace

//==============================================================================
TEST (Hash3, MatchesTheLowbiasRounds)
{
    struct Case
    {
        std::uint32_t a, b, c, expected;
    };

    // Fixed triples with their exact outputs; the three rows that differ only in the middle word
    // show that the middle word reaches the result.
    const Case cases[] = {
        { 0u, 0u, 0u, 1332937687u },
        { 8275729u, 0u, 125u, 736193570u },
        { 8275729u, 1u, 125u, 1107098673u },
        { 8275729u, 0xFFFFFFFFu, 25605u, 3491622186u },
        { 8275729u, 12345u, 51799u, 1689398117u },
        { 1u, 2u, 3u, 1158673768u },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hash3 (c.a, c.b, c.c), c.expected) << c.a << ", " << c.b << ", " << c.c;
}

TEST (Hash3, DrawsSpanTheUnitInterval)
{
    // The largest input maps to (2^24 - 1) / 2^24, just below 1, and the top bit alone gives 0.5,
    // so the draw has 24-bit steps over [0, 1); randBipolar starts at -1.
    EXPECT_EQ (rand01 (0u), 0.0f);
    EXPECT_EQ (rand01 (0xFFFFFFFFu), 16777215.0f / 16777216.0f);
    EXPECT_EQ (rand01 (0x80000000u), 0.5f);
    EXPECT_EQ (randBipolar (0u), -1.0f);
}

//==============================================================================
TEST (NoiseSource, SeedingGivesTheSameFirstPointsEveryTime)
{
    struct Case
    {
        std::uint32_t seed, state;
        float previous, next;
        float firstValues[10];
    };

    // Values advanced at a rate of 0.25 (a new point every four samples).
    const Case cases[] = {
        { 77u, 3751613880u, 0.6792447567f, 0.7469812632f,
          { 0.6891645f, 0.713113f, 0.7370615f, 0.7469813f, 0.7387679f, 0.718939f, 0.6991101f, 0.6908967f, 0.4505654f, -0.1296457f } },
        { 91u, 4079614221u, -0.0758191347f, 0.8997184038f,
          { 0.067045f, 0.4119496f, 0.7568542f, 0.8997184f, 0.7096788f, 0.2508826f, -0.2079137f, -0.3979533f, -0.358418f, -0.2629713f } },
        { 13u, 4002627112u, 0.5245653391f, 0.8638684750f,
          { 0.5742551f, 0.6942169f, 0.8141787f, 0.8638685f, 0.7780864f, 0.5709901f, 0.3638938f, 0.2781117f, 0.1989312f, 0.0077726f } },
    };

    for (const auto& c : cases)
    {
        NoiseSource noise;
        noise.rate = 0.25f;
        // The rate is set before seeding to show that seed replaces the state, both points and the
        // phase but keeps the rate.
        noise.seed (c.seed);

        EXPECT_EQ (noise.state, c.state);
        EXPECT_EQ (noise.previous, c.previous);
        EXPECT_EQ (noise.next, c.next);
        EXPECT_EQ (noise.phase, 0.0f);
        EXPECT_EQ (noise.rate, 0.25f) << "seeding leaves the rate alone";

        // For seed 77 the first output 0.6891645 lies (1 - cos(pi/4)) / 2, about 0.146, of the way
        // from previous to next, so advance steps the phase before easing; the fourth output is
        // next exactly, and a new point is drawn after it.
        for (auto expected : c.firstValues)
            EXPECT_NEAR (noise.advance(), expected, 2.0e-6f) << "seed " << c.seed;
    }
}

TEST (NoiseSource, SameSeedSameSequenceAndSlowMovement)
{
    NoiseSource a, b;
    // The rate is in points per sample: 0.31 points per second at 48 kHz.
    a.rate = b.rate = 0.31f / 48000.0f;
    a.seed (77u);
    b.seed (77u);

    float largestStep = 0.0f, previous = a.advance();
    EXPECT_EQ (previous, b.advance());

    // Over 200000 samples, about four seconds, two sources seeded alike stay equal, every value
    // stays in [-1, 1), and the largest step between neighbours is kept.
    for (int i = 0; i < 200000; ++i)
    {
        const auto v = a.advance();
        ASSERT_EQ (v, b.advance());
        ASSERT_GE (v, -1.0f);
        ASSERT_LT (v, 1.0f);
        largestStep = std::max (largestStep, std::abs (v - previous));
        previous = v;
    }

    // A cosine-eased line at 0.31 points per second never jumps.
    EXPECT_LT (largestStep, 1.0e-4f);
}

//==============================================================================
TEST (DelayRing, SizesArePowersOfTwoWithRoomForFourMore)
{
    struct Case
    {
        int requested, size;
    };

    // The size is the smallest power of two at least four above the request: 28 + 4 = 32 fits, 29
    // + 4 = 33 needs 64, 0 gets 4, and -3 + 4 = 1 gives a single slot.
    const Case cases[] = { { -3, 1 }, { 0, 4 }, { 4, 8 }, { 28, 32 }, { 29, 64 },
                           { 1920 + 480 + 16, 4096 }, { 48000, 65536 }, { 3 * 480, 2048 } };

    for (const auto& c : cases)
    {
        DelayRing ring;
        ring.allocate (c.requested);
        EXPECT_EQ (ring.size(), c.size) << c.requested;
        EXPECT_EQ ((int) ring.data.size(), c.size);
        // Allocation also puts the write index back at 0.
        EXPECT_EQ (ring.index, 0);
    }
}

TEST (DelayRing, TapsCountFromTheWritePosition)
{
    DelayRing ring;
    // With 16 slots, 40 pushes wrap the ring twice and leave 25 to 40 in it.
    ring.allocate (12);   // 16 slots

    for (int i = 1; i <= 40; ++i)
        ring.push ((float) i);

    // After the push of 40, distance 1 is the sample just pushed.
    EXPECT_EQ (ring.tap (1), 40.0f);
    EXPECT_EQ (ring.tap (2), 39.0f);
    // Distance 16, the full size, reaches the oldest kept sample.
    EXPECT_EQ (ring.tap (16), 25.0f);
    EXPECT_EQ (ring.fractionalTap (1.0f), 40.0f);
    // Fractional distances interpolate between neighbouring taps at these points: 1.5 lies midway
    // between 40 and 39, and 3.25 a quarter of the way from 38 towards 37.
    EXPECT_FLOAT_EQ (ring.fractionalTap (1.5f), 39.5f);
    EXPECT_FLOAT_EQ (ring.fractionalTap (3.25f), 37.75f);

    // Allocating again with the same request zeroes every slot as well as the index.
    ring.allocate (12);
    EXPECT_EQ (ring.index, 0);
    for (auto v : ring.data)
        EXPECT_EQ (v, 0.0f) << "allocating again clears the ring";
}

TEST (DelayRing, FloorIsStdFloorToTheBit)
{
    // Reinterprets a float as its bit pattern, so that 0 and -0, and different NaNs, compare as
    // different.
    const auto bits = [] (float v)
    {
        std::uint32_t u;
        std::memcpy (&u, &v, sizeof u);
        return u;
    };

    // Compares floorOf with std::floor by bit pattern and reports the mismatch; it returns false
    // so the walks can stop at the first one.
    const auto check = [&] (std::uint32_t pattern)
    {
        float p;
        std::memcpy (&p, &pattern, sizeof p);
        const auto expected = bits (std::floor (p));
        const auto actual = bits (DelayRing::floorOf (p));

        if (actual != expected)
            ADD_FAILURE() << "floor of " << p << " (0x" << std::hex << pattern << ")";

        return actual == expected;
    };

    // Every float of either sign from 0.5 up to 2^24, where the fractions are, exhaustively;
    // a sparse walk over every other pattern (zeros, subnormals, the large, infinities, NaNs).
    constexpr std::uint32_t half = 0x3f000000u, twoTo24 = 0x4b800000u, sign = 0x80000000u;

    // Over two hundred million patterns per sign, every positive float from 0.5 up to 2^24 and its
    // negative twin; each loop stops at the first failure instead of flooding the log.
    for (std::uint32_t u = half; u < twoTo24; ++u)
        if (! check (u) || ! check (u | sign))
            return;

    // A stride of 61 visits about 70 million patterns across the 32-bit space; the 64-bit counter
    // lets the loop end past 0xffffffff instead of wrapping forever.
    for (std::uint64_t u = 0; u <= 0xffffffffu; u += 61)
        if (! check ((std::uint32_t) u))
            return;

    // Both signs of zero, infinity, quiet NaN, the largest finite float and a few large patterns
    // are checked even where the stride skips them.
    for (auto u : { 0x00000000u, 0x80000000u, 0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffc00000u,
                    0x4e800000u, 0xce800000u, 0x4e7fffffu, 0xce7fffffu, 0x7f7fffffu, 0xff7fffffu })
        check (u);
}

//==============================================================================
TEST (Svf, CutoffAndQAreHeldWithinTheirRanges)
{
    struct Case
    {
        float cutoff, q, heldCutoff, heldQ;
    };

    // At 48 kHz the cutoff is held to [10, 21600] Hz, 21600 being 0.45 of the rate, and Q to [0.3,
    // 30]; a negative cutoff is raised to 10 and an in-range Q passes through.
    const Case cases[] = {
        { 5.0f, 0.1f, 10.0f, 0.3f },
        { 30000.0f, 100.0f, 21600.0f, 30.0f },
        { -50.0f, 0.70710677f, 10.0f, 0.70710677f },
        { 1000.0f, 2.0f, 1000.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        Svf held, direct;
        held.setCutoff (c.cutoff, c.q, 48000.0f);
        direct.setCutoff (c.heldCutoff, c.heldQ, 48000.0f);

        // The clamping is seen only through identical coefficients, so it has to happen before g,
        // k and a1 to a3 are derived.
        EXPECT_EQ (held.g, direct.g) << c.cutoff;
        EXPECT_EQ (held.k, direct.k) << c.q;
        EXPECT_EQ (held.a1, direct.a1);
        EXPECT_EQ (held.a2, direct.a2);
        EXPECT_EQ (held.a3, direct.a3);
        // k is the reciprocal of the held Q.
        EXPECT_FLOAT_EQ (direct.k, 1.0f / c.heldQ);
    }
}

TEST (Svf, ConstructedAsAnIdleSection)
{
    // These are the states and coefficients a section has before any setCutoff call.
    const Svf s;
    EXPECT_EQ (s.ic1eq, 0.0f);
    EXPECT_EQ (s.ic2eq, 0.0f);
    EXPECT_EQ (s.k, 1.4f);
    EXPECT_EQ (s.g, 0.0f);
    EXPECT_EQ (s.a1, 0.0f);
}

//==============================================================================
namespace
{
// Magnitudes, at the test frequency, of the low band, the high band and their sum.
struct BandLevels
{
    double low, high, sum;
};

// Splits at 120 Hz; the first second settles the filters and the next second is measured.
BandLevels crossoverLevels (double frequency, double fs)
{
    Crossover4 split;
    split.setCutoff (120.0f, (float) fs);

    const int settle = (int) fs, length = (int) fs;
    const auto x = testsignals::sine (settle + length, frequency, fs);
    std::vector<float> low (x.size()), high (x.size()), sum (x.size());

    for (size_t i = 0; i < x.size(); ++i)
    {
        split.process (x[i], low[i], high[i]);
        // The sum shows whether the two bands rebuild the input's magnitude.
        sum[i] = low[i] + high[i];
    }

    return { testsignals::magnitudeAt (low, frequency, fs, settle, length),
             testsignals::magnitudeAt (high, frequency, fs, settle, length),
             testsignals::magnitudeAt (sum, frequency, fs, settle, length) };
}
} // namespace

TEST (Crossover4, BandsSumFlat)
{
    // Below, at and above the split, the bands sum to within 0.01 dB of unity; only the magnitude
    // is checked here.
    for (double f : { 20.0, 60.0, 100.0, 120.0, 150.0, 400.0, 1000.0, 5000.0, 15000.0 })
        EXPECT_NEAR (decibels (crossoverLevels (f, 48000.0).sum), 0.0, 0.01) << f << " Hz";
}

TEST (Crossover4, EachBandIsDownSixDecibelsAtTheCutoff)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        // At the cutoff each band is at half amplitude at all three rates, so the coefficients
        // follow the sample rate.
        const auto levels = crossoverLevels (120.0, fs);
        EXPECT_NEAR (decibels (levels.low), -6.02, 0.05) << fs;
        EXPECT_NEAR (decibels (levels.high), -6.02, 0.05) << fs;
    }
}

TEST (Crossover4, SlopesAreTwentyFourDecibelsPerOctave)
{
    // Two and three octaves away from 120 Hz.
    EXPECT_LT (decibels (crossoverLevels (480.0, 48000.0).low), -45.0);
    // At 24 dB per octave two octaves give about -48 dB and three about -72 dB; the limits leave a
    // few dB of margin.
    EXPECT_LT (decibels (crossoverLevels (960.0, 48000.0).low), -68.0);
    EXPECT_LT (decibels (crossoverLevels (30.0, 48000.0).high), -45.0);
    EXPECT_LT (decibels (crossoverLevels (15.0, 48000.0).high), -68.0);
    // Three octaves from the cutoff the passing band is flat to within 0.01 dB.
    EXPECT_NEAR (decibels (crossoverLevels (960.0, 48000.0).high), 0.0, 0.01);
    EXPECT_NEAR (decibels (crossoverLevels (15.0, 48000.0).low), 0.0, 0.01);
}

TEST (Crossover4, IsExactlyTwoSeriesSectionsPerBandThroughCutoffChangesAndResets)
{
    // The reference is two low-pass and two high-pass Svf sections in series, all set with
    // butterworthQ.
    Crossover4 split;
    Svf lowpass1, lowpass2, highpass1, highpass2;

    // Changes the split and the four reference sections together, with the same cutoff and rate.
    const auto setCutoff = [&] (float cutoff, float fs)
    {
        split.setCutoff (cutoff, fs);
        for (auto* s : { &lowpass1, &lowpass2, &highpass1, &highpass2 })
            s->setCutoff (cutoff, Crossover4::butterworthQ, fs);
    };

    const auto x = testsignals::noise (20000, 11u);
    // Every 4000 samples a new cutoff is set, including 3 Hz and 30000 Hz, outside the held range,
    // so the split must clamp exactly as a bare Svf does; from sample 12000 on the rate is 44.1
    // kHz.
    const float cutoffs[] = { 120.0f, 3.0f, 900.0f, 30000.0f, 250.0f };

    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i % 4000 == 0)
            setCutoff (cutoffs[i / 4000], i < 12000 ? 48000.0f : 44100.0f);

        // A reset halfway through must clear the split's state just as the four sections' resets
        // clear theirs.
        if (i == 10000)
        {
            split.reset();
            for (auto* s : { &lowpass1, &lowpass2, &highpass1, &highpass2 })
                s->reset();
        }

        float low, high;
        split.process (x[i], low, high);
        const auto expectedLow = lowpass2.processLowpass (lowpass1.processLowpass (x[i]));
        const auto expectedHigh = highpass2.processHighpass (highpass1.processHighpass (x[i]));

        // Byte comparison, so any reordering of the float operations inside the split fails the
        // test.
        ASSERT_EQ (std::memcmp (&low, &expectedLow, sizeof low), 0) << i;
        ASSERT_EQ (std::memcmp (&high, &expectedHigh, sizeof high), 0) << i;
    }
}

TEST (Svf, AllpassHasThePhaseOfTheSummedCrossover)
{
    Crossover4 split;
    split.setCutoff (120.0f, 48000.0f);
    Svf allpass;
    // The summed bands equal a 2nd-order all-pass at the cutoff with damping sqrt 2, to within
    // 1e-5 on a second of noise.
    allpass.setCutoffAndDamping (120.0f, 1.4142135f, 48000.0f);

    const auto x = testsignals::noise (48000, 7u);
    double largest = 0.0;

    for (auto v : x)
    {
        float low, high;
        split.process (v, low, high);
        largest = std::max (largest, (double) std::abs (low + high - allpass.processAllpass (v)));
    }

    EXPECT_LT (largest, 1.0e-5);
}

//==============================================================================
namespace
{
// A case names the rate, selects one of the tone's stages through a pointer to member, and gives
// the cutoff it should have.
struct ToneStageCase
{
    const char* name;
    float sampleRate;
    // Pointer to the stage under test, applied to a freshly prepared tone.
    ThrowTone::Stage ThrowTone::*stage;
    double cutoff;
};

using testSupport::operator<<;

/** The stage's impulse response, until it has fallen by 80 dB. */
std::vector<float> impulseResponse (ThrowTone::Stage stage)
{
    // The stage is a copy with its state zeroed; a unit impulse is followed by zeros until the
    // response falls below 1e-4 of its first value, 80 dB down.
    stage.state = 0.0f;
    std::vector<float> response { stage.follow (1.0f) };
    while (response.back() > 1.0e-4f * response.front())
        response.push_back (stage.follow (0.0f));
    return response;
}

// Exists only to carry the parameter cases.
class ThrowToneStage : public ::testing::TestWithParam<ToneStageCase>
{
};
} // namespace

TEST_P (ThrowToneStage, IsAOnePoleLowPassAtItsCutoff)
{
    // A one-pole low-pass at f falls by e every fs / (2 pi f) samples and passes DC at unity.
    const auto& c = GetParam();
    ThrowTone tone;
    tone.prepare (c.sampleRate);

    const auto response = impulseResponse (tone.*c.stage);
    // For a geometric decay, (N - 1) / ln(first / last) is the time constant in samples; at 48 kHz
    // and 3 kHz it should be 48000 / (2 pi 3000), about 2.55 samples.
    const auto timeConstant = (double) (response.size() - 1) / std::log (response.front() / response.back());
    double dcGain = 0.0;
    // The sum of the impulse response is the gain at DC.
    for (auto v : response)
        dcGain += v;

    // The cutoff implied by the time constant must lie within 0.5 % of the expected one.
    EXPECT_NEAR (c.sampleRate / (2.0 * M_PI * timeConstant), c.cutoff, c.cutoff * 0.005);
    EXPECT_NEAR (dcGain, 1.0, 1.0e-3);
}

// At 22.05 kHz a 15 kHz cutoff lies above Nyquist, so the stage is expected to be held at 0.49 fs,
// about 10.8 kHz.
INSTANTIATE_TEST_SUITE_P (Rates, ThrowToneStage, ::testing::Values (
    ToneStageCase { "first 3 kHz stage at 48 kHz", 48000.0f, &ThrowTone::stage1, 3000.0 },
    ToneStageCase { "second 3 kHz stage at 48 kHz", 48000.0f, &ThrowTone::stage2, 3000.0 },
    ToneStageCase { "15 kHz stage at 48 kHz", 48000.0f, &ThrowTone::stage3, 15000.0 },
    ToneStageCase { "15 kHz stage at 96 kHz", 96000.0f, &ThrowTone::stage3, 15000.0 },
    ToneStageCase { "first 3 kHz stage at 22.05 kHz", 22050.0f, &ThrowTone::stage1, 3000.0 },
    ToneStageCase { "second 3 kHz stage at 22.05 kHz", 22050.0f, &ThrowTone::stage2, 3000.0 },
    ToneStageCase { "15 kHz stage held at 0.49 fs at 22.05 kHz", 22050.0f, &ThrowTone::stage3, 0.49 * 22050.0 }));

TEST (ThrowTone, PreparingLeavesTheStatesAlone)
{
    // prepare changes only coefficients: a state set before it is kept.
    ThrowTone tone;
    tone.stage1.state = 0.25f;
    tone.prepare (48000.0f);
    EXPECT_EQ (tone.stage1.state, 0.25f);
}

//==============================================================================
namespace
{
// Sample indices at which process returns a value above zero.
std::vector<int> onsetPositions (OnsetDetector& detector, const std::vector<float>& x)
{
    std::vector<int> positions;
    for (int i = 0; i < (int) x.size(); ++i)
        if (detector.process (x[(size_t) i]) > 0.0f)
            positions.push_back (i);
    return positions;
}
} // namespace

TEST (OnsetDetector, ImpulsesAgainstThresholdAndRefractoryTime)
{
    constexpr float fs = 48000.0f;
    constexpr int first = 4800;
    // 45 ms at 48 kHz is 48000 x 0.045 = 2160 samples.
    constexpr int refractory = 2160;   // 45 ms

    struct Case
    {
        float amplitude;
        int gapMs;
        std::vector<int> expected;   // onset positions
    };

    // The fast envelope rises by about 4 % of an impulse, so 0.03 stays below 0.0015. A loud
    // second impulse inside the refractory time still holds the envelope up when that time
    // ends, and is reported then.
    const Case cases[] = {
        { 0.03f, 100, {} },
        { 0.1f, 100, { first, first + 4800 } },
        { 0.1f, 30, { first } },
        { 0.1f, 50, { first, first + 2400 } },
        { 0.5f, 30, { first, first + refractory + 1 } },
    };

    for (const auto& c : cases)
    {
        OnsetDetector detector;
        detector.prepare (fs, 45.0f);

        // The gap turns into samples at 48 per millisecond: 100 ms puts the second impulse 4800
        // samples after the first.
        const int second = first + c.gapMs * 48;
        auto x = testsignals::impulse (second + 4800, first, c.amplitude);
        // The second impulse is written into the one-impulse signal.
        x[(size_t) second] = c.amplitude;

        // A 0.1 impulse 30 ms (1440 samples) later falls inside the 2160-sample refractory time
        // and is dropped; at 50 ms (2400 samples) it is reported where it lands, and a 0.5 one at
        // 30 ms comes out at first + 2161, the first sample allowed.
        EXPECT_EQ (onsetPositions (detector, x), c.expected) << c.amplitude << " / " << c.gapMs << " ms";
    }
}

TEST (OnsetDetector, NextOnsetComesRefractorySamplesPlusOneLater)
{
    for (float refractoryMs : { 40.0f, 45.0f })
    {
        OnsetDetector detector;
        detector.prepare (48000.0f, refractoryMs);
        detector.ratio = 0.0f;   // every sample above the threshold would fire
        // The length is truncated from rate times milliseconds: 2160 samples for 45 ms and 1920
        // for 40 ms.
        EXPECT_EQ (detector.refractorySamples, (int) (48000.0f * refractoryMs * 0.001f));

        const auto positions = onsetPositions (detector, testsignals::noise (48000, 3u, 0.5f));
        ASSERT_GT (positions.size(), 10u);

        // Gaps of exactly refractorySamples + 1 show that an onset blocks the next
        // refractorySamples samples and that the one after them fires.
        for (size_t i = 1; i < positions.size(); ++i)
            EXPECT_EQ (positions[i] - positions[i - 1], detector.refractorySamples + 1);
    }
}

TEST (OnsetDetector, SteadySignalStopsTriggeringOnceSettled)
{
    OnsetDetector detector;
    detector.prepare (48000.0f, 45.0f);
    // A ratio of 1.6 for a 1 kHz tone at 0.5.
    detector.ratio = 1.6f;

    const auto tone = testsignals::sine (48000 * 3, 1000.0, 48000.0, 0.5f);
    const auto positions = onsetPositions (detector, tone);

    ASSERT_FALSE (positions.empty());
    // The tone may fire while the envelopes rise, but nothing after the first second.
    EXPECT_LT (positions.back(), 48000) << "no onset after the envelopes have settled";
}

TEST (OnsetDetector, LowsBelowNinetyHertzAreIgnored)
{
    OnsetDetector detector;
    detector.prepare (48000.0f, 45.0f);

    // A slow step: its energy lies far below the detector's low cut.
    std::vector<float> ramp (144000);
    // Rises linearly to 0.25 over two seconds at 48 kHz, then holds for one more.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = std::min (1.0f, (float) i / 96000.0f) * 0.25f;

    // Not one onset over the whole three seconds.
    EXPECT_TRUE (onsetPositions (detector, ramp).empty());
}
