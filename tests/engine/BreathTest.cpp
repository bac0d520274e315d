#include "engine/EffectEngine.h"
#include "engine/sections/Breath.h"
#include "tests/support/TestSignals.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double bpm = 120.0;
constexpr double beatsPerSample = bpm / 60.0 / fs;

std::unique_ptr<Breath> preparedBreath()
{
    auto breath = std::make_unique<Breath>();
    breath->prepare (SectionSetup { fs });
    return breath;
}

/** The filter at "filter" depth over phrases of the given bars. */
Breath::Settings breathSettings (float filter, int frasBars = defaultEngineSettings().frasBars)
{
    Breath::Settings s;
    s.filter = filter;
    s.frasBars = frasBars;
    return s;
}

std::vector<float> runBreath (Breath& breath, const Breath::Settings& settings, float macroDepth,
                              const std::vector<float>& x, double startBeat)
{
    std::vector<float> y (x.size());
    breath.configure (settings);

    for (size_t n = 0; n < x.size(); ++n)
    {
        float l = x[n], r = x[n];
        breath.process (macroDepth, startBeat + (double) n * beatsPerSample, l, r);
        y[n] = l;
    }

    return y;
}

/** Energy of y above 2 kHz over [from, end): y through a steep (4th-order) 2 kHz high-pass. */
double energyAbove2k (const std::vector<float>& y, int from)
{
    Svf first, second;
    first.setCutoff (2000.0f, 0.7071f, (float) fs);
    second.setCutoff (2000.0f, 0.7071f, (float) fs);
    double sum = 0.0;

    for (size_t n = 0; n < y.size(); ++n)
    {
        const auto h = second.processHighpass (first.processHighpass (y[n]));
        if ((int) n >= from)
            sum += (double) h * h;
    }

    return sum;
}

} // namespace

//==============================================================================
TEST (Breath, ClosesAtEveryPhraseStartAndOpensMidPhrase)
{
    // White noise at "filter" 1: around each phrase start the highs are mostly gone, in the middle
    // of the phrase they pass, for every phrase length.
    constexpr int length = 12000;   // a quarter beat either side of the point measured
    constexpr int settle = 2000;
    const auto x = testsignals::noise (length, 11, 0.5f);

    for (int bars : { 4, 8, 16 })
    {
        auto breath = preparedBreath();
        const auto settings = breathSettings (1.0f, bars);
        const auto phraseBeats = 4.0 * bars;
        const auto halfWindow = length / 2 * beatsPerSample;

        for (int phrase : { 0, 3 })
        {
            const auto start = phrase * phraseBeats;
            const auto atStart = runBreath (*breath, settings, 1.0f, x, start - halfWindow);
            const auto midPhrase = runBreath (*breath, settings, 1.0f, x, start + 0.5 * phraseBeats - halfWindow);

            EXPECT_GT (energyAbove2k (midPhrase, settle), 40.0 * energyAbove2k (atStart, settle))
                << bars << " bars, phrase " << phrase;
        }
    }
}

TEST (Breath, HalfDepthClosesLess)
{
    const auto x = testsignals::noise (12000, 5, 0.5f);

    auto closedEnergy = [&] (float filter)
    {
        auto breath = preparedBreath();
        return energyAbove2k (runBreath (*breath, breathSettings (filter, 4), 1.0f, x, -0.25), 2000);
    };

    EXPECT_GT (closedEnergy (0.5f), 4.0 * closedEnergy (1.0f));
}

TEST (Breath, SoundsFromTheFirstActiveSample)
{
    // Mid-phrase the filter is wide open: from the very first sample on, what goes in comes out
    // (the high-pass at 240 Hz takes only a little of white noise).
    auto breath = preparedBreath();
    const auto settings = breathSettings (1.0f, 4);
    const auto x = testsignals::noise (14, 9, 0.5f);

    const auto first = runBreath (*breath, settings, 1.0f, x, 8.0);
    EXPECT_GT (testsignals::energy (first, 0, 14), 0.5 * testsignals::energy (x, 0, 14));

    // A pause, during which the filter is bypassed and its counter rests.
    const auto counter = breath->getActiveSamples();
    const auto bypassed = runBreath (*breath, settings, 0.0f, x, 9.0);
    EXPECT_EQ (bypassed, x);
    EXPECT_EQ (breath->getActiveSamples(), counter);

    // Back after the pause at a phrase start, where the low-pass is closed (625 Hz at full
    // depth): the first sample already uses the coefficients of the new place, not the wide-open
    // ones of mid-phrase, although it is no 16th sample.
    ASSERT_NE ((breath->getActiveSamples() + 1) % 16, 0u);
    runBreath (*breath, settings, 1.0f, testsignals::noise (1, 3, 0.5f), 16.0);
    Svf closed;
    closed.setCutoffAndDamping (625.0f, 1.25f, (float) fs);
    EXPECT_FLOAT_EQ (breath->getLowpass (0).a1, closed.a1);
    EXPECT_FLOAT_EQ (breath->getLowpass (1).a1, closed.a1);
}

