#pragma once

#include <cmath>

/** One topology-preserving (trapezoidal) state-variable filter section with low-pass and
    high-pass outputs. Cutoff in Hz, held within 10 Hz .. 0.45 fs; Q held within 0.3 .. 30.
    Coefficient calls use tan and belong in prepare or per-block code; `process` is a handful
    of multiply-adds for the audio thread. */
struct Svf
{
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;
    float g = 0.0f;
    float k = 1.4f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;

    static constexpr float minimumCutoff = 10.0f;
    static constexpr float maximumCutoffRatio = 0.45f;
    static constexpr float minimumQ = 0.3f;
    static constexpr float maximumQ = 30.0f;

    /** Cutoff and Q, both held within their ranges (the lower bound tested first). */
    void setCutoff (float cutoff, float q, float sampleRate) noexcept
    {
        q = q < minimumQ ? minimumQ : std::fmin (q, maximumQ);
        setCutoffAndDamping (cutoff, 1.0f / q, sampleRate);
    }

    /** Cutoff (held as in setCutoff) with the damping k = 1/Q given directly. */
    void setCutoffAndDamping (float cutoff, float damping, float sampleRate) noexcept
    {
        constexpr float pi = 3.14159265f;
        cutoff = cutoff < minimumCutoff ? minimumCutoff : std::fmin (cutoff, maximumCutoffRatio * sampleRate);
        g = std::tan (pi * cutoff / sampleRate);
        k = damping;
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    /** Clears the two integrator states; the coefficients stay. */
    void reset() noexcept
    {
        ic1eq = 0.0f;
        ic2eq = 0.0f;
    }

    /** One sample: writes the low-pass and high-pass outputs. */
    void process (float x, float& low, float& high) noexcept
    {
        const auto d = x - ic2eq;
        const auto band = a1 * ic1eq + a2 * d;
        const auto lowOut = ic2eq + a2 * ic1eq + a3 * d;
        ic1eq = 2.0f * band - ic1eq;
        ic2eq = 2.0f * lowOut - ic2eq;
        low = lowOut;
        high = x - k * band - lowOut;
    }

    /** One sample, low-pass output only. */
    float processLowpass (float x) noexcept
    {
        float low, high;
        process (x, low, high);
        return low;
    }

    /** One sample of the all-pass output x - 2 k band. At Q 0.7071 it has exactly the phase of a
        4th-order Linkwitz-Riley split whose two bands are summed again. */
    float processAllpass (float x) noexcept
    {
        const auto d = x - ic2eq;
        const auto band = a1 * ic1eq + a2 * d;
        const auto lowOut = ic2eq + a2 * ic1eq + a3 * d;
        ic1eq = 2.0f * band - ic1eq;
        ic2eq = 2.0f * lowOut - ic2eq;
        return x - 2.0f * k * band;
    }

    /** One sample, high-pass output only. */
    float processHighpass (float x) noexcept
    {
        float low, high;
        process (x, low, high);
        return high;
    }
};
