#include "engine/sections/GhostNotes.h"
#include "engine/BeatGrid.h"
#include "engine/dsp/Hash3.h"
#include <algorithm>
#include <cmath>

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
constexpr int shortestGrain = 64;
constexpr int longestGrainFade = 240;

} // namespace

static_assert (glb::IsSection<GhostNotes>::value);

void GhostNotes::prepare (const SectionSetup& setup) noexcept
{
    baseDelay = setup.baseDelay;
    reset();
}

void GhostNotes::reset() noexcept
{
    voiceCount = 0;
    grains[0].length = grains[1].length = 0;
    current = 0;
    lastStep = std::numeric_limits<std::int64_t>::min();
}

bool GhostNotes::trigger (double beat, std::int64_t now, double lastOnsetSixteenth, glb::DialEvent& entry) noexcept
{
    // Each sixteenth is decided a quarter of a sixteenth after its grid time.
    const auto step = glb::floorToInt64 (4.0 * beat - ghostDecisionDelay);

    if (step == lastStep)
        return false;

    lastStep = step;

    const auto draw = rand01 (hash3 (engineSeed, (std::uint32_t) step, ghostSalt));
    const auto k = glb::positiveModulo (step, 16);
    const auto& groove = block.groove;

    const auto clearOfHits = std::abs (lastOnsetSixteenth - (double) step) > ghostOnsetDistance;
    const auto chance = block.mess * groove.probability[k] * ghostChanceScale;

    if (! clearOfHits || grains[current].length <= 0 || ! (chance > draw) || voiceCount >= maxVoices)
        return false;

    // The grid time of the step, moved by the groove and delayed like the reswung hits.
    const auto offset = groove.offset[k] * block.svang;
    const auto early = (std::int64_t) ((double) (0.25f - offset) * block.samplesPerSixteenth);

    auto& voice = voices[voiceCount++];
    voice.start = std::max (now, now + baseDelay - early);
    voice.position = 0;
    voice.grain = current;

    entry.beat = (float) (beat - 0.0625);
    entry.length = offset * 0.25f;
    entry.kind = (std::uint8_t) glb::HitClass::tick;
    entry.accent = 0;
    entry.thrown = 0;
    entry.ghost = 1;
    entry.amount = ghostLogLevel;
    return true;
}

void GhostNotes::addVoices (std::int64_t now, float& left, float& right) noexcept
{
    for (int i = 0; i < voiceCount;)
    {
        auto& voice = voices[i];

        if (voice.start > now)
        {
            ++i;
            continue;
        }

        // Until it sounds, a voice plays the newest grain.
        if (voice.position == 0)
            voice.grain = current;

        const auto& grain = grains[voice.grain];

        if (voice.position >= grain.length)
        {
            // The last voice takes this slot and is looked at next.
            voice = voices[--voiceCount];
            continue;
        }

        const auto p = (float) voice.position;
        const auto envelope = std::min ({ p / ghostFadeIn, ((float) grain.length - p) / ghostFadeOut, 1.0f });
        const auto g = grain.samples[voice.position] * ghostLevel * envelope;
        left += g;
        right += g;
        ++voice.position;
        ++i;
    }
}

void GhostNotes::captureGrain (const DelayRing& highHistory, int age) noexcept
{
    const auto length = std::min (age, grainCapacity);

    if (length < shortestGrain)
        return;

    auto store = current;

    if (isSounding (store))
    {
        store = 1 - current;

        if (isSounding (store))
            return;
    }

    auto& grain = grains[store];

    for (int j = 0; j < length; ++j)
        grain.samples[j] = highHistory.tap (age - j);

    // A linear fade over the last third (at most 240 samples); the last sample ends at 0.
    const auto fade = std::min (length / 3, longestGrainFade);

    for (int i = 0; i < fade; ++i)
        grain.samples[length - 1 - i] *= (float) i / (float) fade;

    grain.length = length;
    current = store;
}

bool GhostNotes::isSounding (int store) const noexcept
{
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i].position > 0 && voices[i].grain == store)
            return true;

    return false;
}
