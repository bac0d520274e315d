#pragma once

#include "engine/BlockEpoch.h"
#include "engine/Loop.h"
#include "engine/dsp/BlockGlide.h"
#include "engine/dsp/Crossover4.h"
#include <atomic>
#include <cstdint>
#include <limits>

/** The feed's settings for one block, built by the processor from "matning", "byte",
    "overgang" and "variation". */
struct FeedParams
{
    /** Feed amount 0..1 ("matning"). */
    float mix = 0.0f;
    /** Bars between automatic changes: 16, 32 or 64; 0 when automatic changes are off. */
    int changeBars = 32;
    /** Bars a change takes: 4, 8 or 16, at most changeBars / 2 while changes are automatic. */
    int transitionBars = 8;
    /** 0..1: how much chance outweighs similarity when the next loop is chosen. */
    float variation = 0.35f;
};

/** Plays the current loop set in time with the host and blends it into the input, changing
    from loop to loop like a DJ: at bar starts, on request or every changeBars bars, the highs
    of the two loops (above 140 Hz) cross-fade at equal power over transitionBars bars while
    the lows switch to the new loop half-way.

    The player owns no loops: it plays through a plain pointer to a set that the loop library
    keeps alive, and each block tells `blocks` when it starts and stops reading it, so the
    library frees a set only once no block can hold it. `process` and `chooseNextLoop` run on
    the audio thread and never allocate, lock or wait. The message thread hands over sets with
    `handOver`, writes `nextRequested`, and reads the four shown values. */
class FeedPlayer
{
public:
    FeedPlayer() = default;

    /** Host thread, audio stopped: the sample rate in Hz, the crossovers at 140 Hz with cleared
        states, and no loop playing. The bar clock, history and random state are kept. */
    void prepare (double sampleRate) noexcept;

    /** Audio thread, once per block before the effect engine: blends the current loop into the
        two channels in place. tempo in BPM, blockBeat the beat (quarter note) of the first
        sample. A mono bus passes its channel as both left and right (or right as null). */
    void process (const FeedParams& params, double tempo, double blockBeat, bool playing,
                  float* left, float* right, int numSamples) noexcept;

    /** Audio thread: the index of the loop to change to after `current`, -1 for an empty set.
        Similar loops score better, loops played lately worse, and a random term weighted by the
        variation. Advances the random state. */
    int chooseNextLoop (const glb::LoopSet& loopSet, int currentIndex, const FeedParams& params) noexcept;

    /** Message thread: hands the player a new set (null for none). The player forgets its
        current and next loop at the start of the first block that plays the new set and starts
        it from a random loop; a block never plays a new set at the old set's indices. */
    void handOver (glb::LoopSet* newSet) noexcept;

    /** Message thread: asks the player to start the set now in `set` afresh at its next block,
        as a hand-over of that set does. */
    void requestReset() noexcept;

    /** The loop set to play, null for none. Message thread writes, audio thread reads it once
        per block. */
    std::atomic<glb::LoopSet*> set { nullptr };
    /** Counts the blocks that read `set` (audio thread); the message thread asks it when a set
        taken out of `set` can no longer be in use. */
    BlockEpoch blocks;
    /** Change to another loop at the next bar start (NÄSTA); taken back by the audio thread. */
    std::atomic<bool> nextRequested { false };
    /** Index of the loop playing, -1 while idle. */
    std::atomic<int> shownCurrent { -1 };
    /** Index of the loop coming in during a transition, else -1. */
    std::atomic<int> shownNext { -1 };
    /** Progress of the running transition 0..1, 0 outside one. */
    std::atomic<float> shownProgress { 0.0f };
    /** Bars until the next automatic change; -1 when automatic changes are off. */
    std::atomic<float> shownBarsToChange { 0.0f };

    // Audio-thread state (prepare writes it with audio stopped).
    float sampleRate = 48000.0f;
    /** Current loop left, current loop right, next loop left, next loop right. */
    Crossover4 crossovers[4];
    int current = -1;
    int next = -1;
    bool inTransition = false;
    std::int64_t transitionStartBar = 0;
    std::int64_t lastBar = std::numeric_limits<std::int64_t>::min();
    /** The last four loops that became current through a transition, -1 for an empty slot. */
    int history[4] = { -1, -1, -1, -1 };
    int historyIndex = 0;
    std::uint32_t randomState = 30625;
    /** The feed amount the samples are blended at: glides from block to block. */
    BlockGlide mixGlide;

    static constexpr float crossoverFrequency = 140.0f;
    static constexpr float idleMix = 0.0001f;
    static constexpr int maxScoredLoops = 128;

private:
    std::uint32_t nextRandom() noexcept;
    float randomFraction() noexcept;
    int randomIndex (int count) noexcept;
    void beginBar (std::int64_t bar, const glb::LoopSet& loopSet, const FeedParams& params) noexcept;
    void publish (const FeedParams& params, double blockBeat) noexcept;

    /** Audio thread, start of a block: carries out a reset the message thread asked for, once
        the set it was asked for is the one this block plays. */
    void takeResetRequest (const glb::LoopSet* loopSet) noexcept;

    /** Hand-overs asked for by the message thread, and those already carried out here. The
        message thread writes the target, then the count, then `set`, so a block that sees a new
        set sees its request too. */
    std::atomic<std::uint32_t> resetRequests { 0 };
    std::atomic<glb::LoopSet*> resetTarget { nullptr };
    std::uint32_t resetsDone = 0;
    /** Audio thread: the set of the previous block. */
    const glb::LoopSet* lastPlayedSet = nullptr;
};
