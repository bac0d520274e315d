#pragma once

#include "engine/EngineSettings.h"
#include "engine/GrooveTemplates.h"
#include "engine/View.h"
#include "engine/dsp/DelayRing.h"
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

    /** What a sixteenth's decision needs to know of the block and of the hits. */
    struct StepContext
    {
        float swing = 0.0f;                 // the macro's swing curve, 0..1
        const GrooveTemplate* groove = nullptr;
        double samplesPerSixteenth = 0.0;
        double lastOnsetSixteenth = -1000.0;    // the sixteenth of the latest detected onset
        int baseDelay = 0;
    };

    /** Stops every voice and forgets the grain. */
    void prepare() noexcept;

    /** As `prepare`, and decides the next sixteenth afresh. */
    void reset() noexcept;

    /** While playing: decides the ghost note of each new sixteenth and starts its voice. Returns
        whether one started, and then fills in its hit-log entry. */
    bool trigger (const EngineSettings& settings, const StepContext& context, double beat, std::int64_t now,
                  glb::DialEvent& logEntry) noexcept;

    /** Adds the playing voices to both channels. */
    void addVoices (std::int64_t now, float& left, float& right) noexcept;

    /** Copies the hit that began `age` samples ago from the high-band history into the grain,
        with a faded end; a hit shorter than 64 samples is left alone. */
    void captureGrain (const DelayRing& highHistory, int age) noexcept;

    int getGrainLength() const noexcept { return grainLength; }
    float getGrainSample (int j) const noexcept { return grain[j]; }

private:
    struct Voice
    {
        std::int64_t start = 0;
        int position = 0;           // next grain sample
    };

    float grain[grainCapacity] {};
    int grainLength = 0;
    Voice voices[maxVoices] {};
    int voiceCount = 0;
    std::int64_t lastStep = std::numeric_limits<std::int64_t>::min();
};
