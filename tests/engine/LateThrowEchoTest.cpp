#include "engine/EffectEngine.h"
#include "engine/dsp/Crossover4.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// A hit whose class only the second look finds (TON, RÖST, BRUS) is thrown when that look settles
// it, up to 160 ms after its onset. Its echo must still come back where a throw decided at once
// would have put it, with its attack: the throws make up for the send the window has missed.

namespace
{
constexpr double bpm = 124.0;
constexpr double twoPi = 6.283185307179586;
constexpr int blockSize = 256;
constexpr double hitSeconds = 0.1;         // where the hit starts in a render
constexpr double echoHeardSeconds = 0.15;  // how much of each echo a render holds

/** A sound of harmonics of f0 at the given rate, the p-th at gain(p x f0) / p, decaying over
    0.1 s, 250 ms long: 3 ms in, 5 ms out. */
template <typename Gain>
std::vector<float> harmonicSound (double fs, double f0, int partials, double amplitude, Gain gain)
{
    std::vector<float> x ((size_t) (0.25 * fs));

    for (size_t k = 0; k < x.size(); ++k)
    {
        const auto t = (double) k / fs;
        double v = 0.0;

        for (int p = 1; p <= partials && p * f0 < 0.45 * fs; ++p)
            v += gain (p * f0) * std::sin (twoPi * p * f0 * t) / p;

        const auto envelope = std::min ({ 1.0, t / 0.003, (0.25 - t) / 0.005 }) * std::exp (-t / 0.1);
        x[k] = (float) (amplitude * envelope * v);
    }

    return x;
}

/** A 220 Hz tone of six harmonics. */
std::vector<float> tone (double fs)
{
    return harmonicSound (fs, 220.0, 6, 0.3, [] (double) { return 1.0; });
}

/** A buzz at 150 Hz with harmonics up to 4.5 kHz and a formant around 800 Hz, as a voice's. */
std::vector<float> vocal (double fs)
{
    return harmonicSound (fs, 150.0, 30, 0.2, [] (double hz) { return 1.0 + 2.0 / (1.0 + std::pow ((hz - 800.0) / 200.0, 2.0)); });
}

/** A stab of three detuned saws around 55 Hz through a two-pole low-pass at 1.5 kHz, decaying
    over 0.15 s, 250 ms long. */
std::vector<float> sawStab (double fs)
{
    std::vector<float> x ((size_t) (0.25 * fs));
    const auto c = 1.0 - std::exp (-twoPi * 1500.0 / fs);
    double a = 0.0, b = 0.0;

    for (size_t k = 0; k < x.size(); ++k)
    {
        const auto t = (double) k / fs;
        double v = 0.0;
        int voice = 0;

        for (const auto hz : { 55.0 * 0.98, 55.0, 55.0 * 1.02 })
        {
            for (int p = 1; p * hz < 0.45 * fs && p <= 200; ++p)
                v += std::sin (twoPi * p * hz * t + voice * p) / p;
            ++voice;
        }

        const auto envelope = std::min ({ 1.0, t / 0.003, (0.25 - t) / 0.005 }) * std::exp (-t / 0.15);
        a += (0.15 * envelope * v - a) * c;
        b += (a - b) * c;
        x[k] = (float) b;
    }

    return x;
}

struct Shape
{
    const char* name;
    std::vector<float> (*make) (double);
    glb::HitClass lateClass;
};

const Shape shapes[] = {
    { "tone", tone, glb::HitClass::ton },
    { "vocal", vocal, glb::HitClass::ton },
    { "sawStab", sawStab, glb::HitClass::brus },
};

struct EchoTime
{
    const char* name;
    int kasttid;
    double leftBeats, rightBeats;
};

const EchoTime echoTimes[] = {
    { "1/8 PUNKT", 0, 0.75, 0.75 },
    { "3/16", 1, 0.75, 0.5 },
    { "1/4", 2, 1.0, 1.0 },
    { "3/8", 3, 1.5, 1.5 },
    { "1/8", 4, 0.5, 0.5 },
};

enum class Switches
{
    none,
    request,        // none, but KASTA NU: the first look throws the first hit, and only that
    lateOnly,       // RÖST, TON and BRUS: the second look throws
    all,            // the first look throws the hit (as a click or a tick)
};

/** The throw macro fully open at full chance, a single repeat, no reswing, no room: an echo is
    the difference between a render with throws and one without. */
EngineSettings throwSettings (int kasttid, Switches switches)
{
    auto s = defaultEngineSettings();
    s.glimbo = 0.9f;
    s.mangd = 0.0f;
    s.stoka = 0.0f;
    s.band = s.tonhojd = s.tid = 0.0f;
    s.filter = 0.0f;
    s.kast = 1.0f;
    s.kasttid = kasttid;
    s.aterkoppling = 0.0f;
    s.rum = 0.0f;
    s.isbildning = 0.0f;
    s.avfrost = false;
    s.slinga = 0.0f;
    s.mix = 1.0f;
    s.outGain = 1.0f;

    for (int c = 0; c < 5; ++c)
        s.throwClass[c] = switches == Switches::all
                          || (switches == Switches::lateOnly && c >= (int) glb::HitClass::rost);
    return s;
}

struct Render
{
    std::vector<float> left, right;
    std::vector<glb::DialEvent> hits;
};

/** The shape starts 0.1 s in, on the last beat of bar 15: there a hit's throw chance always beats
    its draw. The render ends when the first 150 ms of the echo, its attack and its loudest part,
    have come back. */
Render render (double fs, const std::vector<float>& shape, int kasttid, Switches switches)
{
    auto engine = std::make_unique<EffectEngine>();
    engine->prepare (fs, 1);

    if (switches == Switches::request)
        engine->requestThrow();

    const auto settings = throwSettings (kasttid, switches);

    const auto longestEcho = echoTimes[kasttid].leftBeats * 60.0 / bpm + 0.011;
    Render r;
    r.left.assign ((size_t) ((hitSeconds + longestEcho + echoHeardSeconds) * fs), 0.0f);
    const auto at = (size_t) (hitSeconds * fs);
    std::copy_n (shape.begin(), std::min (shape.size(), r.left.size() - at), r.left.begin() + (std::ptrdiff_t) at);
    r.right = r.left;

    const auto beatsPerSample = bpm / 60.0 / fs;
    const auto startBeat = 63.0 - hitSeconds * bpm / 60.0;

    for (size_t done = 0; done < r.left.size(); done += blockSize)
    {
        const auto n = (int) std::min<size_t> (blockSize, r.left.size() - done);
        engine->process (settings, bpm, startBeat + (double) done * beatsPerSample, true, r.left.data() + done,
                         r.right.data() + done, n);
    }

    for (int i = 0; i < engine->getHits().getLogIndex(); ++i)
        if (engine->getHits().getLog()[i].ghost == 0)
            r.hits.push_back (engine->getHits().getLog()[i]);

    return r;
}

/** Renders shared by the cases: the ones without throws and the references serve two cases. */
const Render& cachedRender (const Shape& shape, double fs, int kasttid, Switches switches)
{
    static std::map<std::string, Render> renders;
    const auto key = std::string (shape.name) + " " + std::to_string (fs) + " " + std::to_string (kasttid) + " "
                     + std::to_string ((int) switches);
    auto found = renders.find (key);

    if (found == renders.end())
        found = renders.emplace (key, render (fs, shape.make (fs), kasttid, switches)).first;

    return found->second;
}

std::vector<float> difference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;
    for (auto v : x)
        p = std::max (p, std::abs (v));
    return p;
}

