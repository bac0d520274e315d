#pragma once

#include "engine/BeatGrid.h"
#include "engine/HeardBeatClock.h"
#include "engine/View.h"
#include "engine/dsp/DelayRing.h"
#include "engine/sections/SectionSetup.h"
#include <cstdint>

/** The freeze: the wet pair is captured into two rings while nothing plays from them. AVFROST,
    held, loops the grid unit that has just ended from the next unit boundary on; ISBILDNING, by
    chance, loops the last sixteenth over the end of every fourth bar. A loop fades in over 3 ms,
    has 2 ms fades at its edges, and fades out while slowing down towards half speed.

    Threads: `prepare` (which allocates) and `reset` on the host thread while no block runs;
    `configure` and `process` on the audio thread. The accessors read what the audio thread
    wrote last. */
class Freeze
{
public:
    /** What the freeze takes from a block. */
    struct Settings
    {
        bool avfrost = false;               // the manual freeze is held
        int frostlangd = 0;                 // unit: 0 a sixteenth, 1 an eighth, 2 a quarter
        float iceChance = 0.0f;             // of ISBILDNING: the macro's curve times "isbildning"
        double samplesPerSixteenth = 0.0;
        bool playing = false;               // the host's transport runs
        double heardBeat = 0.0;             // of the block's first sample
        double beatsPerSample = 0.0;
    };

    /** Sizes the rings for the rate and ends any loop as `stop` does. The grid runs on: the
        sixteenth and unit last seen and the capture count stay. */
    void prepare (const SectionSetup& setup);

    /** The freeze as new: no loop, silent rings, and a grid that starts afresh (the next sample
        decides its sixteenth and its unit anew, and capture counts from zero). */
    void reset() noexcept;

    /** A loop repeats what was captured; it holds nothing back. */
    int latencySamples() const noexcept { return 0; }

    /** Block prologue. The grid follows the host while it plays. While it stands, most hosts
        report one position block after block, which would replay the same step over and over (a
        new automatic freeze at every return to idle, and AVFROST never reaching a boundary): the
        grid then runs on from where the host stopped, on its own heard-beat clock. */
    void configure (const Settings& newSettings) noexcept;

    /** One sample of capture, the AVFROST and ISBILDNING state machine and loop playback, in
        place on the pair. heardBeat is the position of the sample, which the grid follows while
        the host plays. */
    void process (double heardBeat, float& left, float& right) noexcept;

    glb::FreezeState getState() const noexcept { return state; }
    float getLevel() const noexcept { return level; }
    bool isAutomatic() const noexcept { return isAuto; }
    int getLoopLength() const noexcept { return loopSamples; }
    const DelayRing& getLeftRing() const noexcept { return ringLeft; }
    const DelayRing& getRightRing() const noexcept { return ringRight; }

private:
    /** Ends any loop at once, idle and silent, with the emptied rings counted as a gap in the
        capture: nothing of a loop may stay lit or skip the next fade-in. */
    void stop() noexcept;

    /** Starts a loop of `length` samples ending with the newest captured frame, for `duration`
        samples (-1: until released). */
    void start (int length, double duration) noexcept;

    /** Capture picks up again at the next frame after a gap. */
    void markJoin() noexcept;

    // The steps of one sample, in their order.
    /** Nothing plays from the rings, so they take the input. */
    bool isCapturing() const noexcept;
    void capture (float left, float right) noexcept;
    /** ISBILDNING: may start an automatic loop at a new sixteenth. */
    void decideIsbildning (double heardBeat) noexcept;
    /** AVFROST: arms, and starts a loop at the next unit boundary. */
    void followAvfrost (double heardBeat) noexcept;
    /** Begins the release of a loop whose time is up. */
    void decideRelease() noexcept;
    /** The loop's level (and, while releasing, its speed); false when no loop plays. */
    bool advanceLevel (float& speed) noexcept;
    /** Reads the loop and mixes it over the pair. */
    void play (float speed, float& left, float& right) noexcept;

    Settings settings;
    float sampleRate = 48000.0f;
    DelayRing ringLeft, ringRight;

    // The grid's position: the host's while it plays, its own while the host stands.
    HeardBeatClock clock;

    glb::FreezeState state = glb::FreezeState::idle;
    std::uint64_t captured = 0;         // frames written into the rings
    std::int64_t loopStart = 0;
    int loopSamples = 0;
    float phase = 0.0f;
    float level = 0.0f;
    int releaseLeft = 0;
    int releaseSamples = 0;
    int autoLeft = 0;
    bool isAuto = false;
    std::int64_t lastStep = glb::noStep;
    std::int64_t lastUnit = glb::noStep;

    // Where capture picked up again after a gap (a freeze, or a prepare that cleared the rings),
    // as `captured` counts; a loop that reaches back over one fades across it as at its ends.
    static constexpr int maxJoins = 8;
    std::uint64_t joins[maxJoins] {};
    int joinNext = 0;
    float loopJoins[maxJoins] {};       // the current loop's joins, in loop samples
    int loopJoinCount = 0;
};
