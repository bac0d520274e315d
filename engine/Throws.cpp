#include "engine/EffectEngine.h"

// Stand-in until the throws are built: no echoes, and nothing is ducked.

void EffectEngine::configureThrows (const EngineSettings&, const BlockValues&) noexcept {}

void EffectEngine::processThrows (const EngineSettings&, const BlockValues&, float, float, float& echoLeft,
                                  float& echoRight) noexcept
{
    echoLeft = 0.0f;
    echoRight = 0.0f;
}

float EffectEngine::duckFactor (float) noexcept
{
    return 1.0f;
}
