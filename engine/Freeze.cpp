#include "engine/EffectEngine.h"

// Stand-in until the freeze is built: it stays idle and the pair passes unchanged.

void EffectEngine::processFreeze (const EngineSettings&, float, double, double, float&, float&) noexcept {}

void EffectEngine::startFreeze (int, double) noexcept {}
