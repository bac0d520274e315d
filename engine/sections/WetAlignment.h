#pragma once

#include "engine/sections/SectionSetup.h"

/** Brings the wet high band in line with the dry path. The reswing and the tape read each sample
    right after they push it, so each holds the band one sample short of its delay; this holds it
    the two samples more.

    Threads: `prepare` and `reset` on the host thread while no block runs; `process` on the audio
    thread. */
class WetAlignment
{
public:
    void prepare (const SectionSetup&) noexcept { reset(); }

    void reset() noexcept
    {
        left = {};
        right = {};
    }

    int latencySamples() const noexcept { return 2; }

    /** One sample of each channel in, the one from two samples before out. */
    void process (float& l, float& r) noexcept
    {
        l = left.process (l);
        r = right.process (r);
    }

private:
    struct TwoSampleDelay
    {
        float z1 = 0.0f;
        float z2 = 0.0f;

        float process (float x) noexcept
        {
            const auto y = z2;
            z2 = z1;
            z1 = x;
            return y;
        }
    };

    TwoSampleDelay left, right;
};

static_assert (glb::IsSection<WetAlignment>::value);
