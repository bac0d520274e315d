#include "engine/sections/DryWetMix.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
constexpr double fs = 48000.0;

DryWetMix preparedMix (float mix)
{
    SectionSetup setup;
    setup.sampleRate = fs;

    DryWetMix m;
    m.prepare (setup);
    m.configure ({ mix }, 512);
    return m;
}

/** The left output of `n` samples of the same paths. */
std::vector<float> leftOutput (DryWetMix& m, const DryWetMix::Paths& paths, int n)
{
    std::vector<float> out;

    for (int i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;
        m.process (paths, l, r);
        out.push_back (l);
    }

    return out;
}

DryWetMix::Paths paths (float low, float echo, float room)
{
    DryWetMix::Paths p;
    p.dryLeft = 0.3f;
    p.dryRight = -0.2f;
    p.wetLeft = 0.1f;
    p.wetRight = 0.05f;
    p.lowDelayed = low;
    p.echoLeft = p.echoRight = echo;
    p.roomLeft = p.roomRight = room;
    return p;
}
} // namespace

TEST (DryWetMix, MixAtZeroGivesTheDryPathExactly)
{
    auto m = preparedMix (0.0f);
    const auto p = paths (0.5f, 0.7f, -0.4f);

    for (int i = 0; i < 2000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        m.process (p, l, r);
        ASSERT_EQ (l, p.dryLeft) << i;
        ASSERT_EQ (r, p.dryRight) << i;
    }
}

TEST (DryWetMix, LowBandDucksEchoesAndRoom)
{
    // Fully wet, after a second of steady paths: the echoes (x 0.8) and the room (x 0.7) come in
    // whole over a silent low band and at 35 % (0.65 down) from a low band of 1/3 on.
    struct Case
    {
        float low, echo, room, duck;
    };

    const Case cases[] = {
        { 0.0f, 0.5f, 0.0f, 1.0f },
        { 0.0f, 0.0f, 0.5f, 1.0f },
        { 0.2f, 0.5f, 0.0f, 1.0f - 0.65f * 0.6f },
        { 0.34f, 0.5f, 0.0f, 0.35f },
        { -1.0f, 0.5f, 0.5f, 0.35f },
    };

    for (const auto& c : cases)
    {
        auto m = preparedMix (1.0f);
        const auto p = paths (c.low, c.echo, c.room);
        const auto out = leftOutput (m, p, (int) fs);
        const auto expected = p.wetLeft + c.low + c.duck * (0.8f * c.echo + 0.7f * c.room);
        EXPECT_NEAR (out.back(), expected, 1.0e-5f) << "low " << c.low << ", echo " << c.echo << ", room " << c.room;
    }
}

TEST (DryWetMix, DuckingComesAtOnceAndLetsGoOverAQuarterSecond)
{
    auto m = preparedMix (1.0f);
    const auto echoAlone = paths (0.0f, 0.5f, 0.0f);
    const auto whole = echoAlone.wetLeft + 0.8f * 0.5f;
    leftOutput (m, echoAlone, 4800);

    // A kick-level low band ducks the echo fully within a millisecond.
    auto underKick = echoAlone;
    underKick.lowDelayed = 1.0f;
    const auto ducked = underKick.wetLeft + underKick.lowDelayed + 0.35f * 0.8f * 0.5f;
    const auto attack = leftOutput (m, underKick, (int) (0.001 * fs));
    EXPECT_NEAR (attack.back(), ducked, 1.0e-5f);
    leftOutput (m, underKick, 4800);

    // Once the low band stops, the envelope (140 ms) falls to 1/3 after 140 ms x ln 3 and the
    // echo rises from then on; half the ducking is gone after 140 ms x ln 6.
    const auto release = leftOutput (m, echoAlone, (int) fs);
    const auto depth = [&] (int i) { return (whole - release[(size_t) i]) / (whole - (ducked - 1.0f)); };

    const auto stillFull = (int) (0.140 * std::log (3.0) * fs);
    EXPECT_NEAR (depth (stillFull - 10), 1.0f, 1.0e-5f);
    EXPECT_LT (depth (stillFull + 10), 1.0f - 1.0e-4f);

    const auto halfway = (int) std::lround (0.140 * std::log (6.0) * fs);
    EXPECT_NEAR (depth (halfway), 0.5f, 0.001f);
    EXPECT_NEAR (depth ((int) fs - 1), 0.0f, 0.01f);
}

TEST (DryWetMix, MixChangesGlideOverTheBlockButNoFasterThanThreeMilliseconds)
{
    struct Case
    {
        int blockSize, glideLength;
    };

    const Case cases[] = {
        { 512, 512 },
        { 16, 144 },   // 3 ms at 48 kHz
    };

    for (const auto& c : cases)
    {
        auto m = preparedMix (0.0f);
        const auto p = paths (0.0f, 0.0f, 0.0f);
        leftOutput (m, p, c.blockSize);

        m.configure ({ 1.0f }, c.blockSize);
        const auto out = leftOutput (m, p, c.glideLength + 10);

        for (int i = 0; i < c.glideLength - 1; ++i)
        {
            const auto expected = p.dryLeft + (p.wetLeft - p.dryLeft) * (float) (i + 1) / (float) c.glideLength;
            ASSERT_NEAR (out[(size_t) i], expected, 1.0e-5f) << "block " << c.blockSize << ", sample " << i;
        }

        for (int i = c.glideLength - 1; i < c.glideLength + 10; ++i)
            EXPECT_NEAR (out[(size_t) i], p.wetLeft, 1.0e-6f) << "block " << c.blockSize << ", sample " << i;
    }
}
