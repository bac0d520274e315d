#include "engine/EffectEngine.h"
#include <algorithm>
#include <cmath>
#include <thread>

// The groove applied to the high band: each analysed hit changes the reswing delay with an
// equal-power crossfade between the old and the new tap and shapes its level with a gain
// envelope; empty sixteenths may get a ghost note that replays the captured grain.

namespace
{
constexpr float crossfadeLeadSeconds = 0.016f;     // a retime falls due this long before the hit
constexpr float crossfadeSeconds = 0.014f;
constexpr float hitHeadSeconds = 0.010f;           // the start of a hit that no crossfade may touch
constexpr float gainHoldSeconds = 0.075f;
constexpr float lowestHitGain = 0.2f;              // -14 dB: a thinned hit is turned down, not out

constexpr std::uint32_t ghostSalt = 25605u;
constexpr double ghostDecisionDelay = 0.25;        // sixteenths after the grid time
constexpr double ghostOnsetDistance = 0.35;        // sixteenths; a played hit this near keeps the step clear
constexpr float ghostChanceScale = 2.2f;
constexpr float ghostLevel = 0.25f;
constexpr float ghostFadeIn = 48.0f;
constexpr float ghostFadeOut = 64.0f;
constexpr float ghostLogLevel = 0.3f;

constexpr float halfPi = 1.5707963f;

int positiveModulo (std::int64_t a, int b) noexcept
{
    const auto r = (int) (a % b);
    return r < 0 ? r + b : r;
}
} // namespace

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

//==============================================================================
float EffectEngine::scheduleRetime (const Onset& onset, float shiftSamples, float gain) noexcept
{
    if (retimeCount >= maxRetimeEvents)
        return shiftSamples;

    const auto previous = retimeCount > 0 ? retimeQueue[retimeCount - 1].shift : reswingDelay - (float) baseDelay;
    const auto lead = (std::int64_t) (sampleRate * crossfadeLeadSeconds);

    // The crossfade from the previous hit's delay to this one's must fall between the two hits:
    // after the head of the previous hit has gone out through the old delay (or the new tap
    // would play it again, or the old one cut it), and before this hit comes through either.
    // Due 16 ms before the earlier tap delivers this hit, it leaves the two delays at most the
    // spacing less those 16 ms and the head apart; a hit close behind another that the groove
    // pulls the other way moves only that far.
    if (lastRetimedOnset != noStep)
    {
        const auto spacing = onset.sample - lastRetimedOnset;
        const auto head = (std::int64_t) (sampleRate * hitHeadSeconds);
        const auto room = (float) std::max<std::int64_t> (0, spacing - lead - head);
        shiftSamples = std::clamp (shiftSamples, previous - room, previous + room);
    }

    lastRetimedOnset = onset.sample;

    // Due 16 ms before the earlier of the old and the new tap would deliver the hit, which leaves
    // the crossfade its 14 ms.
    const auto due = onset.sample + baseDelay + (std::int64_t) std::min (shiftSamples, previous) - lead;

    auto& event = retimeQueue[retimeCount++];
    event.time = std::max (sampleCounter, due);
    event.shift = shiftSamples;
    event.gain = gain;
    return shiftSamples;
}

void EffectEngine::applyDueRetimes() noexcept
{
    while (retimeCount > 0 && retimeQueue[0].time <= sampleCounter)
    {
        const auto event = retimeQueue[0];

        // The new crossfade starts from the delay heard at this moment.
        previousReswingDelay += (reswingDelay - previousReswingDelay) * reswingCrossfade;
        reswingDelay = (float) baseDelay + event.shift;
        reswingCrossfade = 0.0f;

        reswingGainTarget = std::max (event.gain, lowestHitGain);
        reswingGainHold = (int) (sampleRate * gainHoldSeconds);

        std::copy (retimeQueue + 1, retimeQueue + retimeCount, retimeQueue);
        --retimeCount;
    }
}

void EffectEngine::readReswing (float& left, float& right) noexcept
{
    const auto phi = reswingCrossfade * halfPi;
    const auto toCurrent = std::sin (phi);
    const auto fromPrevious = std::cos (phi);

    if (reswingGainHold >= 1)
    {
        --reswingGainHold;
        reswingGain += (reswingGainTarget - reswingGain) * reswingGainAttack;
    }
    else
    {
        reswingGain += (1.0f - reswingGain) * reswingGainRelease;
    }

    left = (reswingLeft.fractionalTap (reswingDelay) * toCurrent
            + reswingLeft.fractionalTap (previousReswingDelay) * fromPrevious) * reswingGain;
    right = (reswingRight.fractionalTap (reswingDelay) * toCurrent
             + reswingRight.fractionalTap (previousReswingDelay) * fromPrevious) * reswingGain;

    if (reswingCrossfade < 1.0f)
        reswingCrossfade = std::min (1.0f, reswingCrossfade + 1.0f / (sampleRate * crossfadeSeconds));
}

//==============================================================================
void EffectEngine::triggerGhostNotes (const EngineSettings& settings, const BlockValues& block, double beat) noexcept
{
    // Each sixteenth is decided a quarter of a sixteenth after its grid time.
    const auto step = (std::int64_t) std::floor (4.0 * beat - ghostDecisionDelay);

    if (step == lastGhostStep)
        return;

    lastGhostStep = step;

    const auto draw = rand01 (hash3 (seed, (std::uint32_t) step, ghostSalt));
    const auto k = positiveModulo (step, 16);
    const auto& groove = block.groove;

    const auto clearOfHits = std::abs (lastOnsetSixteenth - (double) step) > ghostOnsetDistance;
    const auto chance = block.swing * settings.stoka * groove.probability[k] * ghostChanceScale;

    if (! clearOfHits || grainLength <= 0 || ! (chance > draw) || ghostVoiceCount >= maxGhostVoices)
        return;

    // The grid time of the step, moved by the groove and delayed like the reswung hits.
    const auto offset = groove.offset[k] * settings.svang;
    const auto early = (std::int64_t) ((double) (0.25f - offset) * block.samplesPerSixteenth);

    auto& voice = ghostVoices[ghostVoiceCount++];
    voice.start = std::max (sampleCounter, sampleCounter + baseDelay - early);
    voice.position = 0;

    auto& entry = hitLog[hitLogIndex];
    entry.beat = (float) (beat - 0.0625);
    entry.length = offset * 0.25f;
    entry.kind = (std::uint8_t) glb::HitClass::tick;
    entry.accent = 0;
    entry.thrown = 0;
    entry.ghost = 1;
    entry.amount = ghostLogLevel;
    hitLogIndex = (hitLogIndex + 1) % glb::hitLogSize;
}

void EffectEngine::addGhostVoices (float& left, float& right) noexcept
{
    for (int i = 0; i < ghostVoiceCount;)
    {
        auto& voice = ghostVoices[i];

        if (voice.start > sampleCounter)
        {
            ++i;
            continue;
        }

        if (voice.position >= grainLength)
        {
            // The last voice takes this slot and is looked at next.
            voice = ghostVoices[--ghostVoiceCount];
            continue;
        }

        const auto p = (float) voice.position;
        const auto envelope = std::min ({ p / ghostFadeIn, ((float) grainLength - p) / ghostFadeOut, 1.0f });
        const auto g = grain[voice.position] * ghostLevel * envelope;
        left += g;
        right += g;
        ++voice.position;
        ++i;
    }
}
