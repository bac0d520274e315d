// A host whose position does not carry on at the tempo it reports: a ramp reported by the tempo
// it starts from while the position follows the ramp, or a tempo that changes between blocks.
// While the host plays on, the beat the engine follows must not step at the block edges (the
// tape's bar bend would tick once per block); a relocation or a loop jump still jumps.

#include "engine/EffectEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 2048;
constexpr int warmUp = 48000;                   // the tone fades in, the glides settle
constexpr int rendered = 140 * blockSize;      // about six seconds
constexpr double startBpm = 124.0, endBpm = 131.0;

/** The tone heard through the tape's bar bend alone, at its deepest. */
EngineSettings bendOnly()
{
    auto s = defaultEngineSettings();
    s.glimbo = 0.6f;                            // the tape at full depth
    s.band = s.tonhojd = 0.0f;
    s.tid = 1.0f;
    s.filter = 0.0f;
    s.mangd = s.stoka = 0.0f;
    s.kast = 0.0f;
    s.rum = 0.0f;
    s.slinga = 0.0f;
    s.isbildning = 0.0f;
    return s;
}

/** A host's report for a block: its tempo and the beat of the block's first sample. */
struct Report
{
    double bpm, beat;
};

/** 220 Hz at -12 dBFS, faded in over the warm-up, through the engine block by block as `host`
    reports each block starting at the given sample. */
std::vector<float> render (const std::function<Report (int)>& host)
{
    auto engine = enginetest::preparedEngine (fs);
    const auto settings = bendOnly();
    auto tone = testsignals::sine (rendered, 220.0, fs, 0.25f);

    for (int i = 0; i < warmUp; ++i)
        tone[(size_t) i] *= (float) (0.5 - 0.5 * std::cos (M_PI * i / warmUp));

    auto right = tone;

    for (int done = 0; done < rendered; done += blockSize)
    {
        const auto report = host (done);
        const auto n = std::min (blockSize, rendered - done);
        engine->process (settings, report.bpm, report.beat, true, tone.data() + done, right.data() + done, n);
    }

    return tone;
}

/** What a listener hears of a tick: the loudest 10 ms above 4 kHz (a 4th-order Butterworth
    high-pass) after the warm-up, in dB re full scale, and the largest one-sample step. */
struct Figures
{
    double loudest10msDb = -400.0;
    float largestStep = 0.0f;
};

Figures measure (const std::vector<float>& y)
{
    Svf first, second;
    first.setCutoff (4000.0f, 0.5412f, (float) fs);
    second.setCutoff (4000.0f, 1.3066f, (float) fs);
    constexpr int window = 480;

    std::vector<double> power (y.size());
    for (size_t n = 0; n < y.size(); ++n)
    {
        const auto h = (double) second.processHighpass (first.processHighpass (y[n]));
        power[n] = h * h;
    }

    Figures f;
    double sum = 0.0;
    for (int n = warmUp; n < (int) y.size(); ++n)
    {
        sum += power[(size_t) n];
        if (n - window >= warmUp)
            sum -= power[(size_t) (n - window)];
        if (n - warmUp >= window)
            f.loudest10msDb = std::max (f.loudest10msDb, 10.0 * std::log10 (std::max (sum / window, 1.0e-40)));
        f.largestStep = std::max (f.largestStep, std::abs (y[(size_t) n] - y[(size_t) n - 1]));
    }

    return f;
}

/** The beat at sample t of a tempo ramped linearly from startBpm to endBpm over the render. */
double rampBeat (int t)
{
    const auto seconds = (double) t / fs;
    const auto length = (double) rendered / fs;
    return (startBpm * seconds + 0.5 * (endBpm - startBpm) * seconds * seconds / length) / 60.0;
}

double rampBpm (int t)
{
    return startBpm + (endBpm - startBpm) * (double) t / (double) rendered;
}
} // namespace

TEST (HostBeatContinuity, APositionThatDisagreesWithTheTempoDoesNotTick)
{
    const auto held = measure (render ([] (int t) { return Report { startBpm, t * startBpm / 60.0 / fs }; }));

    struct Case
    {
        const char* what;
        std::function<Report (int)> host;
    };

    const Case cases[] = {
        // The position follows the ramp, the tempo stays the one the ramp started from.
        { "ramp reported by its starting tempo", [] (int t) { return Report { startBpm, rampBeat (t) }; } },
        // The tempo each block reports is the ramp's, but the position runs a little ahead of it.
        { "tempo of the block's start", [] (int t) { return Report { rampBpm (t), rampBeat (t) }; } },
        // Every other block is a little late, as a host that rounds its position might be.
        { "jittering position", [] (int t) { return Report { startBpm, t * startBpm / 60.0 / fs + ((t / blockSize) % 2) * 2.0e-4 }; } },
    };

    for (const auto& c : cases)
    {
        const auto f = measure (render (c.host));
        EXPECT_LE (f.loudest10msDb, held.loudest10msDb + 6.0) << c.what << ", held " << held.loudest10msDb << " dB";
        EXPECT_LE (f.largestStep, 1.5f * held.largestStep) << c.what << ", held " << held.largestStep;
    }
}

TEST (HostBeatContinuity, FollowsTheHostAndStillJumpsWithIt)
{
    // Through a ramp reported by its starting tempo, each block's beat ends where the host's
    // position and tempo say it should (the beat it shows is that, less the engine's delay), and
    // a loop jump back by a bar lands on the host's position at once.
    auto engine = enginetest::preparedEngine (fs);
    const auto settings = bendOnly();
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    const auto latency = (double) (engine->getBaseDelay() + engine->getTapeDelay());

    auto shownBeat = [&] (double bpm, double beat)
    {
        engine->process (settings, bpm, beat, true, left.data(), right.data(), blockSize);
        return (double) enginetest::publishedView (*engine).beat;
    };

    int t = 0;
    for (; t < rendered / 2; t += blockSize)
    {
        const auto shown = shownBeat (startBpm, rampBeat (t));
        const auto hostHeard = rampBeat (t) + (blockSize - latency) * startBpm / 60.0 / fs;
        ASSERT_NEAR (shown, hostHeard, 1.0e-5) << "at sample " << t;
    }

    const auto jumpedTo = rampBeat (t) - 4.0;
    const auto shown = shownBeat (startBpm, jumpedTo);
    EXPECT_NEAR (shown, jumpedTo + (blockSize - latency) * startBpm / 60.0 / fs, 1.0e-4);
}

TEST (HostBeatContinuity, TheHeardBeatCrossesATempoStepWithoutAStep)
{
    // The position carries on exactly at each block's tempo, and the tempo steps from one block
    // to the next, early in a bar where the bend is steep: the audio heard just after the step
    // was played before it, so the heard beat must not jump by the change of the engine's delay
    // in beats.
    const int stepAt = 50 * blockSize;
    const auto beatAt = [stepAt] (int t)
    {
        return t < stepAt ? t * startBpm / 60.0 / fs
                          : stepAt * startBpm / 60.0 / fs + (t - stepAt) * 140.0 / 60.0 / fs;
    };

    const auto held = measure (render ([] (int t) { return Report { startBpm, t * startBpm / 60.0 / fs }; }));
    const auto stepped = measure (render ([&] (int t) { return Report { t < stepAt ? startBpm : 140.0, beatAt (t) }; }));
    EXPECT_LE (stepped.loudest10msDb, held.loudest10msDb + 6.0) << "held " << held.loudest10msDb << " dB";
    EXPECT_LE (stepped.largestStep, 1.5f * held.largestStep) << "held " << held.largestStep;
}
