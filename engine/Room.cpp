#include "engine/EffectEngine.h"

// Stand-in until the room is built: it stays silent.

void EffectEngine::configureRoom (const EngineSettings&) noexcept {}

void EffectEngine::processRoom (float, float& left, float& right) noexcept
{
    left = 0.0f;
    right = 0.0f;
}