/** The band above 120 Hz, split as the engine splits: the part of a sound that is thrown. */
std::vector<float> highBand (const std::vector<float>& x, double fs)
{
    Crossover4 split;
    split.setCutoff (120.0f, (float) fs);
    std::vector<float> high (x.size());
    float low = 0.0f;

    for (size_t i = 0; i < x.size(); ++i)
        split.process (x[i], low, high[i]);

    return high;
}

/** The first sample from `from` on at 30 % of the given peak or more; -1 when there is none. */
std::int64_t onsetOf (const std::vector<float>& x, float peak, std::int64_t from = 0)
{
    for (auto i = (size_t) std::max<std::int64_t> (from, 0); i < x.size(); ++i)
        if (std::abs (x[i]) >= 0.3f * peak)
            return (std::int64_t) i;
    return -1;
}

struct LateEchoCase
{
    const Shape* shape;
    Switches switches;
    const EchoTime* echo;
    double fs;
    std::string name;
};

using testSupport::operator<<;

std::vector<LateEchoCase> lateEchoCases()
{
    std::vector<LateEchoCase> cases;

    for (const auto& shape : shapes)
        for (const auto switches : { Switches::lateOnly, Switches::all })
            for (const auto& echo : echoTimes)
                for (const auto fs : { 44100.0, 48000.0, 96000.0 })
                {
                    const auto description = std::string (shape.name) + " " + (switches == Switches::all ? "all" : "late")
                                             + " " + echo.name + " " + std::to_string ((int) fs);
                    cases.push_back ({ &shape, switches, &echo, fs, testSupport::caseName (description, cases.size()) });
                }

    return cases;
}

