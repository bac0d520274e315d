#include "engine/sections/Freeze.h"
#include "engine/BeatGrid.h"
#include "engine/dsp/Hash3.h"
#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
/** Length of the frozen unit in beats, by "frostlangd": 1/16, 1/8, 1/4. */
constexpr double freezeUnitBeats[] = { 0.25, 0.5, 1.0 };
constexpr int numFreezeUnits = (int) (sizeof (freezeUnitBeats) / sizeof (freezeUnitBeats[0]));

constexpr int sixteenthsPerBar = 16;
constexpr int autoFreezeSixteenth = 14;       // the last two sixteenths of the bar
constexpr int autoFreezeBarInterval = 4;      // every fourth bar
constexpr std::uint32_t autoFreezeSalt = 350u;
constexpr float autoFreezeChanceScale = 1.4f;

constexpr int minimumLoopLength = 64;
constexpr int loopEndReserve = 64;
constexpr float fadeInSeconds = 0.003f;
constexpr float edgeFadeSeconds = 0.002f;
constexpr float slowestReleaseSpeed = 0.5f;

} // namespace

void Freeze::start (int length, double duration) noexcept
{
    state = glb::FreezeState::frozen;
    loopSamples = std::max (std::min (length, ringLeft.mask - loopEndReserve), minimumLoopLength);
    loopStart = (std::int64_t) captured - loopSamples;   // ends with the newest frame
    phase = 0.0f;
    autoLeft = duration > 0.0 ? (int) duration : 0;

    // A loop may reach back over a stretch that was never captured (while an earlier loop
    // played). The frames on either side of that gap do not belong together, so the loop fades
    // across each such join as it does at its ends. The join lies between frame c - 1 and c,
    // which the loop reads at phase c - loopStart - 0.5.
    loopJoinCount = 0;

    for (const auto join : joins)
    {
        const auto inLoop = (std::int64_t) join - loopStart;

        if (inLoop > 0 && inLoop < loopSamples)
            loopJoins[loopJoinCount++] = (float) inLoop - 0.5f;
    }
}

void Freeze::markJoin() noexcept
{
    joins[joinNext] = captured;
    joinNext = (joinNext + 1) % maxJoins;
}

static_assert (glb::IsSection<Freeze>::value);

void Freeze::prepare (const SectionSetup& setup)
{
    sampleRate = (float) setup.sampleRate;
    ringLeft.allocate ((int) (2.5f * sampleRate));
    ringRight.allocate ((int) (2.5f * sampleRate));
    stop();
    clock.stop();
}

void Freeze::stop() noexcept
{
    ringLeft.clear();
    ringRight.clear();

    state = glb::FreezeState::idle;
    level = 0.0f;
    isAuto = false;
    autoLeft = 0;
    releaseLeft = releaseSamples = 0;
    phase = 0.0f;
    loopJoinCount = 0;

    // The rings are new and silent: what was captured before is gone.
    markJoin();
}

void Freeze::reset() noexcept
{
    stop();
    clock.stop();

    lastStep = lastUnit = glb::noStep;
    captured = 0;
    std::fill (std::begin (joins), std::end (joins), std::uint64_t { 0 });
    joinNext = 0;
    markJoin();
}

void Freeze::configure (const Settings& newSettings) noexcept
{
    settings = newSettings;
    clock.startBlock (settings.playing, settings.heardBeat, settings.beatsPerSample);
}

void Freeze::process (double hostHeardBeat, float& left, float& right) noexcept
{
    const auto heardBeat = clock.next (hostHeardBeat);

    if (isCapturing())
        capture (left, right);

    decideIsbildning (heardBeat);
    followAvfrost (heardBeat);
    decideRelease();

    float speed = 1.0f;

    if (advanceLevel (speed))
        play (speed, left, right);
}

bool Freeze::isCapturing() const noexcept
{
    return state == glb::FreezeState::idle || state == glb::FreezeState::armed;
}

void Freeze::capture (float left, float right) noexcept
{
    ringLeft.push (left);
    ringRight.push (right);
    ++captured;
}

