#include "engine/EffectEngine.h"
#include <algorithm>
#include <cmath>
#include <thread>

// The groove: the templates the audio thread reads, and the ghost notes: empty sixteenths may get
// one that replays the captured grain.

namespace
{

constexpr std::uint32_t ghostSalt = 25605u;
constexpr double ghostDecisionDelay = 0.25;        // sixteenths after the grid time
constexpr double ghostOnsetDistance = 0.35;        // sixteenths; a played hit this near keeps the step clear
constexpr float ghostChanceScale = 2.2f;
constexpr float ghostLevel = 0.25f;
constexpr float ghostFadeIn = 48.0f;
constexpr float ghostFadeOut = 64.0f;
constexpr float ghostLogLevel = 0.3f;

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
