#pragma once

#include "engine/BeatGrid.h"
#include "engine/dsp/DelayRing.h"
#include "engine/sections/SectionSetup.h"
#include <cstdint>

/** The groove applied to the high band: each analysed hit changes the reswing delay with an
    equal-power crossfade between the old and the new tap and shapes its level with a gain
    envelope.

    Threads: `prepare` (which allocates) and `reset` on the host thread while no block runs;
    everything else on the audio thread. Times are samples of the engine clock. */
class Reswing
{
public:
    /** A change of the delay, due at `time`. */
    struct RetimeEvent
    {
        std::int64_t time = 0;
        float shift = 0.0f;             // samples relative to the base delay
        float gain = 1.0f;
    };

    static constexpr int maxRetimeEvents = 32;

    /** Sizes the rings around the frame's base delay for the rate, then `reset`. */
    void prepare (const SectionSetup& setup);

    /** Empties the rings and the queue; the delay goes back to the base delay at unity gain. */
    void reset() noexcept;

    /** What an unmoved hit is held: the read follows the push, so a tap at the base delay returns
        the sample pushed one sample less ago. */
    int latencySamples() const noexcept { return baseDelay - 1; }

    /** Pushes this sample's high band; `read` follows the push. */
    void push (float left, float right) noexcept
    {
        ringLeft.push (left);
        ringRight.push (right);
    }

    /** Queues a change of the delay for the onset at onsetSample (shift in samples relative to
        the base delay) with the hit's gain. A hit close behind the previous one moves only as far
        from its shift as the crossfade between them leaves room for. Returns the shift the hit
        is scheduled with. */
    float scheduleRetime (std::int64_t onsetSample, float shiftSamples, float gain, std::int64_t now) noexcept;

    /** Applies the retime events that are due at `now`. */
    void applyDueRetimes (std::int64_t now) noexcept;

    /** Reads the rings with the crossfade between the previous and the current delay and the
        gain envelope. */
    void read (float& left, float& right) noexcept;

    float getDelay() const noexcept { return delay; }
    float getGainTarget() const noexcept { return gainTarget; }
    const DelayRing& getLeftRing() const noexcept { return ringLeft; }
    const DelayRing& getRightRing() const noexcept { return ringRight; }

private:
    float sampleRate = 48000.0f;
    int baseDelay = 1920;
    DelayRing ringLeft, ringRight;

    RetimeEvent queue[maxRetimeEvents] {};
    int queueCount = 0;

    float delay = 1920.0f;              // samples
    float previousDelay = 1920.0f;
    float crossfade = 1.0f;
    float gain = 1.0f;
    float gainTarget = 1.0f;
    float gainAttack = 0.01f;           // 4 ms once prepared
    float gainRelease = 0.001f;         // 40 ms once prepared
    int gainHold = 0;
    std::int64_t lastRetimedOnset = glb::noStep;     // onset sample of the hit retimed last
};
