#pragma once

#include "engine/dsp/Hash3.h"
#include <cmath>
#include <cstdint>

/** A slow random-point generator: one new random point in [-1, 1) per 1/rate samples, joined
    by cosine-eased lines. Used for the tape wow and drift and the throw wobble (audio thread,
    no allocation). Set `rate` (points per second / fs) before seeding. */
struct NoiseSource
{
    std::uint32_t state = 357162929u;
    float previous = 0.0f;
    float next = 0.0f;
    float phase = 1.0f;
    float rate = 0.0f;

    /** Restarts the sequence from a seed; the rate is left as it is. */
    void seed (std::uint32_t s) noexcept
    {
        phase = 0.0f;
        auto x = lowbias32 (s ^ 0xA511E9B3u) | 1u;
        x = xorshift32 (x);
        previous = randBipolar (x);
        x = xorshift32 (x);
        next = randBipolar (x);
        state = x;
    }

    /** Advances one sample and returns the value in [-1, 1). */
    float advance() noexcept
    {
        constexpr float pi = 3.14159265f;

        phase += rate;

        if (phase >= 1.0f)
        {
            previous = next;
            phase -= 1.0f;
            state = xorshift32 (state);
            next = randBipolar (state);
        }

        return previous + (next - previous) * (0.5f - 0.5f * std::cos (pi * phase));
    }
};
