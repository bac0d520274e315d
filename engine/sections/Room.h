#pragma once

#include "engine/dsp/BlockGlide.h"
#include "engine/dsp/DelayRing.h"
#include "engine/sections/SectionSetup.h"
#include <cstdint>

/** The room: five damped combs tuned to the notes of a chord ring first, and their mean feeds a
    four-line feedback network that spreads it into a stereo tail. Its mono input is sent from the
    wet pair and the throws' echoes. After six seconds of silence the room stops working until
    something comes in again.

    Threads: `prepare` (which allocates) and `reset` on the host thread while no block runs;
    `configure` and `process` on the audio thread. */
class Room
{
public:
    static constexpr int numCombs = 5;
    static constexpr int numLines = 4;

    /** What the room takes from a block. */
    struct Settings
    {
        int ackord = 0;                 // chord, 0..4
        int tonart = 0;                 // key, 0 = C .. 11 = B
        float storlek = 0.0f;           // size and feedback, 0..1
        float rummorker = 0.0f;         // damping, 0..1
        float send = 0.0f;              // of the wet pair (the macro's room curve times "rum")
        float echoSend = 0.0f;          // of the echoes (the macro's room curve)
        int numSamples = 0;             // the block's length, over which the sends glide
    };

    /** Sizes the combs and the network's lines for the rate, all silent, and clears the filter
        states. The silence count runs on. */
    void prepare (const SectionSetup& setup);

    /** Empties the rings and the filter states, restarts the silence count and lets the sends,
        the size and the darkness take the next block's values at once, as if the room had never
        sounded. */
    void reset() noexcept;

    /** The room adds a tail; it holds nothing back. */
    int latencySamples() const noexcept { return 0; }

    /** Block prologue: comb delays from chord and key; the sends, the size and the darkness head
        for the block's values. The network's delays, the feedbacks and the damping follow size
        and darkness sample by sample while they move: a jump of a line's read position would
        click. */
    void configure (const Settings& settings) noexcept;

    /** One sample of the wet pair and the echoes in, sent into the combs and the network; writes
        the stereo room output. */
    void process (float wetLeft, float wetRight, float echoLeft, float echoRight,
                  float& left, float& right) noexcept;

    const DelayRing& getComb (int i) const noexcept { return combs[i]; }
    const DelayRing& getLine (int j) const noexcept { return lines[j]; }
    float getCombState (int i) const noexcept { return combState[i]; }
    float getLineState (int j) const noexcept { return lineState[j]; }

private:
    /** One mono sample through the combs and the network. */
    void resonate (float input, float& left, float& right) noexcept;

    /** The sends, the size and the darkness forget their values: the next block's are taken at
        once. */
    void resetGlides() noexcept;

    /** Feedbacks and network delays for a size, damping for a darkness (both 0..1). */
    void shape (float storlek, float rummorker) noexcept;

    /** The combs forget their tuning: the next block's chord and key are taken at once. */
    void resetTuning() noexcept;

    /** One sample of the combs' glide to a new chord or key; kept out of the per-sample path,
        which it joins only for a moment after a change. */
    [[gnu::cold]] void retuneCombs() noexcept;

    float sampleRate = 48000.0f;
    BlockGlide sendGlide, echoSendGlide, sizeGlide, darknessGlide;

    DelayRing combs[numCombs];
    DelayRing lines[numLines];
    float combDelay[numCombs] {};
    BlockGlide combDelayGlide[numCombs];    // a new chord or key is glided to, never jumped to
    bool retuning = false;
    float combState[numCombs] {};
    float combFeedback = 0.0f;
    float lineDelay[numLines] {};
    float lineState[numLines] {};
    float lineFeedback = 0.0f;
    float damping = 0.0f;
    std::int64_t silentSamples = 0;
};
