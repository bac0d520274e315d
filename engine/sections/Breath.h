#pragma once

#include "engine/HeardBeatClock.h"
#include "engine/dsp/BlockGlide.h"
#include "engine/dsp/Svf.h"
#include "engine/sections/SectionSetup.h"
#include <cstdint>

/** The breathing filter: a low-pass and a high-pass in series whose cutoffs follow a raised
    cosine over each phrase of "fras" bars. At a phrase start the low-pass closes and the
    high-pass opens all the way down; in mid-phrase it is the other way round.

    Threads: `prepare` and `reset` on the host thread while no block runs; `configure` and
    `process` on the audio thread. */
class Breath
{
public:
    /** What the filter takes from a block. */
    struct Settings
    {
        float filter = 0.0f;            // depth 0..1 ("filter")
        int frasBars = 4;               // bars per phrase
        int numSamples = 0;             // the block's length, over which the depth glides
        bool playing = true;            // the host's transport runs
        double heardBeat = 0.0;         // of the block's first sample, as the host's position gives it
        double beatsPerSample = 0.0;
    };

    /** Clears the filters for the rate; the coefficients are set again on the first active
        sample. The active-sample count runs on; the next block's depth is taken at once, and a
        host that stands is followed from its position again. */
    void prepare (const SectionSetup& setup) noexcept;

    /** Clears the filters and restarts the active-sample count; the next block's depth is taken
        at once. */
    void reset() noexcept;

    /** The filters hold nothing back. */
    int latencySamples() const noexcept { return 0; }

    /** Block prologue: the depth heads for the block's value, and the cutoffs follow it at
        their next update. While the host stands, the phrase runs on from where it stopped (see
        HeardBeatClock) rather than going back at every block edge. */
    void configure (const Settings& newSettings) noexcept;

    /** Filters the pair in place; does nothing while depth (the macro's curve) * filter <= 0.001.
        heardBeat is the position of the sample, which the phrase follows while the host plays. */
    void process (float depth, double heardBeat, float& left, float& right) noexcept;

    /** Samples the filter has been active (it runs for days); new coefficients every 16th. */
    std::uint64_t getActiveSamples() const noexcept { return counter; }

    /** Moves the active-sample count, e.g. to just before a range it must pass unharmed. */
    void setActiveSamples (std::uint64_t samples) noexcept { counter = samples; }

    const Svf& getLowpass (int channel) const noexcept { return lowpass[channel]; }

private:
    /** Both filters at rest, to be set up again on the next active sample. */
    void clearFilters() noexcept;

    /** The opening of the filters, 0 at a phrase start and 1 in mid-phrase, for phrases of the
        given bars; after a change of "fras" it glides from the opening of the old phrases.
        Called at each update of the filters. */
    float phraseOpening (double heardBeat, int phraseBars) noexcept;

    Settings settings;
    BlockGlide filterGlide;
    HeardBeatClock clock;
    float sampleRate = 48000.0f;
    std::uint64_t counter = 0;
    Svf lowpass[2];                     // left, right
    Svf highpass[2];
    bool active = false;                // the filter ran on the previous sample

    // A new phrase length puts the filters at another place of another phrase: the opening
    // glides there from where it was, over `phraseGlideSamples` active samples.
    int lastPhraseBars = 0;             // of the last update of the filters; 0: none since a pause
    float phraseGlideFrom = 0.0f;       // the opening's distance from the new phrase's when the glide began
    std::uint64_t phraseGlideStart = 0; // the active-sample count then
    int phraseGlideSamples = 2400;
};
