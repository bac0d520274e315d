#include "engine/EffectEngine.h"
#include "engine/sections/Throws.h"
#include "tests/engine/EffectEngineProbe.h"
#include "tests/support/TestSignals.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double bpm = 120.0;
constexpr double samplesPerBeat = fs * 60.0 / bpm;

/** The throw section driven on its own: windows are injected, the engine clock is stepped here. */
struct ThrowRig
{
    std::unique_ptr<Throws> throws = std::make_unique<Throws>();
    EngineSettings settings = defaultEngineSettings();
    std::int64_t now = 0;   // the engine clock
    NoiseSource wobble;     // a twin of the throws' wobble, to predict the echo times

    ThrowRig()
    {
        throws->prepare ({ fs });
        wobble = throws->getWobble();
    }

    void openWindow (std::int64_t start, std::int64_t end)
    {
        throws->addWindow (start, end);
    }

    /** Runs the pair through the throws; returns the echoes and the wobble (samples) of each
        sample. */
    void run (const std::vector<float>& left, const std::vector<float>& right, std::vector<float>& echoLeft,
              std::vector<float>& echoRight, std::vector<double>& wobbles)
    {
        throws->configure ({ settings.kasttid, settings.aterkoppling, settings.kastmorker, bpm });
        echoLeft.resize (left.size());
        echoRight.resize (left.size());
        wobbles.resize (left.size());

        for (size_t n = 0; n < left.size(); ++n)
        {
            wobbles[n] = 1.0 + (double) wobble.advance() * fs * 0.0006;
            throws->process (now, left[n], right[n], echoLeft[n], echoRight[n]);
            ++now;
        }
    }
};

double sumOfMagnitudes (const std::vector<float>& y, int from, int to)
{
    double sum = 0.0;
    for (int n = std::max (from, 0); n < std::min (to, (int) y.size()); ++n)
        sum += std::abs (y[(size_t) n]);
    return sum;
}

/** The share of a stretch's energy above 4 kHz (through a 4th-order 4 kHz high-pass). */
double highShare (const std::vector<float>& y, int from, int to)
{
    Svf first, second;
    first.setCutoff (4000.0f, 0.7071f, (float) fs);
    second.setCutoff (4000.0f, 0.7071f, (float) fs);
    double high = 0.0, all = 0.0;

    for (int n = from; n < to; ++n)
    {
        const auto x = y[(size_t) n];
        const auto h = second.processHighpass (first.processHighpass (x));
        high += (double) h * h;
        all += (double) x * x;
    }

    return high / all;
}

/** Hann-windowed magnitude of one frequency over [from, from + length). */
double toneLevel (const std::vector<float>& x, double hz, int from, int length)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (length - 1));
        const auto phase = 2.0 * M_PI * hz * (from + i) / fs;
        re += w * x[(size_t) (from + i)] * std::cos (phase);
        im -= w * x[(size_t) (from + i)] * std::sin (phase);
        windowSum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}
} // namespace

//==============================================================================
TEST (Throws, OneRepeatPerSideAtTheTableTime)
{
    struct Case
    {
        int kasttid;
        double leftBeats, rightBeats;
    };

    const Case cases[] = {
        { 0, 0.75, 0.75 },   // 1/8 PUNKT
        { 1, 0.75, 0.5 },    // 3/16
        { 2, 1.0, 1.0 },     // 1/4
        { 3, 1.5, 1.5 },     // 3/8
        { 4, 0.5, 0.5 },     // 1/8
    };

    constexpr int clickAt = 2000;
    const auto rightOffset = 0.011 * fs;

    for (const auto& c : cases)
    {
        ThrowRig rig;
        rig.settings.kasttid = c.kasttid;
        rig.settings.aterkoppling = 0.0f;
        rig.openWindow (0, 4000);

        const auto length = clickAt + (int) (2.5 * samplesPerBeat);
        const auto click = testsignals::impulse (length, clickAt);
        std::vector<float> echoL, echoR;
        std::vector<double> wobbles;
        rig.run (click, click, echoL, echoR, wobbles);

        const auto expectedLeft = clickAt + c.leftBeats * samplesPerBeat;
        const auto expectedRight = clickAt + c.rightBeats * samplesPerBeat + rightOffset;

        const auto heardLeft = testsignals::centroid (echoL, 0, length);
        const auto heardRight = testsignals::centroid (echoR, 0, length);
        EXPECT_NEAR (heardLeft, expectedLeft + wobbles[(size_t) expectedLeft], 0.05) << "kasttid " << c.kasttid;
        EXPECT_NEAR (heardRight, expectedRight + wobbles[(size_t) expectedRight], 0.05) << "kasttid " << c.kasttid;

        // The click went in with the send fully open, and nothing but that one repeat comes back.
        const auto near = [] (double at) { return std::pair<int, int> ((int) at - 2, (int) at + 3); };
        const auto [l0, l1] = near (heardLeft);
        const auto [r0, r1] = near (heardRight);
        EXPECT_NEAR (sumOfMagnitudes (echoL, l0, l1), 1.0, 1.0e-4);
        EXPECT_NEAR (sumOfMagnitudes (echoR, r0, r1), 1.0, 1.0e-4);
        EXPECT_EQ (sumOfMagnitudes (echoL, 0, length) - sumOfMagnitudes (echoL, l0, l1), 0.0);
        EXPECT_EQ (sumOfMagnitudes (echoR, 0, length) - sumOfMagnitudes (echoR, r0, r1), 0.0);
    }
}

