#include "engine/sections/Reswing.h"
#include "engine/dsp/OnePole.h"
#include <algorithm>
#include <cmath>

namespace
{
constexpr float crossfadeLeadSeconds = 0.016f;     // a retime falls due this long before the hit
constexpr float crossfadeSeconds = 0.014f;
constexpr float hitHeadSeconds = 0.010f;           // the start of a hit that no crossfade may touch
constexpr float gainHoldSeconds = 0.075f;
constexpr float lowestHitGain = 0.2f;              // -14 dB: a thinned hit is turned down, not out
constexpr float attackSeconds = 0.004f;
constexpr float releaseSeconds = 0.040f;

constexpr float halfPi = 1.5707963f;
} // namespace

static_assert (glb::IsSection<Reswing>::value);

void Reswing::prepare (const SectionSetup& setup)
{
    sampleRate = (float) setup.sampleRate;
    baseDelay = setup.baseDelay;
    ringLeft.allocate (2 * baseDelay + 64);
    ringRight.allocate (2 * baseDelay + 64);
    gainAttack = timeConstantCoefficient (attackSeconds, sampleRate);
    gainRelease = timeConstantCoefficient (releaseSeconds, sampleRate);
    reset();
}

void Reswing::reset() noexcept
{
    ringLeft.clear();
    ringRight.clear();
    queueCount = 0;
    delay = previousDelay = (float) baseDelay;
    crossfade = 1.0f;
    gain = gainTarget = 1.0f;
    gainHold = 0;
    lastRetimedOnset = glb::noStep;
}

float Reswing::scheduleRetime (std::int64_t onsetSample, float shiftSamples, float hitGain, std::int64_t now) noexcept
{
    if (queueCount >= maxRetimeEvents)
        return shiftSamples;

    const auto previous = queueCount > 0 ? queue[queueCount - 1].shift : delay - (float) baseDelay;
    const auto lead = (std::int64_t) (sampleRate * crossfadeLeadSeconds);

    // The crossfade from the previous hit's delay to this one's must fall between the two hits:
    // after the head of the previous hit has gone out through the old delay (or the new tap
    // would play it again, or the old one cut it), and before this hit comes through either.
    // Due 16 ms before the earlier tap delivers this hit, it leaves the two delays at most the
    // spacing less those 16 ms and the head apart; a hit close behind another that the groove
    // pulls the other way moves only that far.
    if (lastRetimedOnset != glb::noStep)
    {
        const auto spacing = onsetSample - lastRetimedOnset;
        const auto head = (std::int64_t) (sampleRate * hitHeadSeconds);
        const auto room = (float) std::max<std::int64_t> (0, spacing - lead - head);
        shiftSamples = std::clamp (shiftSamples, previous - room, previous + room);
    }

    lastRetimedOnset = onsetSample;

    // Due 16 ms before the earlier of the old and the new tap would deliver the hit, which leaves
    // the crossfade its 14 ms.
    const auto due = onsetSample + baseDelay + (std::int64_t) std::min (shiftSamples, previous) - lead;

    auto& event = queue[queueCount++];
    event.time = std::max (now, due);
    event.shift = shiftSamples;
    event.gain = hitGain;
    return shiftSamples;
}

void Reswing::applyDueRetimes (std::int64_t now) noexcept
{
    while (queueCount > 0 && queue[0].time <= now)
    {
        const auto event = queue[0];

        // The new crossfade starts from the delay heard at this moment.
        previousDelay += (delay - previousDelay) * crossfade;
        delay = (float) baseDelay + event.shift;
        crossfade = 0.0f;

        gainTarget = std::max (event.gain, lowestHitGain);
        gainHold = (int) (sampleRate * gainHoldSeconds);

        std::copy (queue + 1, queue + queueCount, queue);
        --queueCount;
    }
}

void Reswing::read (float& left, float& right) noexcept
{
    const auto phi = crossfade * halfPi;
    const auto toCurrent = std::sin (phi);
    const auto fromPrevious = std::cos (phi);

    if (gainHold >= 1)
    {
        --gainHold;
        gain += (gainTarget - gain) * gainAttack;
    }
    else
    {
        gain += (1.0f - gain) * gainRelease;
    }

    left = (ringLeft.fractionalTap (delay) * toCurrent
            + ringLeft.fractionalTap (previousDelay) * fromPrevious) * gain;
    right = (ringRight.fractionalTap (delay) * toCurrent
             + ringRight.fractionalTap (previousDelay) * fromPrevious) * gain;

    if (crossfade < 1.0f)
        crossfade = std::min (1.0f, crossfade + 1.0f / (sampleRate * crossfadeSeconds));
}
