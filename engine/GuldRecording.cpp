#include "engine/EffectEngine.h"

// Stand-in until the history and the ring file are built: nothing is recorded.

void EffectEngine::prepareRecorders (double, int) {}

void EffectEngine::beginRecordingBlock (double, const EngineSettings&, float) noexcept {}

void EffectEngine::recordSample (float, float, bool) noexcept {}

void EffectEngine::finishRecordingBlock() noexcept {}

bool EffectEngine::ringSendActive() const noexcept
{
    return false;
}

void EffectEngine::releaseRecorders() noexcept {}
