#pragma once

#include "engine/dsp/Crossover4.h"
#include "engine/sections/SectionSetup.h"

/** The last stage of the chain: the output split with mono lows, the output gain, a 64-sample
    look-ahead peak limiter with its ceiling, and the output meter.

    Threads: `prepare` and `reset` on the host thread while no block runs; `process` on the audio
    thread only. The accessors read what the audio thread wrote last (the engine gathers them for
    its snapshot on the audio thread). */
class OutputStage
{
public:
    /** Samples the limiter holds the signal back: every path leaves the stage this much late. */
    static constexpr int lookahead = 64;

    /** Limiter coefficients and meter followers for the rate; clears every state. */
    void prepare (const SectionSetup& setup) noexcept;

    /** Empties the split, the look-ahead line and the meter, and lets the gain back to 1. */
    void reset() noexcept;

    int latencySamples() const noexcept { return lookahead; }

    /** One stereo sample in, the sample that leaves the engine (lookahead samples later) out. */
    void process (float inLeft, float inRight, float outGain, float& yLeft, float& yRight) noexcept;

    /** The output meter (linear peak, 1 ms attack, 200 ms release). */
    float getOutputLevel() const noexcept { return outputMeter; }

    /** std::fmin (std::fmax (v, -c), c) for a finite c > 0 and any v arithmetic can give (no
        signalling NaN), to the bit, without the library calls: a NaN gives -c, and zeros keep
        their sign. */
    static float holdWithin (float v, float c) noexcept
    {
        return v > -c ? (v < c ? v : c) : -c;
    }

    float getGain() const noexcept { return gain; }
    float getCeiling() const noexcept { return ceiling; }
    float getAttack() const noexcept { return attack; }
    float getRelease() const noexcept { return release; }
    float getPeakDecay() const noexcept { return decay; }

private:
    Crossover4 split[2];                // left, right

    float lookaheadLeft[lookahead] {};
    float lookaheadRight[lookahead] {};
    int position = 0;
    int hold = 0;                       // samples the held peak stays before it decays
    float gain = 1.0f;
    float release = 0.0f;               // coefficient towards more gain (250 ms)
    float attack = 0.0f;                // coefficient towards less gain (0.4 ms)
    float ceiling = 0.966f;             // output bound, -0.3 dBFS once prepared
    float heldPeak = 0.0f;
    float decay = 0.999f;               // per-sample factor of the held peak after the hold

    float outputMeter = 0.0f, meterAttack = 0.0f, meterRelease = 0.0f;
};
