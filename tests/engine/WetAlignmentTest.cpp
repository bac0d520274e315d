/*
 * Tests that WetAlignment delays each channel by its own latencySamples() and that reset()
 * discards samples still held in the delay.
 */
#include "engine/sections/WetAlignment.h"
#include <gtest/gtest.h>
#include <vector>

TEST (WetAlignment, HoldsEachChannelByItsLatency)
{
    WetAlignment alignment;
    alignment.prepare (SectionSetup {});
    const auto latency = alignment.latencySamples();

    std::vector<float> left, right;

    for (int i = 0; i < 16; ++i)
    {
        auto l = i == 3 ? 0.5f : 0.0f;
        auto r = i == 8 ? -0.25f : 0.0f;
        alignment.process (l, r);
        left.push_back (l);
        right.push_back (r);
    }

    for (int i = 0; i < 16; ++i)
    {
        // Each impulse must reappear exactly latency samples later: with a latency of 2, the left
        // 0.5 at input 3 comes out at index 5.
        EXPECT_EQ (left[(size_t) i], i == 3 + latency ? 0.5f : 0.0f) << i;
        EXPECT_EQ (right[(size_t) i], i == 8 + latency ? -0.25f : 0.0f) << i;
    }
}

TEST (WetAlignment, ResetDropsWhatIsHeld)
{
    WetAlignment alignment;
    alignment.prepare (SectionSetup {});
    float l = 1.0f, r = 1.0f;
    alignment.process (l, r);

    alignment.reset();

    // The 1.0 fed before reset would otherwise surface after latency samples, so silence in must
    // give silence out.
    for (int i = 0; i < 4; ++i)
    {
        l = r = 0.0f;
        alignment.process (l, r);
        EXPECT_EQ (l, 0.0f) << i;
        EXPECT_EQ (r, 0.0f) << i;
    }
}
