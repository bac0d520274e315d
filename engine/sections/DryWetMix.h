#pragma once

#include "engine/sections/SectionSetup.h"
#include "engine/dsp/BlockGlide.h"

/** Where the paths meet. The wet high band, the delayed low band, the throws' echoes and the room
    make the full signal, and "mix" crossfades from the dry path to it, gliding from one block's
    value to the next.

    The echoes and the room are ducked by the delayed low band, so they sit back while kick and
    bass play: its envelope (0.5 ms attack, 140 ms release) takes them down to 35 % from 1/3 on.

    Threads: `prepare` and `reset` on the host thread while no block runs; `configure` and
    `process` on the audio thread. */
class DryWetMix
{
public:
    struct Settings
    {
        float mix = 1.0f;               // 0 dry .. 1 wet
    };

    /** One sample of every path, each as it reaches the mix. */
    struct Paths
    {
        float dryLeft = 0.0f, dryRight = 0.0f;
        float wetLeft = 0.0f, wetRight = 0.0f;
        float lowDelayed = 0.0f;        // mono, into both channels
        float echoLeft = 0.0f, echoRight = 0.0f;
        float roomLeft = 0.0f, roomRight = 0.0f;
    };

    /** The envelope's coefficients and the glide's shortest length for the rate; the envelope
        starts at 0 and the next block's mix is taken at once. */
    void prepare (const SectionSetup& setup) noexcept;

    /** The envelope back to 0; the next block's mix is taken at once. */
    void reset() noexcept;

    int latencySamples() const noexcept { return 0; }

    /** Block start: the mix heads for the block's value over its numSamples samples. */
    void configure (const Settings& settings, int numSamples) noexcept;

    void process (const Paths& in, float& outLeft, float& outRight) noexcept;

private:
    /** Follows the delayed low band; the factor (0.35..1) on the echoes and the room. */
    float duckFactor (float lowDelayed) noexcept;

    float duckEnvelope = 0.0f, duckAttack = 0.0f, duckRelease = 0.0f;
    BlockGlide mixGlide;
    int shortestGlide = 1;
};