TEST (Throws, FeedbackRepeatsCrossOverAndDarken)
{
    // A click on the left only, "1/4" on both sides: the left line repeats it every beat, each
    // repeat darker than the one before; the right side stays silent until the first repeat has
    // crossed over and come round its own line.
    ThrowRig rig;
    rig.settings.kasttid = 2;
    rig.settings.aterkoppling = 0.6f;
    rig.settings.kastmorker = 0.5f;
    rig.openWindow (0, 4000);

    constexpr int clickAt = 2000;
    const auto beat = (int) samplesPerBeat + 1;                 // plus the wobble's centre sample
    const auto rightLine = (int) (samplesPerBeat + 0.011 * fs) + 1;
    const auto length = clickAt + 4 * beat + 2000;

    const auto click = testsignals::impulse (length, clickAt);
    const std::vector<float> silence ((size_t) length, 0.0f);
    std::vector<float> echoL, echoR;
    std::vector<double> wobbles;
    rig.run (click, silence, echoL, echoR, wobbles);

    const auto crossedArrives = clickAt + beat + rightLine;
    EXPECT_EQ (sumOfMagnitudes (echoR, 0, crossedArrives - 100), 0.0);
    EXPECT_GT (sumOfMagnitudes (echoR, crossedArrives - 100, crossedArrives + 400), 0.05);

    // Each repeat comes one line length (one beat plus the wobble of its moment) after the last.
    double previousShare = 1.0;
    double at = clickAt;

    for (int repeat = 1; repeat <= 3; ++repeat)
    {
        at += samplesPerBeat + wobbles[(size_t) (at + samplesPerBeat)];
        const auto from = (int) at - 40, to = (int) at + 400;
        EXPECT_GT (sumOfMagnitudes (echoL, from, to), 0.02) << "repeat " << repeat;
        const auto share = highShare (echoL, from, to);
        EXPECT_LT (share, 0.7 * previousShare) << "repeat " << repeat;
        previousShare = share;
    }
}

TEST (Throws, SelfOscillationStaysBounded)
{
    // Above about 0.745 the repeats no longer decay (dub self-oscillation); the soft clip keeps
    // each line's recirculated part near 0.69.
    ThrowRig rig;
    rig.settings.kasttid = 4;
    rig.settings.aterkoppling = 0.9f;
    rig.settings.kastmorker = 0.0f;
    rig.openWindow (0, 4000);

    const auto length = (int) (40 * samplesPerBeat);
    auto input = testsignals::noise (length, 17, 0.8f);
    std::fill (input.begin() + 4000, input.end(), 0.0f);
    std::vector<float> echoL, echoR;
    std::vector<double> wobbles;
    rig.run (input, input, echoL, echoR, wobbles);

    const auto tailFrom = length - (int) (4 * samplesPerBeat);
    EXPECT_LT (testsignals::peak (std::vector<float> (echoL.begin() + tailFrom, echoL.end())), 0.8f);
    EXPECT_GT (testsignals::rms (echoL, tailFrom, length - tailFrom), 0.01);
}

TEST (Throws, SteadyBassDucksTheEchoAsItsEnvelopeSays)
{
    // A 2 kHz burst is thrown; a steady 50 Hz bass under it pushes the echo down to
    // 1 - 0.65 x min(3 x envelope, 1) of its level without the bass. The envelope of a steady
    // sine sits just below its peak (the crossover takes 3 %, the release a few more between peaks).
    struct Case
    {
        float bass;
    };

    const Case cases[] = { { 0.05f }, { 0.1f }, { 0.2f }, { 0.3f }, { 0.45f } };

    auto echoLevel = [] (float bass)
    {
        EffectEngine engine;
        engine.prepare (fs, 1);

        auto s = defaultEngineSettings();
        s.glimbo = 0.45f;   // room and freeze shut, throws and tape still usable
        s.mangd = s.stoka = 0.0f;
        s.band = s.tonhojd = s.tid = s.filter = 0.0f;
        s.kast = 0.0f;
        s.kasttid = 2;
        s.aterkoppling = 0.0f;
        s.slinga = 0.0f;

        constexpr int length = 60000;
        auto tone = testsignals::sine (length, 2000.0, fs, 0.25f);
        const auto low = testsignals::sine (length, 50.0, fs, bass);
        std::vector<float> left ((size_t) length), right ((size_t) length);

        for (int n = 0; n < length; ++n)
        {
            const auto burst = (n >= 24000 && n < 26400) ? tone[(size_t) n] : 0.0f;
            left[(size_t) n] = right[(size_t) n] = burst + low[(size_t) n];
        }

        EffectEngineProbe::throws (engine).addWindow (20000, 32000);

        for (int done = 0; done < length; done += 512)
        {
            const auto n = std::min (512, length - done);
            engine.process (s, bpm, done / samplesPerBeat, false, left.data() + done, right.data() + done, n);
        }

        // The echo of the burst leaves the engine about one beat after the burst.
        return toneLevel (left, 2000.0, 50800, 1700);
    };

    const auto open = echoLevel (0.0f);
    EXPECT_NEAR (open, 0.8 * 0.25, 0.01);

    for (const auto& c : cases)
    {
        const auto ratio = echoLevel (c.bass) / open;
        const auto deepest = 1.0 - 0.65 * std::min (3.0 * c.bass, 1.0);
        const auto shallowest = 1.0 - 0.65 * std::min (3.0 * 0.9 * c.bass, 1.0);
        EXPECT_GE (ratio, deepest - 0.01) << "bass " << c.bass;
        EXPECT_LE (ratio, shallowest + 0.01) << "bass " << c.bass;
    }
}

