/*
 * Checks that the input meter follows the louder channel's magnitude, rising with a time constant
 * of about 1 ms and falling with one of about 200 ms at each of three rates, and that reset zeroes
 * the level while keeping the attack. A helper counts samples until the level crosses a threshold,
 * and the thresholds are set by e to measure one time constant.
 */
#include "engine/sections/InputMeter.h"
#include <cmath>
#include <gtest/gtest.h>

namespace
{
SectionSetup setupAt (double fs)
{
    SectionSetup setup;
    setup.sampleRate = fs;
    return setup;
}

/** Feeds the pair until the level has crossed `threshold`; the samples that took. */
int samplesToCross (InputMeter& meter, float left, float right, float threshold)
{
    // The direction is fixed from the starting level, so the loop ends once the level reaches the
    // other side; the cap of a million samples ends it if it never does.
    const bool rising = meter.getLevel() < threshold;
    int n = 0;

    while ((meter.getLevel() < threshold) == rising && n < 1000000)
    {
        meter.process (left, right);
        ++n;
    }

    return n;
}

// A one-pole rise from 0 towards 1 reaches 1 - 1/e after one time constant, so at 48 kHz the 1 ms
// attack should take about 48 samples.
const float oneOverE = std::exp (-1.0f);
} // namespace

TEST (InputMeter, RisesInOneMillisecondAndFallsInTwoHundred)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        InputMeter meter;
        meter.prepare (setupAt (fs));
        EXPECT_EQ (meter.getLevel(), 0.0f);

        EXPECT_NEAR (samplesToCross (meter, 1.0f, 0.0f, 1.0f - oneOverE), 0.001 * fs, 1.0) << fs << " Hz";

        // Fifty more milliseconds, about fifty attack time constants, hold the level within 1e-5
        // of full scale before the release is timed.
        for (int i = 0; i < (int) (0.05 * fs); ++i)
            meter.process (1.0f, 0.0f);

        EXPECT_NEAR (meter.getLevel(), 1.0f, 1.0e-5f) << fs << " Hz";
        // Falling from 1 to 1/e takes one release time constant: 0.2 s, or 9600 samples at 48 kHz,
        // within a millisecond.
        EXPECT_NEAR (samplesToCross (meter, 0.0f, 0.0f, oneOverE), 0.2 * fs, 0.001 * fs) << fs << " Hz";
    }
}

TEST (InputMeter, ReadsTheLouderChannelWhateverItsSign)
{
    struct Case
    {
        float left, right, level;
    };

    const Case cases[] = {
        { 0.5f, 0.0f, 0.5f },
        { 0.0f, -0.5f, 0.5f },
        { -0.25f, 0.125f, 0.25f },
        { 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        InputMeter meter;
        meter.prepare (setupAt (48000.0));

        for (int i = 0; i < 4800; ++i)
            meter.process (c.left, c.right);

        EXPECT_NEAR (meter.getLevel(), c.level, 1.0e-5f) << c.left << ", " << c.right;
    }
}

TEST (InputMeter, ResetForgetsTheLevel)
{
    InputMeter meter;
    meter.prepare (setupAt (48000.0));

    for (int i = 0; i < 480; ++i)
        meter.process (0.8f, 0.8f);

    ASSERT_GT (meter.getLevel(), 0.7f);
    meter.reset();
    EXPECT_EQ (meter.getLevel(), 0.0f);

    EXPECT_NEAR (samplesToCross (meter, 1.0f, 1.0f, 1.0f - oneOverE), 48.0, 1.0) << "the attack is kept";
}
