#include "processor/GrooveExtraction.h"
#include <gtest/gtest.h>

namespace
{
// Two bars of 1000-sample sixteenths keep the arithmetic readable.
constexpr int sixteenth = 1000;
constexpr int bars = 2;
constexpr int length = bars * 16 * sixteenth;

struct Onsets
{
    std::vector<int> positions;
    std::vector<float> strengths;

    /** An onset `deviation` sixteenths away from sixteenth `step` (counted from the loop start). */
    Onsets& at (int step, double deviation, float strength = 1.0f)
    {
        positions.push_back ((int) std::lround ((step + deviation) * sixteenth));
        strengths.push_back (strength);
        return *this;
    }
};

GrooveTemplate sentinel()
{
    GrooveTemplate t;
    for (int k = 0; k < 16; ++k)
    {
        t.offset[k] = 9.0f;
        t.velocity[k] = 9.0f;
        t.probability[k] = 9.0f;
    }
    return t;
}

bool extract (const Onsets& onsets, GrooveTemplate& out, int n = length, int barCount = bars)
{
    return extractGroove (onsets.positions, onsets.strengths, n, barCount, out);
}
} // namespace

TEST (GrooveExtraction, EvenStepsLateGiveTheirLatenessAndQuietOffBeats)
{
    Onsets onsets;
    for (int step = 0; step < 32; step += 2)
        onsets.at (step, 0.1);

    GrooveTemplate groove = sentinel();
    ASSERT_TRUE (extract (onsets, groove));

    for (int k = 0; k < 16; ++k)
    {
        SCOPED_TRACE (k);
        if (k % 2 == 0)
        {
            EXPECT_NEAR (groove.offset[k], 0.1f, 1.0e-6f);
            EXPECT_FLOAT_EQ (groove.velocity[k], 1.0f);
            EXPECT_FLOAT_EQ (groove.probability[k], 0.08f);
        }
        else
        {
            // Empty off-beats lean on their empty off-beat neighbours: still straight.
            EXPECT_FLOAT_EQ (groove.offset[k], 0.0f);
            EXPECT_FLOAT_EQ (groove.velocity[k], 0.6f);
            EXPECT_FLOAT_EQ (groove.probability[k], 0.02f);
        }
    }
}

TEST (GrooveExtraction, RefusesTooLittleToGoOn)
{
    struct Case
    {
        const char* name;
        Onsets onsets;
        int n;
        int bars;
    };

    const auto sixSteps = Onsets().at (0, 0).at (2, 0).at (4, 0).at (6, 0).at (8, 0).at (10, 0);

    const Case cases[] = {
        { "five onsets on five steps", Onsets().at (0, 0).at (2, 0).at (4, 0).at (6, 0).at (8, 0), length, bars },
        { "six onsets on three steps", Onsets().at (0, 0).at (16, 0).at (4, 0).at (20, 0).at (8, 0).at (24, 0), length, bars },
        { "no bars", sixSteps, length, 0 },
        { "negative bars", sixSteps, length, -3 },
        { "no samples", sixSteps, 0, bars },
        { "negative samples", sixSteps, -1, bars },
        { "every onset between two sixteenths", Onsets().at (0, 0.5).at (2, 0.5).at (4, 0.47).at (6, -0.46).at (8, 0.5).at (10, 0.48), length, bars },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto groove = sentinel();
        EXPECT_FALSE (extract (c.onsets, groove, c.n, c.bars));
        EXPECT_EQ (groove.offset[0], 9.0f) << "the output must stay untouched";
    }
}

TEST (GrooveExtraction, SixOnsetsOnFourStepsAreEnough)
{
    auto groove = sentinel();
    EXPECT_TRUE (extract (Onsets().at (0, 0).at (4, 0).at (8, 0).at (12, 0).at (16, 0).at (20, 0), groove));
}

TEST (GrooveExtraction, DeviationsAreClampedAndAmbiguousOnsetsIgnored)
{
    struct Case
    {
        double deviation;
        bool counted;
        float offset;   // of step 6 when counted
    };

    const Case cases[] = {
        { 0.2, true, 0.2f },
        { -0.2, true, -0.2f },
        { 0.4, true, 0.35f },     // later than the latest offset
        { -0.4, true, -0.3f },    // earlier than the earliest offset
        { 0.44, true, 0.35f },
        { -0.44, true, -0.3f },
        { 0.46, false, 0.0f },    // nearer the middle than the sixteenth
        { -0.46, false, 0.0f },
        { 0.5, false, 0.0f },     // exactly between two sixteenths
        { -0.5, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.deviation);
        auto onsets = Onsets().at (0, 0).at (4, 0).at (8, 0).at (12, 0).at (16, 0).at (20, 0);
        onsets.at (6, c.deviation);

        auto groove = sentinel();
        ASSERT_TRUE (extract (onsets, groove));

        // Whichever step an ignored onset would have landed on stays empty.
        const bool stepSixHit = groove.probability[6] == 0.08f;
        const bool stepSevenHit = groove.probability[7] == 0.08f;
        const bool stepFiveHit = groove.probability[5] == 0.08f;
        EXPECT_EQ (stepSixHit, c.counted);
        EXPECT_FALSE (stepSevenHit);
        EXPECT_FALSE (stepFiveHit);
        EXPECT_NEAR (groove.offset[6], c.offset, 1.0e-5f);
    }
}

TEST (GrooveExtraction, StepsAverageOverBarsWithStrengthRelativeToTheLoudest)
{
    // Step 4 of bar one is early and loud, of bar two late and soft; the loudest onset is 2.
    auto onsets = Onsets().at (0, 0, 2.0f).at (8, 0, 2.0f).at (12, 0, 2.0f).at (16, 0, 2.0f);
    onsets.at (4, -0.1, 1.6f).at (20, 0.3, 0.8f);
    // A soft step whose relative strength falls below the softest velocity.
    onsets.at (10, 0, 0.2f);

    auto groove = sentinel();
    ASSERT_TRUE (extract (onsets, groove));

    EXPECT_NEAR (groove.offset[4], 0.1f, 1.0e-5f);
    EXPECT_NEAR (groove.velocity[4], 0.6f, 1.0e-6f);
    EXPECT_FLOAT_EQ (groove.velocity[0], 1.0f);
    EXPECT_FLOAT_EQ (groove.velocity[10], 0.3f);
}

TEST (GrooveExtraction, EmptyOffBeatsAreFilledInVisitingOrder)
{
    // Steps 3 and 7 carry offsets; every other off-beat is empty.
    auto onsets = Onsets().at (0, 0).at (4, 0).at (8, 0).at (12, 0);
    onsets.at (3, 0.2).at (7, 0.1);

    auto groove = sentinel();
    ASSERT_TRUE (extract (onsets, groove));

    const float expected[16] = {
        0.0f, 0.1f, 0.0f, 0.2f, 0.0f, 0.15f, 0.0f, 0.1f,
        0.0f, 0.05f, 0.0f, 0.025f, 0.0f, 0.0125f, 0.0f, 0.05625f,   // step 15 already sees the new step 1
    };

    for (int k = 0; k < 16; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_NEAR (groove.offset[k], expected[k], 1.0e-5f);
    }

    EXPECT_FLOAT_EQ (groove.probability[1], 0.02f);
    EXPECT_FLOAT_EQ (groove.velocity[1], 0.6f);
}
