#pragma once

#include "engine/EngineSettings.h"
#include "engine/dsp/DelayRing.h"
#include "engine/sections/SectionSpec.h"
#include <cstdint>

/** The room: five damped combs tuned to the notes of a chord ring first, and their mean feeds a
    four-line feedback network that spreads it into a stereo tail. After six seconds of silence
    the room stops working until something comes in again.

    Threads: `prepare` (which allocates) and `reset` on the host thread while no block runs;
    `configure` and `process` on the audio thread. */
class Room
{
public:
    static constexpr int numCombs = 5;
    static constexpr int numLines = 4;

    /** Sizes the combs and the network's lines for the rate, all silent, and clears the filter
        states. The silence count runs on. */
    void prepare (const SectionSpec& spec);

    /** Empties the rings and the filter states and restarts the silence count, as if the room had
        never sounded. */
    void reset() noexcept;

    /** The room adds a tail; it holds nothing back. */
    int latencySamples() const noexcept { return 0; }

    /** Block prologue: comb delays from chord and key, feedbacks and damping from size and
        darkness. */
    void configure (const EngineSettings& settings) noexcept;

    /** One mono input sample into the combs and the network; writes the stereo room output. */
    void process (float input, float& left, float& right) noexcept;

    const DelayRing& getComb (int i) const noexcept { return combs[i]; }
    const DelayRing& getLine (int j) const noexcept { return lines[j]; }
    float getCombState (int i) const noexcept { return combState[i]; }
    float getLineState (int j) const noexcept { return lineState[j]; }

private:
    float sampleRate = 48000.0f;

    DelayRing combs[numCombs];
    DelayRing lines[numLines];
    float combDelay[numCombs] {};
    float combState[numCombs] {};
    float combFeedback = 0.0f;
    float lineDelay[numLines] {};
    float lineState[numLines] {};
    float lineFeedback = 0.0f;
    float damping = 0.0f;
    std::int64_t silentSamples = 0;
};
