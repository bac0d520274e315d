#pragma once

#include "engine/sections/SectionSetup.h"
#include "engine/dsp/Crossover4.h"
#include "engine/dsp/DelayRing.h"
#include "engine/dsp/Svf.h"

/** The input split at 120 Hz: each channel parts into a low and a high band, the low band is
    made mono, and the dry path is kept beside them.

    The high bands leave at once, for the wet path to move and delay. The dry path and the low
    band are held beside the chain `getPathDelay()` samples (the frame's base and tape delays,
    what the wet path takes), so that all three meet at the mix. The dry path goes through an all-pass with the phase the
    split gives the summed bands, so that a partial mix sums without a notch at the split.

    Threads: `prepare` (which allocates) and `reset` on the host thread while no block runs;
    `process` on the audio thread. */
class InputSplit
{
public:
    /** What one input sample gives. */
    struct Bands
    {
        float dryLeft, dryRight;        // held, with the phase of the summed bands
        float highLeft, highRight;      // at once
        float high;                     // the mono high band, at once
        float low;                      // the mono low band, at once
        float lowDelayed;               // the mono low band, held
    };

    /** Sizes the rings for the frame and sets the filters for the rate, all silent. */
    void prepare (const SectionSetup& setup);

    /** Silence in the rings and the filters. */
    void reset() noexcept;

    /** The high band the chain goes on with leaves at once. The held paths only wait for the
        chain's delay up to the mix, so they add nothing to the engine's latency. */
    int latencySamples() const noexcept { return 0; }

    /** Samples the dry path and the delayed low band are held. */
    int getPathDelay() const noexcept { return pathDelay; }

    /** False until the first prepare: there are no rings to run through yet. */
    bool isPrepared() const noexcept { return ! lowRing.data.empty(); }

    Bands process (float left, float right) noexcept;

    const DelayRing& getDryRing (int channel) const noexcept { return channel == 0 ? dryLeft : dryRight; }
    const DelayRing& getLowRing() const noexcept { return lowRing; }

private:
    Crossover4 split[2];                // left, right
    Svf dryAllpass[2];
    DelayRing dryLeft, dryRight, lowRing;
    int pathDelay = 0;
};
