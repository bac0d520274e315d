#include "engine/EffectEngine.h"
#include <cmath>

void EffectEngine::prepare (double fs, int)
{
    sampleRate = (float) fs;
    baseDelay = (int) std::lroundf (sampleRate * 40.0f * 0.001f);
    tapeDelay = (int) std::lroundf (sampleRate * 10.0f * 0.001f);
    const auto latency = (size_t) (baseDelay + tapeDelay + 64);
    delayLeft.assign (latency, 0.0f);
    delayRight.assign (latency, 0.0f);
    writeIndex = 0;
}

void EffectEngine::process (const EngineSettings&, double, double, bool,
                            float* left, float* right, int numSamples) noexcept
{
    const auto size = (int) delayLeft.size();
    if (size == 0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = left[i], r = right[i];
        left[i] = delayLeft[(size_t) writeIndex];
        right[i] = delayRight[(size_t) writeIndex];
        delayLeft[(size_t) writeIndex] = l;
        delayRight[(size_t) writeIndex] = r;
        writeIndex = (writeIndex + 1) % size;
    }
}

void EffectEngine::publishCustomGroove (const GrooveTemplate& groove) noexcept
{
    customGroove = groove;
}
