/*
 * Builds the full signal from the wet band, the delayed low band and the ducked echoes and room,
 * then crossfades from dry to it each sample. prepare sets rate-derived coefficients, configure
 * sets each block's mix target, and the duck envelope carries across blocks.
 */
#include "engine/sections/DryWetMix.h"
#include "engine/dsp/OnePole.h"
#include <algorithm>
#include <cmath>

namespace
{
constexpr float duckAttackSeconds = 0.0005f;
constexpr float duckReleaseSeconds = 0.140f;
constexpr float duckDepth = 0.65f;
constexpr float duckSensitivity = 3.0f;        // full ducking from an envelope of 1/3 on

/** A change of the mix takes at least this long, so a small block cannot make it a click. */
constexpr float shortestGlideSeconds = 0.003f;
} // namespace

static_assert (glb::IsSection<DryWetMix>::value);

void DryWetMix::prepare (const SectionSetup& setup) noexcept
{
    const auto sampleRate = (float) setup.sampleRate;
    duckAttack = timeConstantCoefficient (duckAttackSeconds, sampleRate);
    duckRelease = timeConstantCoefficient (duckReleaseSeconds, sampleRate);
    shortestGlide = (int) std::lround (shortestGlideSeconds * sampleRate);
    // reset runs last so the glide restarts with the shortest length just computed for this rate.
    reset();
}

void DryWetMix::reset() noexcept
{
    duckEnvelope = 0.0f;
    mixGlide.reset (shortestGlide);
}

void DryWetMix::configure (const Settings& settings, int numSamples) noexcept
{
    mixGlide.setTarget (settings.mix, numSamples);
}

void DryWetMix::process (const Paths& in, float& outLeft, float& outRight) noexcept
{
    const auto duck = duckFactor (in.lowDelayed);
    // Only the echoes and room are scaled by the duck; the low band itself passes unducked.
    const auto fullL = in.wetLeft + in.lowDelayed + duck * (0.8f * in.echoLeft + 0.7f * in.roomLeft);
    const auto fullR = in.wetRight + in.lowDelayed + duck * (0.8f * in.echoRight + 0.7f * in.roomRight);
    const auto mix = mixGlide.next();
    outLeft = in.dryLeft + (fullL - in.dryLeft) * mix;
    outRight = in.dryRight + (fullR - in.dryRight) * mix;
}

float DryWetMix::duckFactor (float lowDelayed) noexcept
{
    const auto level = std::abs (lowDelayed);
    // The attack coefficient applies while the level rises above the envelope, the release
    // otherwise.
    duckEnvelope += (level - duckEnvelope) * (level > duckEnvelope ? duckAttack : duckRelease);
    // An envelope of 0.1 gives 1 - 0.65 * 0.3 = 0.805; from 1/3 on the clamp holds it at 0.35.
    return 1.0f - duckDepth * std::clamp (duckSensitivity * duckEnvelope, 0.0f, 1.0f);
}
