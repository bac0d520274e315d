#pragma once

#include "engine/dsp/BlockGlide.h"
#include "engine/dsp/DelayRing.h"
#include "engine/dsp/NoiseSource.h"
#include "engine/dsp/Svf.h"
#include "engine/dsp/ThrowTone.h"
#include "engine/sections/SectionSetup.h"
#include <cstdint>
#include <vector>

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

    /** What the throws need of the block. */
    struct Settings
    {
        int kasttid = 0;                // echo time, a row of the echo table
        float aterkoppling = 0.0f;      // feedback gain
        float kastmorker = 0.0f;        // darkness of the repeats, 0..1
        double bpm = 124.0;
        int numSamples = 0;             // the block's length, over which feedback and darkness glide
    };

    /** Sizes the echo lines for the rate, then `reset`. */
    void prepare (const SectionSetup& setup);

    /** Empties the lines, filters and tone stages, drops every window, shuts the send and
        restarts the wobble. */
    void reset() noexcept;

    /** The echoes add to the signal; they do not hold it back. */
    int latencySamples() const noexcept { return 0; }

    /** Block prologue: feedback gain and darkness head for the block's values, gliding over the
        block; a new echo time (a new choice or tempo) is faded in from the old one. The first
        values after `reset` are taken at once. */
    void configure (const Settings& settings) noexcept;

    /** Adds a window (engine samples); a window beyond the 32 that may wait is dropped. */
    void addWindow (std::int64_t start, std::int64_t end) noexcept
    {
        if (windowCount < maxWindows)
            windows[windowCount++] = { start, end };
    }

    /** Adds a window decided after it began: `now` is the sample about to be processed. What the
        send would have written into the echo lines since `start` is written there after all, at
        the places it would have had, a few past samples with every sample processed, so the
        echo comes back on time and whole. Of the part whose echo is already due nothing is
        written (it fades in over the first samples still ahead). Returns false when none of
        the window's echo can be heard any more; the window is then dropped. */
    bool addLateWindow (std::int64_t start, std::int64_t end, std::int64_t now) noexcept;

    /** Sample `now` of the engine clock: opens the send while a window runs, reads the echo lines
        and writes them with the send and the filtered, saturated, cross-fed feedback. */
    void process (std::int64_t now, float left, float right, float& echoLeft, float& echoRight) noexcept;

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
    /** What went into the send at one sample: the pair, the send envelope, and whether a window
        held the send open (1) or not (0). */
    struct SendFrame
    {
        float left = 0.0f;
        float right = 0.0f;
        float send = 0.0f;
        float target = 0.0f;
    };

    bool statesAreInaudible() const noexcept;

    /** Drops the windows that have ended; returns whether one that has begun holds the send
        open at `now`. */
    bool dropEndedWindowsAndCheckOpen (std::int64_t now) noexcept;

    /** An idle sample: the lines are moved on with silence and the wobble drawn, exactly as
        processing silence would. */
    void passIdleSample (std::int64_t now, float left, float right, float& echoLeft, float& echoRight) noexcept;

    /** Reads both echo lines at the echo times plus this sample's wobble; while the echo time
        changes, a crossfade from the old read positions to the new ones. */
    void readEchoes (float& echoLeft, float& echoRight) noexcept;

    /** Mixes this sample's echoes with those at the old echo times, as far as the fade has come.
        Kept out of the per-sample path, which it joins only for a moment after a change. */
    [[gnu::cold]] void fadeFromOldEchoes (float wobbleSamples, float& echoLeft, float& echoRight) noexcept;

    /** One sample of the feedback gain and darkness on their way to the block's values; kept out
        of the per-sample path as well. */
    [[gnu::cold]] void glideControls() noexcept;

    /** The feedback low-pass for a darkness, 0..1. */
    void setDarkness (float kastmorker) noexcept;

    /** Starts fading to the newest echo times when they differ from those read now. */
    void startEchoTimeFade() noexcept;

    /** A fade under way ends at once: the lines hold nothing to hear. */
    void finishEchoTimeFade() noexcept;

    /** The feedback of both sides through the filters, the gain and the tone stages, crossed
        over and added to the send: what goes into the lines this sample. */
    void feedBack (float sendLeft, float sendRight, float echoLeft, float echoRight,
                   float& intoLeft, float& intoRight) noexcept;

    /** Counts the samples that sent nothing audible and goes idle after a whole quiet line. */
    void goIdleWhenQuiet (bool open, float intoLeft, float intoRight) noexcept;

    /** Rewrites a bounded stretch of the past for the late windows, up to the sample before
        `now`; once there, the send goes on from where the rewritten past left it. */
    void catchUp (std::int64_t now) noexcept;

    /** Adds a correction of the send at past sample `at` to one echo line, unless that place has
        already been read at the line's delay (samples); returns whether it was added. */
    bool correctLine (DelayRing& line, float delay, std::int64_t at, std::int64_t now, float value) noexcept;

    SendFrame& frameAt (std::int64_t sample) noexcept { return sendHistory[(size_t) (sample & sendHistoryMask)]; }

    float sampleRate = 48000.0f;
    DelayRing lineLeft, lineRight;
    Svf lowpass[2];                     // left, right
    Svf highpass[2];
    ThrowTone tone[2];
    NoiseSource wobble;
    float send = 0.0f;
    bool idle = false;
    int quietSamples = 0;               // consecutive samples that sent nothing audible
    float delayLeft = 0.0f;             // the echo times read now (samples), faded to while fading
    float delayRight = 0.0f;
    float feedbackGain = 0.0f;          // this sample's, at most 0.9

    // Feedback gain and darkness glide from block to block; the low-pass follows the darkness
    // every few samples.
    BlockGlide feedbackGlide, darknessGlide;
    bool controlsGliding = false;
    int darknessCountdown = 0;

    // A change of echo time crossfades from the old read positions to the new ones; a newer one
    // waits for the fade under way to end.
    float fadeFromLeft = 0.0f;          // the echo times faded from (samples)
    float fadeFromRight = 0.0f;
    float nextDelayLeft = 0.0f;         // the newest block's echo times
    float nextDelayRight = 0.0f;
    int fadeLength = 1;
    int fadeRemaining = 0;
    bool echoTimesSet = false;

    Window windows[maxWindows] {};
    int windowCount = 0;

    // The recent past of the send, by engine sample, and the rewriting of it for windows decided
    // late: the windows, the next sample to rewrite and the send envelope as rewritten up to it.
    std::vector<SendFrame> sendHistory;
    std::int64_t sendHistoryMask = 0;
    Window lateWindows[maxWindows] {};
    int lateWindowCount = 0;
    std::int64_t catchUpPosition = 0;
    float catchUpSend = 0.0f;
    float lastWobble = 1.0f;            // the wobble (samples) of the latest sample processed
};
