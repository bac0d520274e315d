#include "engine/EffectEngine.h"
#include "engine/dsp/OnePole.h"
#include <algorithm>
#include <cmath>

namespace
{
constexpr float limiterReleaseSeconds = 0.25f;
constexpr float limiterAttackSeconds = 0.0004f;
constexpr float heldPeakDecaySeconds = 0.004f;
}

void EffectEngine::prepareOutputStage() noexcept
{
    auto& l = limiter;
    std::fill (std::begin (l.lookaheadLeft), std::end (l.lookaheadLeft), 0.0f);
    std::fill (std::begin (l.lookaheadRight), std::end (l.lookaheadRight), 0.0f);
    l.position = 0;
    l.hold = 0;
    l.gain = 1.0f;
    l.release = timeConstantCoefficient (limiterReleaseSeconds, sampleRate);
    l.attack = timeConstantCoefficient (limiterAttackSeconds, sampleRate);
    l.ceiling = std::pow (10.0f, -0.015f);   // -0.3 dBFS
    l.heldPeak = 0.0f;
    l.decay = std::exp (-1.0f / (heldPeakDecaySeconds * sampleRate));
}

void EffectEngine::processOutputStage (float outLeft, float outRight, float outGain,
                                       float& yLeft, float& yRight) noexcept
{
    // Everything below the split leaves the engine mono, whatever the sections made of it.
    float lowL, highL, lowR, highR;
    outputSplit[0].process (outLeft, lowL, highL);
    outputSplit[1].process (outRight, lowR, highR);

    const auto mono = 0.5f * (lowL + lowR);
    const auto l = (highL + mono) * outGain;
    const auto r = (highR + mono) * outGain;

    // The gain follows the undelayed peak and is applied 64 samples later; the hold keeps the
    // reduction for as long as the peak travels through the line.
    auto& lim = limiter;
    const auto p = std::max (std::abs (l), std::abs (r));

    if (p >= lim.heldPeak)
    {
        lim.heldPeak = p;
        lim.hold = Limiter::lookahead;
    }
    else if (--lim.hold <= 0)
    {
        lim.heldPeak *= lim.decay;
    }

    const auto target = lim.heldPeak > lim.ceiling ? lim.ceiling / lim.heldPeak : 1.0f;
    lim.gain += (target - lim.gain) * (lim.gain > target ? lim.attack : lim.release);

    const auto dL = lim.lookaheadLeft[lim.position];
    const auto dR = lim.lookaheadRight[lim.position];
    lim.lookaheadLeft[lim.position] = l;
    lim.lookaheadRight[lim.position] = r;
    lim.position = (lim.position + 1) % Limiter::lookahead;

    // The clamp holds the ceiling whatever the gain has reached (fmax/fmin also never let a NaN
    // through to the host).
    yLeft = std::fmin (std::fmax (dL * lim.gain, -lim.ceiling), lim.ceiling);
    yRight = std::fmin (std::fmax (dR * lim.gain, -lim.ceiling), lim.ceiling);

    const auto q = std::max (std::abs (yLeft), std::abs (yRight));
    outputMeter += (q - outputMeter) * (q > outputMeter ? outputMeterAttack : outputMeterRelease);
    outputLevel = outputMeter;
}
