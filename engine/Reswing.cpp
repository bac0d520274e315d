#include "engine/EffectEngine.h"

// Stand-in until reswing and ghost notes are built: the wet high band is read at the base delay
// without crossfade or gain, no retime is queued and no ghost note is made.

GrooveTemplate EffectEngine::grooveTemplate (int dna) const noexcept
{
    if (dna == customGrooveIndex)
        return customGrooves[customGrooveIndex.load() & 1];

    return builtInGrooves[dna >= 0 && dna < customGrooveIndex ? dna : 0].groove;
}

void EffectEngine::publishCustomGroove (const GrooveTemplate& groove)
{
    const std::lock_guard<std::mutex> lock (customGroovePublishLock);
    const auto spare = 1 - (customGrooveIndex.load() & 1);
    customGrooves[spare] = groove;
    customGrooveIndex.exchange (spare);
}

void EffectEngine::scheduleRetime (const Onset&, float, float) noexcept {}

void EffectEngine::triggerGhostNotes (const EngineSettings&, const BlockValues&, double) noexcept {}

void EffectEngine::applyDueRetimes() noexcept {}

void EffectEngine::readReswing (float& left, float& right) noexcept
{
    left = reswingLeft.fractionalTap (reswingDelay);
    right = reswingRight.fractionalTap (reswingDelay);
}

void EffectEngine::addGhostVoices (float&, float&) noexcept {}
