#pragma once

#include "engine/EngineSettings.h"
#include "engine/GrooveTemplates.h"
#include <atomic>
#include <vector>

/** Stand-in engine: delays both channels by the latency the processor reports, so the
    processor, the host and the tests can run before the real signal chain exists. */
class EffectEngine
{
public:
    EffectEngine() = default;

    /** Host thread, audio stopped. */
    void prepare (double sampleRate, int guldMinutes);

    /** Audio thread: processes the two channels in place. */
    void process (const EngineSettings& settings, double bpm, double beatPosition, bool playing,
                  float* left, float* right, int numSamples) noexcept;

    /** Host thread (prepare): hands a custom groove to the engine. */
    void publishCustomGroove (const GrooveTemplate& groove) noexcept;

    std::atomic<bool> throwRequest { false };

    float sampleRate = 48000.0f;
    int baseDelay = 1920;
    int tapeDelay = 480;

private:
    std::vector<float> delayLeft, delayRight;
    int writeIndex = 0;
    GrooveTemplate customGroove {};
};