// Decided once per sixteenth, on sixteenth 14 of every fourth bar, from the bar number, so the
// same bars freeze on every run.
void Freeze::decideIsbildning (double heardBeat) noexcept
{
    const auto step = glb::floorToInt64 (4.0 * heardBeat);

    if (step == lastStep)
        return;

    lastStep = step;
    const auto bar = glb::floorDivide (step, sixteenthsPerBar);
    const auto stepInBar = step - bar * sixteenthsPerBar;

    if (state == glb::FreezeState::idle && stepInBar == autoFreezeSixteenth
        && bar % autoFreezeBarInterval == autoFreezeBarInterval - 1)
    {
        const auto r = rand01 (hash3 (engineSeed, (std::uint32_t) (std::uint64_t) bar, autoFreezeSalt));

        if (settings.iceChance * autoFreezeChanceScale > r)
        {
            isAuto = true;
            start ((int) settings.samplesPerSixteenth, 2.0 * settings.samplesPerSixteenth);
        }
    }
}

// Armed while held, frozen from the next unit boundary on.
void Freeze::followAvfrost (double heardBeat) noexcept
{
    using glb::FreezeState;

    const auto unit = freezeUnitBeats[std::clamp (settings.frostlangd, 0, numFreezeUnits - 1)];
    const auto currentUnit = glb::floorToInt64 (heardBeat / unit);

    auto armedCheck = [&]
    {
        if (currentUnit != lastUnit && lastUnit != glb::noStep)
        {
            isAuto = false;
            start ((int) (unit * 4.0 * settings.samplesPerSixteenth), -1.0);   // the unit that just ended
        }

        lastUnit = currentUnit;
    };

    switch (state)
    {
        case FreezeState::idle:
            if (settings.avfrost)
            {
                state = FreezeState::armed;
                armedCheck();
            }
            else
            {
                lastUnit = currentUnit;
            }
            break;

        case FreezeState::armed:
            if (settings.avfrost)
                armedCheck();
            else
                state = FreezeState::idle;   // let go before a boundary: nothing happens
            break;

        case FreezeState::frozen:
        case FreezeState::releasing:
            lastUnit = currentUnit;
            break;
    }
}

// A manual freeze ends when AVFROST is let go (over one beat), an automatic one when its time is
// up (over one sixteenth).
void Freeze::decideRelease() noexcept
{
    if (state != glb::FreezeState::frozen)
        return;

    int releaseLength = -1;

    if (! isAuto)
    {
        if (! settings.avfrost)
            releaseLength = (int) (4.0 * settings.samplesPerSixteenth);
    }
    else if (--autoLeft <= 0)
    {
        releaseLength = (int) settings.samplesPerSixteenth;
    }

    if (releaseLength >= 0)
    {
        state = glb::FreezeState::releasing;
        releaseLeft = releaseLength;
        releaseSamples = releaseLength;
    }
}

bool Freeze::advanceLevel (float& speed) noexcept
{
    using glb::FreezeState;

    if (state == FreezeState::idle || state == FreezeState::armed)
        return false;

    if (state == FreezeState::frozen)
    {
        level = std::min (level + 1.0f / (fadeInSeconds * sampleRate), 1.0f);
        return true;
    }

    const auto n = releaseLeft;
    const auto remaining = (float) n / (float) std::max (releaseSamples, 1);
    releaseLeft = n - 1;
    level = remaining;
    speed = 1.0f - (1.0f - slowestReleaseSpeed) * (1.0f - remaining);   // down to an octave below

    if (n - 1 <= 0)
    {
        state = FreezeState::idle;
        level = 0.0f;
        isAuto = false;
        markJoin();
        return false;
    }

    return true;
}

// Short fades at both ends of the loop, and across every join inside it, keep its wrap from
// clicking.
void Freeze::play (float speed, float& left, float& right) noexcept
{
    const auto loopLength = (float) loopSamples;
    phase += speed;

    if (phase >= loopLength)
        phase -= loopLength;

    auto fromEdge = std::min (loopLength - phase, phase);

    for (int j = 0; j < loopJoinCount; ++j)
        fromEdge = std::min (fromEdge, std::abs (phase - loopJoins[j]));

    const auto edge = std::min (fromEdge / (edgeFadeSeconds * sampleRate), 1.0f);
    // How far behind the newest captured frame the loop is being read.
    const auto back = (float) ((std::int64_t) captured - loopStart) - phase;

    const auto frozenLeft = ringLeft.fractionalTap (back);
    const auto frozenRight = ringRight.fractionalTap (back);

    left = frozenLeft * edge * level + (1.0f - level) * left;
    right = frozenRight * edge * level + (1.0f - level) * right;
}
