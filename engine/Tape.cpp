#include "engine/EffectEngine.h"

// Stand-in until the tape is built: a plain delay of tapeDelay without modulation.

void EffectEngine::processTape (const EngineSettings&, const BlockValues&, double, float& left,
                                float& right) noexcept
{
    tapeLeft.push (left);
    tapeRight.push (right);
    left = tapeLeft.fractionalTap ((float) tapeDelay);
    right = tapeRight.fractionalTap ((float) tapeDelay);
}
