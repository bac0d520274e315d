// A user (or a host's automation) steps "kasttid" through its choices while thrown echoes ring in
// the lines at full feedback. Each change of echo time must be heard as the echoes coming back at
// the new time, never as a click: the output holds no more energy above 4 kHz, and no larger
// sample step, than the same render with the echo time held.

#include "engine/EffectEngine.h"
#include "engine/sections/Throws.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double bpm = 120.0;
constexpr int samplesPerBeat = 24000;
constexpr int blockSize = 500;
constexpr int stepSamples = 6000;            // a new echo time every 125 ms
constexpr int length = 10 * samplesPerBeat;  // 5 s
constexpr int measuredFrom = 2 * samplesPerBeat;
constexpr int numChoices = 5;

struct BurstCase
{
    const char* name;
    double toneHz;
    double burstSeconds;
};

using testSupport::operator<<;

/** A tone burst on every beat whose level rises and falls over its whole length. */
std::vector<float> burstsOnTheBeat (const BurstCase& c)
{
    std::vector<float> x ((size_t) length, 0.0f);
    const auto burst = (int) (c.burstSeconds * fs);

    for (int start = 0; start + burst < length; start += samplesPerBeat)
        for (int i = 0; i < burst; ++i)
        {
            const auto edge = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / burst);
            x[(size_t) (start + i)] = (float) (0.4 * edge * std::sin (2.0 * M_PI * c.toneHz * i / fs));
        }

    return x;
}

struct Render
{
    std::vector<float> left, right;
    int thrown = 0;
};

/** Every hit may be thrown and is; the other sections that move the sound stay shut. */
Render render (const BurstCase& c, bool stepEchoTime)
{
    auto engine = std::make_unique<EffectEngine>();
    engine->prepare (fs, 1, blockSize);

    auto s = defaultEngineSettings();
    s.glimbo = 0.9f;              // the throw curve at its top
    s.kast = 1.0f;
    s.aterkoppling = 0.9f;
    for (auto& on : s.throwClass)
        on = true;
    s.mangd = s.stoka = 0.0f;
    s.band = s.tonhojd = s.tid = s.filter = 0.0f;
    s.isbildning = 0.0f;
    s.slinga = 0.0f;

    Render r;
    r.left = burstsOnTheBeat (c);
    r.right = r.left;

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min (blockSize, length - start);
        s.kasttid = stepEchoTime ? (start / stepSamples) % numChoices : 0;
        engine->process (s, bpm, (double) start / samplesPerBeat, true, r.left.data() + start, r.right.data() + start, n);
    }

    for (const auto& entry : engine->getHits().getLog())
        r.thrown += entry.thrown;

    return r;
}

/** Energy above 4 kHz of the measured stretch of both channels, in dB of an arbitrary but fixed
    reference (the Hann-windowed sum of squares times the share above 4 kHz). */
double energyAboveFourKilohertzDb (const Render& r)
{
    const auto measured = length - measuredFrom;
    double sum = 0.0;

    for (const auto* channel : { &r.left, &r.right })
    {
        double whole = 0.0;
        for (int i = 0; i < measured; ++i)
        {
            const auto w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / measured);
            whole += std::pow (w * (*channel)[(size_t) (measuredFrom + i)], 2.0);
        }

        sum += whole * std::pow (10.0, testsignals::energyAboveDb (*channel, measuredFrom, measured, 4000.0, fs) / 10.0);
    }

    return 10.0 * std::log10 (std::max (sum, 1.0e-300));
}

float largestStep (const Render& r)
{
    float largest = 0.0f;
    for (const auto* channel : { &r.left, &r.right })
        for (int i = measuredFrom + 1; i < length; ++i)
            largest = std::max (largest, std::abs ((*channel)[(size_t) i] - (*channel)[(size_t) i - 1]));
    return largest;
}

class EchoTimeChange : public ::testing::TestWithParam<BurstCase> {};
} // namespace

TEST_P (EchoTimeChange, FadesWithoutAClick)
{
    const auto held = render (GetParam(), false);
    const auto stepped = render (GetParam(), true);

    // The echoes are there to be heard: the hits were thrown.
    ASSERT_GE (held.thrown, 4);
    ASSERT_EQ (stepped.thrown, held.thrown);
    ASSERT_GT (testsignals::rms (held.left, measuredFrom, length - measuredFrom), 0.05);

    const auto heldHigh = energyAboveFourKilohertzDb (held);
    const auto steppedHigh = energyAboveFourKilohertzDb (stepped);
    RecordProperty ("heldAbove4kHzDb", std::to_string (heldHigh));
    RecordProperty ("steppedAbove4kHzDb", std::to_string (steppedHigh));
    EXPECT_LE (steppedHigh, heldHigh + 6.0);

    const auto heldStep = largestStep (held);
    const auto steppedStep = largestStep (stepped);
    RecordProperty ("heldLargestStep", std::to_string (heldStep));
    RecordProperty ("steppedLargestStep", std::to_string (steppedStep));
    EXPECT_LE (steppedStep, 1.5f * heldStep);

    // The echoes already in the lines go on at the new times; none are dropped.
    EXPECT_GT (testsignals::rms (stepped.left, measuredFrom, length - measuredFrom),
               0.5 * testsignals::rms (held.left, measuredFrom, length - measuredFrom));
}

TEST (EchoTimeChange, AnEchoOnItsWayComesBackAtTheNewTime)
{
    // A click is thrown into "1/4" (a beat, 24000 samples at 120 BPM); before its echo is due the
    // echo time becomes "1/8" (12000). The click is still in the line and is heard once, whole,
    // half a beat after it went in.
    auto throws = std::make_unique<Throws>();
    throws->prepare ({ fs });
    throws->addWindow (0, 4000);

    constexpr int clickAt = 2000;
    constexpr int changeAt = 8000;
    const auto x = testsignals::impulse (2 * samplesPerBeat, clickAt);
    std::vector<float> echo ((size_t) x.size());
    std::vector<double> wobbles ((size_t) x.size());
    auto wobble = throws->getWobble();      // a twin, to predict the echo time's wobble

    for (int n = 0; n < (int) x.size(); ++n)
    {
        wobbles[(size_t) n] = 1.0 + (double) wobble.advance() * fs * 0.0006;

        if (n == 0 || n == changeAt)
            throws->configure ({ n == 0 ? 2 : 4, 0.0f, 0.5f, bpm, changeAt });

        float right;
        throws->process (n, x[(size_t) n], x[(size_t) n], echo[(size_t) n], right);
    }

    constexpr int due = clickAt + samplesPerBeat / 2;
    EXPECT_NEAR (testsignals::centroid (echo, 0, (int) echo.size()), due + wobbles[(size_t) due], 0.05);

    double sum = 0.0;
    for (const auto v : echo)
        sum += std::abs (v);
    EXPECT_NEAR (sum, 1.0, 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (
    FullFeedback, EchoTimeChange,
    ::testing::Values (BurstCase { "soft bursts", 1000.0, 0.06 }, BurstCase { "pitched tones", 330.0, 0.2 }),
    [] (const ::testing::TestParamInfo<BurstCase>& c) { return testSupport::caseName (c.param.name, c.index); });
