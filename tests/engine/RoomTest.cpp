#include "engine/EffectEngine.h"
#include "tests/support/TestSignals.h"
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

std::unique_ptr<EffectEngine> preparedEngine()
{
    auto engine = std::make_unique<EffectEngine>();
    engine->prepare (fs, 1);
    return engine;
}

/** The room driven on its own with mono input; returns the left output. */
std::vector<float> runRoom (EffectEngine& engine, const std::vector<float>& x, std::vector<float>* rightOut = nullptr)
{
    std::vector<float> y (x.size());

    if (rightOut != nullptr)
        rightOut->resize (x.size());

    for (size_t n = 0; n < x.size(); ++n)
    {
        float r;
        engine.processRoom (x[n], y[n], r);

        if (rightOut != nullptr)
            (*rightOut)[n] = r;
    }

    return y;
}

/** Hann-windowed magnitude of one frequency over [from, from + window.size()), by a Goertzel
    pass. */
double magnitude (const std::vector<float>& x, double hz, int from, const std::vector<double>& window)
{
    const auto coefficient = 2.0 * std::cos (2.0 * M_PI * hz / fs);
    double s1 = 0.0, s2 = 0.0;

    for (size_t i = 0; i < window.size(); ++i)
    {
        const auto s0 = window[i] * x[(size_t) from + i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }

    return std::sqrt (s1 * s1 + s2 * s2 - coefficient * s1 * s2);
}

std::vector<double> hannWindow (int length)
{
    std::vector<double> w ((size_t) length);
    for (int i = 0; i < length; ++i)
        w[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (length - 1));
    return w;
}

double noteHz (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

double rmsOf (const std::vector<float>& x, double fromSeconds, double toSeconds)
{
    const auto from = (int) (fromSeconds * fs);
    return testsignals::rms (x, from, (int) (toSeconds * fs) - from);
}
} // namespace

//==============================================================================
TEST (Room, ImpulseTailRingsAtTheChordNotes)
{
    struct Case
    {
        int ackord, tonart;
        int intervals[5];
    };

    const Case cases[] = {
        { 0, 9, { 0, 3, 7, 12, 15 } },    // MOLL in A
        { 1, 9, { 0, 3, 7, 10, 14 } },    // MOLL7
        { 2, 9, { 0, 5, 7, 12, 17 } },    // SUS
        { 3, 9, { 0, 7, 12, 19, 24 } },   // KVINT
        { 4, 9, { 0, 12, 24, 12, 0 } },   // OKTAV
        { 0, 0, { 0, 3, 7, 12, 15 } },    // MOLL in C ..
        { 0, 2, { 0, 3, 7, 12, 15 } },
        { 0, 5, { 0, 3, 7, 12, 15 } },
        { 0, 6, { 0, 3, 7, 12, 15 } },
        { 0, 11, { 0, 3, 7, 12, 15 } },   // .. and B
        { 1, 4, { 0, 3, 7, 10, 14 } },
        { 3, 11, { 0, 7, 12, 19, 24 } },
    };

    constexpr int from = 2400;
    constexpr int length = 48000;   // one second of tail: 1 Hz resolution
    const auto window = hannWindow (length);

    for (const auto& c : cases)
    {
        auto engine = preparedEngine();
        auto s = defaultEngineSettings();
        s.ackord = c.ackord;
        s.tonart = c.tonart;
        s.storlek = 1.0f;
        s.rummorker = 0.0f;
        engine->configureRoom (s);

        const auto tail = runRoom (*engine, testsignals::impulse (from + length, 0));

        for (auto interval : c.intervals)
        {
            // The strongest point within a semitone either side is the note itself, and it stands
            // well above the quarter tones beside it. The comb rings at the note; the network's
            // own modes (about 4 Hz apart at the largest size) pull the peak by at most half their
            // spacing, which is just over 1 % for the lowest notes.
            const auto hz = noteHz (48 + c.tonart + interval);
            double bestHz = 0.0, best = 0.0;

            for (int k = -100; k <= 100; k += 2)
            {
                const auto probe = hz * std::pow (2.0, k / 1200.0);
                const auto m = magnitude (tail, probe, from, window);
                if (m > best)
                {
                    best = m;
                    bestHz = probe;
                }
            }

            const auto where = "chord " + std::to_string (c.ackord) + ", key " + std::to_string (c.tonart)
                               + ", interval " + std::to_string (interval);
            EXPECT_NEAR (bestHz / hz, 1.0, 0.0125) << where;
            EXPECT_GT (best, 2.5 * magnitude (tail, hz * std::pow (2.0, 0.5 / 12.0), from, window)) << where;
            EXPECT_GT (best, 2.5 * magnitude (tail, hz * std::pow (2.0, -0.5 / 12.0), from, window)) << where;
        }
    }
}

TEST (Room, LargestRoomStaysBoundedUnderLongNoiseAndDecays)
{
    // A minute of full-scale white noise through the whole engine with the room at its largest
    // and fully open: every sample finite and under the ceiling; after the noise stops the room
    // dies away.
    EffectEngine engine;
    engine.prepare (fs, 1);

    auto s = defaultEngineSettings();
    s.glimbo = 1.0f;
    s.rum = 1.0f;
    s.storlek = 1.0f;
    s.rummorker = 0.0f;
    s.kast = 0.0f;
    s.isbildning = 0.0f;
    s.slinga = 0.0f;

    const auto ceiling = std::pow (10.0f, -0.015f);
    constexpr int block = 1024;
    const auto noiseSeconds = 60;
    const auto totalSeconds = noiseSeconds + 12;
    std::uint32_t state = 37u;
    auto white = [&state]
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state >> 8) / 8388608.0f - 1.0f;
    };

    std::vector<float> left (block), right (block), heard;
    heard.reserve ((size_t) (12 * fs) + block);
    double noiseEnergy = 0.0;
    int noiseSamples = 0;

    for (int done = 0; done < totalSeconds * (int) fs; done += block)
    {
        const bool noisy = done < noiseSeconds * (int) fs;

        for (int i = 0; i < block; ++i)
        {
            left[(size_t) i] = noisy ? white() : 0.0f;
            right[(size_t) i] = noisy ? white() : 0.0f;
        }

        engine.process (s, 124.0, done / fs * 124.0 / 60.0, false, left.data(), right.data(), block);

        for (int i = 0; i < block; ++i)
        {
            ASSERT_TRUE (std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i])) << done + i;
            ASSERT_LE (std::abs (left[(size_t) i]), ceiling) << done + i;
            ASSERT_LE (std::abs (right[(size_t) i]), ceiling) << done + i;

            if (noisy && done > (noiseSeconds - 5) * (int) fs)
            {
                noiseEnergy += (double) left[(size_t) i] * left[(size_t) i];
                ++noiseSamples;
            }
            else if (! noisy)
            {
                heard.push_back (left[(size_t) i]);
            }
        }
    }

    // The tail falls steadily, and once the input has been silent for six seconds the gate shuts
    // the room (what remains is the output filters settling far below hearing).
    const auto duringNoise = std::sqrt (noiseEnergy / noiseSamples);
    const auto early = rmsOf (heard, 0.5, 1.5);
    const auto later = rmsOf (heard, 4.0, 5.0);
    EXPECT_LT (early, 0.5 * duringNoise);
    EXPECT_LT (later, 0.1 * early);
    EXPECT_GT (later, 0.0);
    EXPECT_LT (rmsOf (heard, 7.0, 11.0), 1.0e-30);
}

