#pragma once

#include "engine/sections/SectionSetup.h"

/** The input meter: a peak follower of the louder channel of what the engine receives, in
    linear amplitude (1.0 = full scale), with a 1 ms attack and a 200 ms release. The engine
    publishes its level with every block.

    Threads: `prepare` and `reset` on the host thread while no block runs; `process` on the audio
    thread. */
class InputMeter
{
public:
    /** The follower's coefficients for the rate; the level starts at 0. */
    void prepare (const SectionSetup& setup) noexcept;

    /** The level back to 0. */
    void reset() noexcept;

    /** The meter only listens. */
    int latencySamples() const noexcept { return 0; }

    /** One input sample of each channel. */
    void process (float left, float right) noexcept;

    float getLevel() const noexcept { return level; }

private:
    float level = 0.0f, attack = 0.0f, release = 0.0f;
};
