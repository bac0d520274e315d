#pragma once

#include "engine/EngineSettings.h"
#include "engine/dsp/DelayRing.h"
#include "engine/dsp/NoiseSource.h"
#include "engine/dsp/Svf.h"
#include "engine/dsp/ThrowTone.h"
#include <cstdint>

/** The dub throws: while a throw window runs, the wet pair is sent into two tempo-synced echo
    lines. Each repeat after the first passes a band-pass, the feedback gain, a tone stage with a
    soft clip, and 35 % of it crosses to the other side.

    Threads: `prepare` (which allocates) and `reset` on the host thread while no block runs;
    everything else on the audio thread. */
class Throws
{
public:
    /** An interval [start, end) of engine samples during which the send is open. */
    struct Window
    {
        std::int64_t start = 0;
        std::int64_t end = 0;
    };

    static constexpr int maxWindows = 32;

    /** Sizes the echo lines for the rate (Hz), then `reset`. */
    void prepare (float sampleRate);

    /** Empties the lines, filters and tone stages, drops every window, shuts the send and
        restarts the wobble. */
    void reset() noexcept;

    /** Block prologue: feedback filter coefficients and the block's echo times at the tempo. */
    void configure (const EngineSettings& settings, double bpm) noexcept;

    /** Adds a window (engine samples); a window beyond the 32 that may wait is dropped. */
    void addWindow (std::int64_t start, std::int64_t end) noexcept;

    /** Sample `now` of the engine clock: opens the send while a window runs, reads the echo lines
        and writes them with the send and the filtered, saturated, cross-fed feedback. */
    void process (const EngineSettings& settings, std::int64_t now, float left, float right,
                  float& echoLeft, float& echoRight) noexcept;

    /** Leaves idle and restarts the count of quiet samples, as something audible going in does. */
    void wake() noexcept;

    /** Nothing is sent and the echo lines, filters and tone stages hold nothing audible: the
        throws then only move their lines on and draw the wobble. */
    bool isIdle() const noexcept { return idle; }
    float getSend() const noexcept { return send; }
    int getWindowCount() const noexcept { return windowCount; }
    const Window& getWindow (int w) const noexcept { return windows[w]; }
    const NoiseSource& getWobble() const noexcept { return wobble; }
    const DelayRing& getLeftLine() const noexcept { return lineLeft; }
    const DelayRing& getRightLine() const noexcept { return lineRight; }

private:
    bool statesAreInaudible() const noexcept;

    float sampleRate = 48000.0f;
    DelayRing lineLeft, lineRight;
    Svf lowpass[2];                     // left, right
    Svf highpass[2];
    ThrowTone tone[2];
    NoiseSource wobble;
    float send = 0.0f;
    bool idle = false;
    int quietSamples = 0;               // consecutive samples that sent nothing audible
    float delayLeft = 0.0f;             // the block's echo times in samples
    float delayRight = 0.0f;

    Window windows[maxWindows] {};
    int windowCount = 0;
};
