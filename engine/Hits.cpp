#include "engine/EffectEngine.h"

// Stand-in until the hit analysis is built: no onset is registered, so nothing is analysed,
// retimed, thrown or logged.

void EffectEngine::detectOnset (float, double) noexcept {}

void EffectEngine::processPendingOnsets (const EngineSettings&, const BlockValues&) noexcept {}

void EffectEngine::onHit (const EngineSettings&, Onset&, const GrooveTemplate&, double, float, float, float,
                          bool) noexcept
{
}

void EffectEngine::captureGrain (const Onset&) noexcept {}

EffectEngine::HitFeatures EffectEngine::analyseHit (const float*, int, float) noexcept
{
    return {};
}

void EffectEngine::detectPitch (const float*, int, float, float, float, float& frequency,
                                float& confidence) noexcept
{
    frequency = 0.0f;
    confidence = 0.0f;
}
