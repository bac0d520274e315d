/*
 * Follows the absolute peak of the louder channel with a one-pole smoother that rises with the
 * fast coefficient and falls with the slow one; `prepare` sets both from the rate and must run
 * before `process`.
 */
#include "engine/sections/InputMeter.h"
#include "engine/dsp/OnePole.h"
#include <algorithm>
#include <cmath>

namespace
{
constexpr float attackSeconds = 0.001f;
constexpr float releaseSeconds = 0.200f;
} // namespace

static_assert (glb::IsSection<InputMeter>::value);

void InputMeter::prepare (const SectionSetup& setup) noexcept
{
    const auto sampleRate = (float) setup.sampleRate;
    attack = timeConstantCoefficient (attackSeconds, sampleRate);
    release = timeConstantCoefficient (releaseSeconds, sampleRate);
    reset();
}

void InputMeter::reset() noexcept
{
    level = 0.0f;
}

void InputMeter::process (float left, float right) noexcept
{
    const auto peak = std::max (std::abs (left), std::abs (right));
    // Each sample the level closes a coefficient-sized fraction of its gap to the peak, using
    // attack when the peak is above it and release otherwise.
    level = level + (peak - level) * (peak > level ? attack : release);
}