class LateThrowEcho : public ::testing::TestWithParam<LateEchoCase>
{
};

TEST_P (LateThrowEcho, ComesBackWhereAndAsLoudAsTheFirstLooksEcho)
{
    // The same hit rendered with no throw switch on, with no switch on but KASTA NU pressed (the
    // first look throws this hit and nothing else: the reference), and with the given switches.
    // Each echo is the difference from the render without throws; on both sides it must start
    // within 1 ms of the reference's echo and peak within 1 dB of it, and the reference's echo
    // lies one echo time after the hit as heard dry. A sustained shape may be taken again 45 ms
    // in; those takes are clicks at the first look and never thrown by the late switches.
    const auto& c = GetParam();
    const auto fs = c.fs;
    const auto kasttid = c.echo->kasttid;

    const auto& none = cachedRender (*c.shape, fs, kasttid, Switches::none);
    const auto& firstLook = cachedRender (*c.shape, fs, kasttid, Switches::request);
    const auto& thrown = cachedRender (*c.shape, fs, kasttid, c.switches);

    ASSERT_FALSE (thrown.hits.empty());
    ASSERT_FALSE (firstLook.hits.empty());
    EXPECT_NEAR (thrown.hits[0].beat, 63.0, 0.01) << "the shape's start";
    EXPECT_EQ (firstLook.hits[0].thrown, 1);
    EXPECT_EQ (thrown.hits[0].thrown, 1);

    if (c.switches == Switches::lateOnly)
    {
        EXPECT_EQ (thrown.hits[0].kind, (int) c.shape->lateClass) << "settled late";

        for (size_t h = 1; h < thrown.hits.size(); ++h)
            EXPECT_EQ (thrown.hits[h].thrown, 0) << "a later take";
    }

    const auto oneMs = 0.001 * fs;

    // The low band is never thrown: the echo's start is measured against that of the dry high
    // band, each through the same split.
    const auto dryHigh = highBand (none.left, fs);
    const auto dryOnset = onsetOf (dryHigh, peakOf (dryHigh));
    const auto samplesPerBeat = 60.0 / bpm * fs;

    struct Side
    {
        const char* name;
        const std::vector<float>& none;
        const std::vector<float>& firstLook;
        const std::vector<float>& thrown;
        double echoSamples;
    };

    const Side sides[] = {
        { "left", none.left, firstLook.left, thrown.left, c.echo->leftBeats * samplesPerBeat },
        { "right", none.right, firstLook.right, thrown.right, c.echo->rightBeats * samplesPerBeat + 0.011 * fs },
    };

    for (const auto& side : sides)
    {
        const auto reference = highBand (difference (side.firstLook, side.none), fs);
        const auto echo = highBand (difference (side.thrown, side.none), fs);
        const auto referencePeak = peakOf (reference);
        const auto echoPeak = peakOf (echo);
        ASSERT_GT (referencePeak, 0.02f) << side.name;

        // The room takes in the echoes of both sides: with "3/16" the right echo reaches the left
        // output through it before the left echo does. Each side's own echo is looked for from
        // 20 ms before it is due.
        const auto due = (std::int64_t) ((double) dryOnset + side.echoSamples - 0.02 * fs);
        const auto referenceOnset = onsetOf (reference, referencePeak, due);
        const auto echoOnset = onsetOf (echo, referencePeak, due);

        EXPECT_NEAR ((double) referenceOnset, (double) dryOnset + side.echoSamples, oneMs) << side.name << ": the first look's echo";
        EXPECT_NEAR ((double) echoOnset, (double) referenceOnset, oneMs) << side.name << ": onset, samples";
        EXPECT_NEAR (20.0 * std::log10 (echoPeak / referencePeak), 0.0, 1.0) << side.name << ": peak, dB";
    }
}

INSTANTIATE_TEST_SUITE_P (Table, LateThrowEcho, ::testing::ValuesIn (lateEchoCases()),
                          [] (const auto& testInfo) { return testInfo.param.name; });
} // namespace
