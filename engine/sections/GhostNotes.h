#pragma once

#include "engine/GrooveTemplates.h"
#include "engine/View.h"
#include "engine/dsp/DelayRing.h"
#include "engine/sections/SectionSetup.h"
#include <cstdint>
#include <limits>

/** The ghost notes: empty sixteenths may get one that replays the grain, the last click or tick
    the hits kept, at a quarter of its level.

    Threads: `prepare` and `reset` on the host thread while no block runs; everything else on the
    audio thread. Times are samples of the engine clock. */
class GhostNotes
{
public:
    static constexpr int grainCapacity = 4096;
    static constexpr int maxVoices = 16;

    /** What a sixteenth's decision needs of the block. */
    struct Settings
    {
        GrooveTemplate groove {};          // a copy: the engine's block values end with its call
        double samplesPerSixteenth = 0.0;
        float mess = 0.0f;                  // swing * stoka
        float svang = 0.0f;
    };

    /** Stops every voice, forgets the grain and decides the next sixteenth afresh; a voice is
        delayed like the reswung hits, by the setup's base delay. */
    void prepare (const SectionSetup& setup) noexcept;

    /** As `prepare`. */
    void reset() noexcept;

    /** The ghost notes are delayed with the hits they stand among; they hold nothing back. */
    int latencySamples() const noexcept { return 0; }

    /** Block prologue. */
    void configure (const Settings& settings) noexcept { block = settings; }

    /** While playing: decides the ghost note of each new sixteenth and starts its voice; a step
        within 0.35 sixteenths of the latest onset (`lastOnsetSixteenth`) stays clear. Returns
        whether one started, and then fills in its hit-log entry. */
    bool trigger (double beat, std::int64_t now, double lastOnsetSixteenth, glb::DialEvent& logEntry) noexcept;

    /** Adds the playing voices to both channels. */
    void addVoices (std::int64_t now, float& left, float& right) noexcept;

    /** Copies the hit that began `age` samples ago from the high-band history into the grain,
        with a faded end; a hit shorter than 64 samples is left alone. A voice that sounds keeps
        the grain it began with: the new one goes into a second store, or, while voices sound
        from both, is not taken. */
    void captureGrain (const DelayRing& highHistory, int age) noexcept;

    /** The grain the next voice plays. */
    int getGrainLength() const noexcept { return grains[current].length; }
    float getGrainSample (int j) const noexcept { return grains[current].samples[j]; }

private:
    struct Voice
    {
        std::int64_t start = 0;
        int position = 0;           // next grain sample
        int grain = 0;              // the store it plays, taken when it begins to sound
    };

    struct Grain
    {
        float samples[grainCapacity] {};
        int length = 0;
    };

    /** Whether a voice already sounds from the store. */
    bool isSounding (int store) const noexcept;

    Settings block;
    int baseDelay = 0;

    // A grain replaced under a sounding voice would cut its waveform off mid-swing, a click: a new
    // grain goes into the store no voice sounds from.
    Grain grains[2] {};
    int current = 0;                // the store of the newest grain, which new voices play
    Voice voices[maxVoices] {};
    int voiceCount = 0;
    std::int64_t lastStep = std::numeric_limits<std::int64_t>::min();
};
