#pragma once

#include "engine/dsp/OnePole.h"
#include <cmath>

/** Envelope onset detector. The input minus its 90 Hz one-pole low-pass is rectified and
    followed by a fast (0.5 ms / 12 ms) and a slow (25 ms / 180 ms) envelope; an onset is
    reported when no refractory time runs and the fast envelope exceeds both `threshold` and
    the slow envelope times `ratio`. Runs on the audio thread (and on the groove job's thread);
    no allocation. */
struct OnsetDetector
{
    float fast = 0.0f;
    float fastAttack = 0.0f;
    float fastRelease = 0.0f;
    float slow = 0.0f;
    float slowAttack = 0.0f;
    float slowRelease = 0.0f;
    float lowpass = 0.0f;
    float lowpassCoefficient = 0.0f;
    float ratio = 1.6f;
    float threshold = 0.0015f;
    int refractoryCount = 0;
    int refractorySamples = 0;

    static constexpr float fastAttackSeconds = 0.0005f;
    static constexpr float fastReleaseSeconds = 0.012f;
    static constexpr float slowAttackSeconds = 0.025f;
    static constexpr float slowReleaseSeconds = 0.18f;
    static constexpr float lowCutHz = 90.0f;

    /** Coefficients for the sample rate and the refractory time (ms); clears the refractory
        count. Envelopes, low-pass state, ratio and threshold are left as they are. */
    void prepare (float sampleRate, float refractoryMs) noexcept
    {
        fastAttack = timeConstantCoefficient (fastAttackSeconds, sampleRate);
        fastRelease = timeConstantCoefficient (fastReleaseSeconds, sampleRate);
        slowAttack = timeConstantCoefficient (slowAttackSeconds, sampleRate);
        slowRelease = timeConstantCoefficient (slowReleaseSeconds, sampleRate);
        lowpassCoefficient = cutoffCoefficient (lowCutHz, sampleRate);
        refractoryCount = 0;
        refractorySamples = (int) (sampleRate * refractoryMs * 0.001f);
    }

    /** Clears the envelopes, the low-pass state and the refractory count. */
    void reset() noexcept
    {
        fast = slow = lowpass = 0.0f;
        refractoryCount = 0;
    }

    /** One sample: returns the onset strength (the fast envelope) or 0 when there is none. */
    float process (float x) noexcept
    {
        lowpass += (x - lowpass) * lowpassCoefficient;
        const auto r = std::fabs (x - lowpass);

        fast += (r - fast) * (r > fast ? fastAttack : fastRelease);
        slow += (r - slow) * (r > slow ? slowAttack : slowRelease);

        if (refractoryCount > 0)
        {
            --refractoryCount;
            return 0.0f;
        }

        if (fast > threshold && fast > slow * ratio)
        {
            refractoryCount = refractorySamples;
            return fast;
        }

        return 0.0f;
    }
};