TEST (Room, SilenceGateGivesExactZerosAfterSixSeconds)
{
    auto engine = preparedEngine();
    auto s = defaultEngineSettings();
    s.storlek = 1.0f;
    s.rummorker = 0.0f;
    engine->configureRoom (s);

    const auto gateAfter = (int) (6 * fs) + 1;   // silent samples counted before the gate closes
    auto input = testsignals::noise ((int) fs, 41, 0.5f);
    input.resize (input.size() + (size_t) gateAfter + 4800, 0.0f);

    // A whisper below 1e-9 in the silence neither counts as sound nor opens the gate again.
    for (size_t n = (size_t) fs + (size_t) gateAfter + 100; n < input.size(); n += 3)
        input[n] = 5.0e-10f;

    std::vector<float> right;
    const auto left = runRoom (*engine, input, &right);
    const auto silenceStarts = (size_t) fs;

    EXPECT_NE (left[silenceStarts + (size_t) gateAfter - 1], 0.0f);   // the tail still rings until then

    for (auto n = silenceStarts + (size_t) gateAfter; n < input.size(); ++n)
    {
        ASSERT_EQ (left[n], 0.0f) << n - silenceStarts;
        ASSERT_EQ (right[n], 0.0f) << n - silenceStarts;
    }

    // Sound at or above 1e-9 brings the room back with what it still held.
    float l, r;
    engine->processRoom (1.0e-9f, l, r);
    EXPECT_NE (l, 0.0f);
    EXPECT_NE (r, 0.0f);
}
