#include "engine/EffectEngine.h"

// Stand-in until the breathing filter is built: the pair passes unchanged.

void EffectEngine::processBreath (const EngineSettings&, const BlockValues&, double, float&, float&) noexcept {}
