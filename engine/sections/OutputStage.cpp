#include "engine/sections/OutputStage.h"
#include "engine/dsp/OnePole.h"
#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr float splitHz = 120.0f;
constexpr float limiterReleaseSeconds = 0.25f;
constexpr float limiterAttackSeconds = 0.0004f;
constexpr float heldPeakDecaySeconds = 0.004f;
constexpr float meterAttackSeconds = 0.001f;
constexpr float meterReleaseSeconds = 0.200f;
} // namespace

static_assert (glb::IsSection<OutputStage>::value);

void OutputStage::prepare (const SectionSetup& setup) noexcept
{
    const auto sampleRate = (float) setup.sampleRate;

    for (auto& s : split)
        s.setCutoff (splitHz, sampleRate);

    release = timeConstantCoefficient (limiterReleaseSeconds, sampleRate);
    attack = timeConstantCoefficient (limiterAttackSeconds, sampleRate);
    ceiling = std::pow (10.0f, -0.015f);   // -0.3 dBFS
    decay = std::exp (-1.0f / (heldPeakDecaySeconds * sampleRate));
    meterAttack = timeConstantCoefficient (meterAttackSeconds, sampleRate);
    meterRelease = timeConstantCoefficient (meterReleaseSeconds, sampleRate);

    reset();
}

void OutputStage::reset() noexcept
{
    for (auto& s : split)
        s.reset();

    std::fill (std::begin (lookaheadLeft), std::end (lookaheadLeft), 0.0f);
    std::fill (std::begin (lookaheadRight), std::end (lookaheadRight), 0.0f);
    position = 0;
    hold = 0;
    gain = 1.0f;
    heldPeak = 0.0f;
    outputMeter = 0.0f;
}

void OutputStage::process (float inLeft, float inRight, float outGain, float& yLeft, float& yRight) noexcept
{
    // Everything below the split leaves the engine mono, whatever the sections made of it.
    float lowL, highL, lowR, highR;
    split[0].process (inLeft, lowL, highL);
    split[1].process (inRight, lowR, highR);

    const auto mono = 0.5f * (lowL + lowR);
    const auto l = (highL + mono) * outGain;
    const auto r = (highR + mono) * outGain;

    // The gain follows the undelayed peak and is applied 64 samples later; the hold keeps the
    // reduction for as long as the peak travels through the line.
    const auto p = std::max (std::abs (l), std::abs (r));

    if (p >= heldPeak)
    {
        heldPeak = p;
        hold = lookahead;
    }
    else if (--hold <= 0)
    {
        heldPeak *= decay;
    }

    const auto target = heldPeak > ceiling ? ceiling / heldPeak : 1.0f;
    gain += (target - gain) * (gain > target ? attack : release);

    const auto dL = lookaheadLeft[position];
    const auto dR = lookaheadRight[position];
    lookaheadLeft[position] = l;
    lookaheadRight[position] = r;
    position = (position + 1) % lookahead;

    // The clamp holds the ceiling whatever the gain has reached and never lets a NaN through to
    // the host.
    yLeft = holdWithin (dL * gain, ceiling);
    yRight = holdWithin (dR * gain, ceiling);

    const auto q = std::max (std::abs (yLeft), std::abs (yRight));
    outputMeter += (q - outputMeter) * (q > outputMeter ? meterAttack : meterRelease);
}
