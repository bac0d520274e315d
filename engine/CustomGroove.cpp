#include "engine/EffectEngine.h"
#include <algorithm>
#include <cmath>
#include <thread>

// The groove templates: the built-in rows and the custom groove the audio thread reads.

//==============================================================================
GrooveTemplate EffectEngine::grooveTemplate (int dna) const noexcept
{
    if (dna == ::customGrooveIndex)
    {
        // The flag tells a publisher that this half is being copied; see publishCustomGroove.
        customGrooveCopying.store (true);
        const auto copy = customGrooves[customGrooveIndex.load() & 1];
        customGrooveCopying.store (false);
        return copy;
    }

    return builtInGrooves[dna >= 0 && dna < ::customGrooveIndex ? dna : 0].groove;
}

void EffectEngine::publishCustomGroove (const GrooveTemplate& groove)
{
    // Every publication goes through here: the lock keeps two publishers from filling the same
    // half. The audio thread may still be copying the spare half if it picked it up just before
    // the previous flip, so wait for that copy (a few hundred bytes) to end before overwriting it.
    const std::lock_guard<std::mutex> lock (customGroovePublishLock);
    const auto spare = 1 - (customGrooveIndex.load() & 1);

    while (customGrooveCopying.load())
        std::this_thread::yield();

    customGrooves[spare] = groove;
    customGrooveIndex.exchange (spare);
}