TEST (Breath, KeepsBreathingPastTheCounterRanges)
{
    // The active-sample counter runs for days; passing 2^31 and 2^32 must not disturb the
    // filter's updates.
    const auto x = testsignals::noise (12000, 21, 0.5f);
    const auto settings = breathSettings (1.0f, 4);

    for (std::uint64_t start : { (std::uint64_t) 0x7FFFFFF8u, (std::uint64_t) 0xFFFFFFF8u })
    {
        auto breath = preparedBreath();
        breath->setActiveSamples (start);
        const auto mid = runBreath (*breath, settings, 1.0f, x, 8.0 - 0.25);
        const auto closed = runBreath (*breath, settings, 1.0f, x, 16.0 - 0.25);
        EXPECT_GT (energyAbove2k (mid, 2000), 40.0 * energyAbove2k (closed, 2000));
        EXPECT_GT (breath->getActiveSamples(), start);
    }
}

TEST (Breath, ADepthMovingAcrossTheBypassDoesNotClick)
{
    // The macro glides the depth up out of the bypass and back into it, as a host's automation of
    // "glimbo" does: the filter fades in and out with it, without a step in a steady tone.
    auto breath = preparedBreath();
    breath->configure (breathSettings (1.0f));
    const auto x = testsignals::sine (48000, 220.0, fs, 0.25f);
    std::vector<float> y (x.size());

    for (size_t n = 0; n < x.size(); ++n)
    {
        const auto rise = (float) n / (float) x.size();
        const auto depth = 0.05f * (1.0f - std::abs (2.0f * rise - 1.0f));   // 0 up to 0.05 and back
        float l = x[n], r = x[n];
        breath->process (depth, 2.0 + (double) n * beatsPerSample, l, r);
        y[n] = l;
    }

    // A steady 220 Hz tone bends by about 2e-4 from sample to sample; a step stands far out.
    float largestBend = 0.0f;
    for (size_t n = 2; n < y.size(); ++n)
        largestBend = std::max (largestBend, std::abs (y[n] - 2.0f * y[n - 1] + y[n - 2]));

    EXPECT_LT (largestBend, 1.0e-3f);
}

TEST (Breath, ANewPhraseLengthDoesNotClick)
{
    // At bar 2 a phrase of 4 bars is half over (the filters wide open), one of 16 bars has just
    // begun (closed to about 1 kHz, the high-pass down at 40 Hz): a host that switches "fras"
    // there moves the filters to the other place, which must not step a steady tone.
    for (const auto& [from, to] : { std::pair { 4, 16 }, std::pair { 16, 4 }, std::pair { 8, 4 } })
    {
        auto breath = preparedBreath();
        const auto x = testsignals::sine (24000, 220.0, fs, 0.25f);
        const auto startBeat = 8.0 - 12000 * beatsPerSample;
        auto y = runBreath (*breath, breathSettings (1.0f, from), 1.0f, { x.begin(), x.begin() + 12000 }, startBeat);
        const auto after = runBreath (*breath, breathSettings (1.0f, to), 1.0f, { x.begin() + 12000, x.end() }, 8.0);
        y.insert (y.end(), after.begin(), after.end());

        // A steady 220 Hz tone bends by about 2e-4 from sample to sample; a step stands far out.
        float largestBend = 0.0f;
        for (size_t n = 2000; n < y.size(); ++n)
            largestBend = std::max (largestBend, std::abs (y[n] - 2.0f * y[n - 1] + y[n - 2]));

        EXPECT_LT (largestBend, 1.0e-3f) << from << " to " << to << " bars";
    }
}
