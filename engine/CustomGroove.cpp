#include "engine/EffectEngine.h"

// The groove templates: the built-in rows and the custom groove the audio thread reads.

//==============================================================================
GrooveTemplate EffectEngine::grooveTemplate (int dna) const noexcept
{
    if (dna == ::customGrooveIndex)
        return customGroove.read();

    return builtInGrooves[dna >= 0 && dna < ::customGrooveIndex ? dna : 0].groove;
}

void EffectEngine::publishCustomGroove (const GrooveTemplate& groove)
{
    customGroove.publish (groove);
}
