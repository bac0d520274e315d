/*
 * Checks the input splitter, which gives each stereo sample dry paths and a delayed low band that
 * come out after the frame's delay, plus a mono low band and per-channel high bands that come out
 * at once. One group of checks times a click through each path. Another checks that the bands,
 * held back by the path delay, sum to both dry channels. A third checks that reset clears what the
 * splitter holds. Each run keeps every sample's bands so any path can be scanned afterwards
 * through a pointer to member.
 */
#include "engine/sections/InputSplit.h"
#include "tests/support/TestSignals.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
/** The frame the engine runs at each rate. */
SectionSetup frameAt (double fs, int baseDelay, int tapeDelay)
{
    SectionSetup setup;
    setup.sampleRate = fs;
    setup.baseDelay = baseDelay;
    setup.tapeDelay = tapeDelay;
    return setup;
}

// At each rate the base delay is 40 ms and the tape delay 10 ms, e.g. 1920 and 480 samples at 48
// kHz.
const SectionSetup frames[] = {
    frameAt (44100.0, 1764, 441),
    frameAt (48000.0, 1920, 480),
    frameAt (96000.0, 3840, 960),
};

struct Run
{
    std::vector<InputSplit::Bands> bands;
};

Run runSplit (InputSplit& split, const std::vector<float>& left, const std::vector<float>& right)
{
    Run r;

    for (size_t i = 0; i < left.size(); ++i)
        r.bands.push_back (split.process (left[i], right[i]));

    return r;
}

// Returns the index of the first nonzero sample on the chosen path, or -1 when that path stays
// exactly zero for the whole run.
int firstSoundingIndex (const Run& r, float InputSplit::Bands::*path)
{
    for (size_t i = 0; i < r.bands.size(); ++i)
        if (r.bands[i].*path != 0.0f)
            return (int) i;

    return -1;
}
} // namespace

TEST (InputSplit, DryPathAndLowBandArriveAfterTheFrameDelays)
{
    for (const auto& setup : frames)
    {
        InputSplit split;
        split.prepare (setup);
        // The path delay is the sum of the frame delays, e.g. 2400 samples at 48 kHz.
        const auto latency = setup.baseDelay + setup.tapeDelay;
        ASSERT_EQ (split.getPathDelay(), latency);

        const int at = 100;
        const auto click = testsignals::impulse (at + latency + 1000, at, 0.5f);
        const auto r = runSplit (split, click, click);

        EXPECT_EQ (firstSoundingIndex (r, &InputSplit::Bands::dryLeft), at + latency) << setup.sampleRate;
        EXPECT_EQ (firstSoundingIndex (r, &InputSplit::Bands::dryRight), at + latency) << setup.sampleRate;
        // The low band shows at once on its own path, but its delayed copy lines up with the dry
        // paths.
        EXPECT_EQ (firstSoundingIndex (r, &InputSplit::Bands::lowDelayed), at + latency) << setup.sampleRate;
        EXPECT_EQ (firstSoundingIndex (r, &InputSplit::Bands::low), at) << setup.sampleRate;
        EXPECT_EQ (firstSoundingIndex (r, &InputSplit::Bands::highLeft), at) << setup.sampleRate;
        EXPECT_EQ (firstSoundingIndex (r, &InputSplit::Bands::high), at) << setup.sampleRate;
    }
}

TEST (InputSplit, BandsSumToTheDryPath)
{
    // The dry path has the phase of the summed bands, so a partial mix has no notch at the split.
    // The low band is mono: the bands of both channels together sum to both dry channels.
    struct Case
    {
        const char* name;
        float leftGain, rightGain;
    };

    const Case cases[] = {
        { "both sides", 0.5f, 0.4f },
        { "left only", 0.5f, 0.0f },
        { "right only", 0.0f, 0.5f },
    };

    for (const auto& setup : frames)
        for (const auto& c : cases)
        {
            InputSplit split;
            split.prepare (setup);
            const auto latency = split.getPathDelay();
            // One second of noise runs past the path delay, so every band sample at i has a dry
            // sample at i plus the delay to compare with.
            const int n = latency + (int) setup.sampleRate;

            auto left = testsignals::noise (n, 5u, c.leftGain);
            auto right = testsignals::noise (n, 6u, c.rightGain);
            const auto r = runSplit (split, left, right);

            double worst = 0.0;

            for (int i = 0; i + latency < n; ++i)
            {
                const auto& now = r.bands[(size_t) i];
                const auto& held = r.bands[(size_t) (i + latency)];
                // The low band counts twice because a single mono low band feeds both channels.
                const auto bands = (double) now.highLeft + (double) now.highRight + 2.0 * (double) now.low;
                worst = std::max (worst, std::abs ((double) held.dryLeft + (double) held.dryRight - bands));
            }

            EXPECT_LT (worst, 1.0e-4) << setup.sampleRate << " Hz, " << c.name;

            // A silent side stays silent in its own bands.
            if (c.rightGain == 0.0f)
            {
                EXPECT_EQ (firstSoundingIndex (r, &InputSplit::Bands::highRight), -1) << c.name;
            }

            if (c.leftGain == 0.0f)
            {
                EXPECT_EQ (firstSoundingIndex (r, &InputSplit::Bands::dryLeft), -1) << c.name;
            }
        }
}

TEST (InputSplit, ResetSilencesWhatIsHeld)
{
    InputSplit split;
    split.prepare (frames[1]);
    const auto noise = testsignals::noise (4000, 9u, 0.5f);
    runSplit (split, noise, noise);

    // After the reset, silence goes in, so any sample left in a delay line or filter would show up
    // as a nonzero output.
    split.reset();
    const std::vector<float> silence (4000);
    const auto r = runSplit (split, silence, silence);

    for (auto path : { &InputSplit::Bands::dryLeft, &InputSplit::Bands::dryRight, &InputSplit::Bands::lowDelayed,
                       &InputSplit::Bands::low, &InputSplit::Bands::highLeft })
        EXPECT_EQ (firstSoundingIndex (r, path), -1);
}
