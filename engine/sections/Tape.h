#pragma once

#include "engine/HeardBeatClock.h"
#include "engine/dsp/BlockGlide.h"
#include "engine/dsp/DelayRing.h"
#include "engine/dsp/NoiseSource.h"
#include "engine/sections/SectionSetup.h"
#include <cstdint>
#include <limits>

/** The tape: a short delay around the frame's tape delay whose length drifts, wows, flutters and
    bends once per bar. The moving read position is what bends the pitch; everything scales with
    the macro's tape-and-breath curve, so with the macro closed the tape is a plain delay of
    tapeDelay - 1 samples.

    Threads: `prepare` (which allocates) and `reset` on the host thread while no block runs;
    `configure` and `process` on the audio thread. */
class Tape
{
public:
    /** What the tape takes from a block: the depths of its movements, 0..1. */
    struct Settings
    {
        float band = 0.0f;              // wow and flutter
        float tonhojd = 0.0f;           // drift
        float tid = 0.0f;               // the per-bar bend
        int numSamples = 0;             // the block's length, over which the depths glide
        bool playing = true;            // the host's transport runs
        double heardBeat = 0.0;         // of the block's first sample, as the host's position gives it
        double beatsPerSample = 0.0;
    };

    /** Sizes the rings for the frame's tape delay and restarts wow and drift for the rate. The
        flutter and the bar bend run on; the next block's depths are taken at once, and a host
        that stands is followed from its position again. */
    void prepare (const SectionSetup& setup);

    /** Empties the rings and restarts every modulation, as if the tape had never run; the next
        block's depths are taken at once. */
    void reset() noexcept;

    /** What the pair is held with the macro closed: the read follows the push, so a tap at the
        tape delay returns the sample pushed one sample less ago. */
    int latencySamples() const noexcept { return tapeDelay - 1; }

    /** Block prologue: the depths head for the block's values. A depth that jumped would jump
        the delay, and so the sound. While the host stands, the bars run on from where it stopped
        (see HeardBeatClock): a bend sent back to the same place at every block edge would jump
        the delay just the same. */
    void configure (const Settings& settings) noexcept;

    /** Pushes the pair into the rings and reads it back at the modulated delay (wow, flutter,
        drift and the per-bar bend, all scaled by depth, the macro's curve 0..1). heardBeat is
        the position of the sample, which the bars follow while the host plays. */
    void process (float depth, double heardBeat, float& left, float& right) noexcept;

    /** Holds wow and drift at the value (-1..1) from here on, as a stuck source would: the
        extreme the delay's bound is measured against. */
    void pinRandomModulation (float value) noexcept;

    int getDelay() const noexcept { return tapeDelay; }
    float getBarBend() const noexcept { return timeBend; }
    const DelayRing& getLeftRing() const noexcept { return left; }
    const DelayRing& getRightRing() const noexcept { return right; }

private:
    /** The depths forget their values: the next block's are taken at once. */
    void resetDepths() noexcept;

    BlockGlide bandGlide, tonhojdGlide, tidGlide;
    HeardBeatClock clock;
    float sampleRate = 48000.0f;
    int tapeDelay = 480;

    DelayRing left, right;
    NoiseSource wow, drift;
    float flutterPhase = 0.0f;
    float timeBend = 0.0f;
    std::int64_t lastBar = std::numeric_limits<std::int64_t>::min();
};