TEST (Throws, NeverThrownLeavesEveryOutputSampleAlone)
{
    // Without a window the send stays shut: the echoes are exact zeros whatever the throw
    // settings, so the engine's output does not change by a single bit with them.
    ThrowRig rig;
    rig.settings.aterkoppling = 0.9f;
    const auto x = testsignals::noise (96000, 23, 0.9f);
    std::vector<float> echoL, echoR;
    std::vector<double> wobbles;
    rig.run (x, x, echoL, echoR, wobbles);
    EXPECT_EQ (sumOfMagnitudes (echoL, 0, (int) x.size()) + sumOfMagnitudes (echoR, 0, (int) x.size()), 0.0);
    EXPECT_EQ (rig.throws->getSend(), 0.0f);

    auto render = [] (int kasttid, float aterkoppling, float kastmorker)
    {
        EffectEngine engine;
        engine.prepare (fs, 1);
        auto s = defaultEngineSettings();
        s.glimbo = 1.0f;
        s.kast = 0.0f;
        s.kasttid = kasttid;
        s.aterkoppling = aterkoppling;
        s.kastmorker = kastmorker;
        s.slinga = 0.0f;

        auto left = testsignals::noise (96000, 29, 0.4f);
        auto right = testsignals::noise (96000, 31, 0.4f);
        for (int k = 0; k < 96000; k += 6000)
            left[(size_t) k] = right[(size_t) k] = 0.9f;   // hits the analysis sees

        for (int done = 0; done < 96000; done += 480)
            engine.process (s, bpm, done / samplesPerBeat, true, left.data() + done, right.data() + done, 480);

        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    EXPECT_EQ (render (0, 0.0f, 0.0f), render (3, 0.9f, 1.0f));
}

TEST (Throws, GoingIdleBetweenThrowsChangesNothingAudible)
{
    // Two throws far apart, so the lines fall silent in between. One rig may go idle in the
    // silence; the other is kept from it. Their echoes must agree to far below hearing, and the
    // first rig must really have gone idle. Flush-to-zero is on, as in the processor.
    juce::ScopedNoDenormals noDenormals;

    for (const auto feedback : { 0.0f, 0.3f })
    {
        ThrowRig idling, busy;
        for (auto* rig : { &idling, &busy })
        {
            rig->settings.aterkoppling = feedback;
            rig->openWindow (1000, 1000 + (std::int64_t) samplesPerBeat);
            rig->openWindow (36 * (std::int64_t) fs, 36 * (std::int64_t) fs + (std::int64_t) samplesPerBeat);
        }

        const auto x = testsignals::noise (40 * (int) fs, 5, 0.5f);
        const int blockSize = 4096;
        bool wentIdle = false, cameBack = false;
        float largestDifference = 0.0f, largestEcho = 0.0f;

        for (int from = 0; from < (int) x.size(); from += blockSize)
        {
            const auto to = std::min (from + blockSize, (int) x.size());
            const std::vector<float> part (x.begin() + from, x.begin() + to);
            std::vector<float> idleLeft, idleRight, busyLeft, busyRight;
            std::vector<double> wobbles;

            busy.throws->wake();
            idling.run (part, part, idleLeft, idleRight, wobbles);
            busy.run (part, part, busyLeft, busyRight, wobbles);
            wentIdle = wentIdle || idling.throws->isIdle();
            cameBack = cameBack || (wentIdle && ! idling.throws->isIdle());

            for (size_t n = 0; n < part.size(); ++n)
            {
                largestDifference = std::max ({ largestDifference, std::abs (idleLeft[n] - busyLeft[n]),
                                                std::abs (idleRight[n] - busyRight[n]) });
                largestEcho = std::max (largestEcho, std::abs (busyLeft[n]));
            }
        }

        EXPECT_TRUE (wentIdle) << feedback;
        EXPECT_TRUE (cameBack) << feedback;
        EXPECT_GT (largestEcho, 0.1f) << feedback;
        EXPECT_LT (largestDifference, 1.0e-12f) << feedback;
    }
}
