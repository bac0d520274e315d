#include "engine/EffectEngine.h"
#include "engine/sections/Tape.h"
#include "tests/support/TestSignals.h"
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double bpm = 120.0;
constexpr double beatsPerSample = bpm / 60.0 / fs;
constexpr int samplesPerBar = 96000;

std::unique_ptr<EffectEngine> preparedEngine()
{
    auto engine = std::make_unique<EffectEngine>();
    engine->prepare (fs, 1);
    return engine;
}

/** The tape of an engine prepared at fs (10 ms). */
std::unique_ptr<Tape> preparedTape()
{
    auto tape = std::make_unique<Tape>();
    SectionSetup setup { fs };
    setup.tapeDelay = 480;
    tape->prepare (setup);
    return tape;
}

/** Settings that move only the per-bar bend ("tid"), at full tape depth. */
Tape::Settings bendOnly()
{
    Tape::Settings s;
    s.band = 0.0f;
    s.tonhojd = 0.0f;
    s.tid = 1.0f;
    return s;
}

/** Every movement of the tape at its largest. */
Tape::Settings everyMovement()
{
    Tape::Settings s;
    s.band = s.tonhojd = s.tid = 1.0f;
    return s;
}

constexpr float fullDepth = 1.0f;

/** Runs x (both channels) through the tape, the first sample at the given heard beat. */
std::vector<float> runTape (Tape& tape, const Tape::Settings& settings, float depth, const std::vector<float>& x,
                            double startBeat)
{
    std::vector<float> y (x.size());
    tape.configure (settings);

    for (size_t n = 0; n < x.size(); ++n)
    {
        float l = x[n], r = x[n];
        tape.process (depth, startBeat + (double) n * beatsPerSample, l, r);
        EXPECT_EQ (l, r);
        y[n] = l;
    }

    return y;
}

float predictedBend (std::int64_t bar)
{
    return 2.0f * ((float) (hash3 (8275729u, (std::uint32_t) bar, 125u) >> 8) / 16777216.0f) - 1.0f;
}

/** How far (in samples) a click is moved when it is heard at the given heard beat. */
double clickShift (Tape& tape, const Tape::Settings& settings, double heardBeatOfClick)
{
    constexpr int length = 4000;
    constexpr int heardAt = 2000;
    const auto nominal = tape.getDelay() - 1;
    const auto clickAt = heardAt - nominal;

    const auto x = testsignals::impulse (length, clickAt);
    const auto y = runTape (tape, settings, fullDepth, x, heardBeatOfClick - heardAt * beatsPerSample);
    return testsignals::centroid (y, 0, length) - clickAt - nominal;
}
} // namespace

//==============================================================================
TEST (Tape, ClosedMacroIsAPureDelay)
{
    auto tape = preparedTape();
    const auto x = testsignals::noise (30000, 7);
    const auto y = runTape (*tape, everyMovement(), 0.0f, x, 1.7);
    const auto delay = tape->getDelay() - 1;

    for (size_t n = (size_t) delay; n < x.size(); ++n)
        ASSERT_EQ (y[n], x[n - (size_t) delay]) << n;
}

TEST (Tape, GlimboAtPointOneIgnoresEveryTapeAndBreathSetting)
{
    // Below 0.12 the macro keeps the tape and the breathing filter shut, so their settings must
    // not change a single output sample; just above, they must.
    auto render = [] (float glimbo, float amount)
    {
        auto engine = preparedEngine();
        auto s = defaultEngineSettings();
        s.glimbo = glimbo;
        s.band = s.tonhojd = s.tid = s.filter = amount;
        s.slinga = 0.0f;

        auto left = testsignals::noise (48000, 3, 0.3f);
        auto right = testsignals::noise (48000, 4, 0.3f);

        for (int done = 0; done < (int) left.size(); done += 480)
            engine->process (s, bpm, done * beatsPerSample, false, left.data() + done, right.data() + done, 480);

        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    EXPECT_EQ (render (0.1f, 0.0f), render (0.1f, 1.0f));
    EXPECT_NE (render (0.3f, 0.0f), render (0.3f, 1.0f));
}

TEST (Tape, BarBendMovesAMidBarClickAsTheHashPredicts)
{
    auto tape = preparedTape();
    const auto settings = bendOnly();
    const auto samplesPerMs = fs / 1000.0;

    // Bars in transport order with jumps, including a return to an earlier bar and bars before 0.
    const std::int64_t bars[] = { 0, 1, 2, 3, 7, 2, -1, -5, 12, 40, 3 };
    bool sawEarly = false, sawLate = false;

    for (auto bar : bars)
    {
        const auto expectedMs = 4.0 * predictedBend (bar);
        const auto shift = clickShift (*tape, settings, 4.0 * (double) bar + 2.0);

        EXPECT_NEAR (shift, expectedMs * samplesPerMs, 0.02) << "bar " << bar;
        EXPECT_EQ (tape->getBarBend(), predictedBend (bar));
        sawEarly = sawEarly || expectedMs < -1.0;
        sawLate = sawLate || expectedMs > 1.0;
    }

    EXPECT_TRUE (sawEarly && sawLate) << "the bars chosen should bend both ways";
}

TEST (Tape, BarLineClickDoesNotMove)
{
    auto tape = preparedTape();

    for (std::int64_t bar : { 0, 1, 5, 9, -2 })
        EXPECT_NEAR (clickShift (*tape, bendOnly(), 4.0 * (double) bar), 0.0, 0.02) << "bar " << bar;
}

TEST (Tape, ModulationNeverExceedsEightAndAHalfMilliseconds)
{
    // With drift and wow pinned at their extremes and a bar that bends strongly the same way, the
    // sum of the depths (4.5 + 0.6 + 4 x bend ms) passes 8.5 ms; the delay must stop there.
    const auto limit = 8.5 * fs / 1000.0;

    for (float sign : { 1.0f, -1.0f })
    {
        std::int64_t bar = 0;
        while (sign * predictedBend (bar) < 0.9f)
            ++bar;

        auto tape = preparedTape();
        tape->pinRandomModulation (0.999f * sign);

        const auto shift = clickShift (*tape, everyMovement(), 4.0 * (double) bar + 2.0);
        EXPECT_NEAR (shift, sign * limit, 0.02) << "bar " << bar;
    }
}

TEST (Tape, FreeRunningModulationStaysWithinItsRange)
{
    // Two minutes of clicks, every setting at its maximum: every click leaves the tape within
    // 10 +- 8.5 ms, and the modulation really moves them.
    auto tape = preparedTape();
    constexpr int spacing = 960;
    constexpr int count = 6000;
    std::vector<float> x ((size_t) (spacing * count), 0.0f);

    for (int k = 0; k < count; ++k)
        x[(size_t) (k * spacing)] = 1.0f;

    const auto y = runTape (*tape, everyMovement(), fullDepth, x, 0.0);
    const auto nominal = tape->getDelay() - 1;
    const auto limit = 8.5 * fs / 1000.0;
    double lowest = 0.0, highest = 0.0;

    for (int k = 1; k + 1 < count; ++k)
    {
        const auto from = k * spacing + nominal - (int) limit - 2;
        const auto shift = testsignals::centroid (y, from, from + 2 * (int) limit + 4) - k * spacing - nominal;
        ASSERT_LE (std::abs (shift), limit + 0.02) << "click " << k;
        lowest = std::min (lowest, shift);
        highest = std::max (highest, shift);
    }

    EXPECT_GT (highest - lowest, 4.0 * fs / 1000.0);
}
