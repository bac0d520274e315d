#include "engine/EffectEngine.h"
#include <algorithm>
#include <cmath>

// The freeze: the wet pair is captured into two rings while nothing plays from them. AVFROST,
// held, loops the grid unit that has just ended from the next unit boundary on; ISBILDNING, by
// chance, loops the last sixteenth over the end of every fourth bar. A loop fades in over 3 ms,
// has 2 ms fades at its edges, and fades out while slowing down towards half speed.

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

std::int64_t floorToInt64 (double x) noexcept
{
    return (std::int64_t) std::floor (x);
}

/** Floor division by a positive divisor, also for negative numbers. */
std::int64_t floorDivide (std::int64_t x, std::int64_t divisor) noexcept
{
    const auto q = x / divisor;
    return (x % divisor != 0 && x < 0) ? q - 1 : q;
}
} // namespace

void EffectEngine::startFreeze (int length, double duration) noexcept
{
    freezeState = glb::FreezeState::frozen;
    freezeLoopLength = std::max (std::min (length, freezeLeft.mask - loopEndReserve), minimumLoopLength);
    freezeLoopStart = (std::int64_t) freezeCaptured - freezeLoopLength;   // ends with the newest frame
    freezePhase = 0.0f;
    freezeAutoLeft = duration > 0.0 ? (int) duration : 0;

    // A loop may reach back over a stretch that was never captured (while an earlier loop
    // played). The frames on either side of that gap do not belong together, so the loop fades
    // across each such join as it does at its ends. The join lies between frame c - 1 and c,
    // which the loop reads at phase c - freezeLoopStart - 0.5.
    freezeLoopJoinCount = 0;

    for (const auto join : freezeJoins)
    {
        const auto inLoop = (std::int64_t) join - freezeLoopStart;

        if (inLoop > 0 && inLoop < freezeLoopLength)
            freezeLoopJoins[freezeLoopJoinCount++] = (float) inLoop - 0.5f;
    }
}

void EffectEngine::markFreezeJoin() noexcept
{
    freezeJoins[freezeJoinNext] = freezeCaptured;
    freezeJoinNext = (freezeJoinNext + 1) % maxFreezeJoins;
}

void EffectEngine::resetFreeze() noexcept
{
    // A prepare ends any loop at once: nothing of it may stay lit or skip the next fade-in.
    freezeState = glb::FreezeState::idle;
    freezeLevel = 0.0f;
    freezeIsAuto = false;
    freezeAutoLeft = 0;
    freezeReleaseLeft = freezeReleaseLength = 0;
    freezePhase = 0.0f;
    freezeLoopJoinCount = 0;
    freezeClockRunning = false;

    // The rings are new and silent: what was captured before is gone.
    markFreezeJoin();
}

void EffectEngine::processFreeze (const EngineSettings& settings, float iceChance, double heardBeat,
                                  double samplesPerSixteenth, float& left, float& right) noexcept
{
    using glb::FreezeState;

    // 1. Capture while nothing plays from the rings.
    if (freezeState == FreezeState::idle || freezeState == FreezeState::armed)
    {
        freezeLeft.push (left);
        freezeRight.push (right);
        ++freezeCaptured;
    }

    const auto unit = freezeUnitBeats[std::clamp (settings.frostlangd, 0, numFreezeUnits - 1)];

    // 2. ISBILDNING: decided once per sixteenth, on sixteenth 14 of every fourth bar, from the
    //    bar number, so the same bars freeze on every run.
    const auto step = floorToInt64 (4.0 * heardBeat);

    if (step != lastFreezeStep)
    {
        lastFreezeStep = step;
        const auto bar = floorDivide (step, sixteenthsPerBar);
        const auto stepInBar = step - bar * sixteenthsPerBar;

        if (freezeState == FreezeState::idle && stepInBar == autoFreezeSixteenth
            && bar % autoFreezeBarInterval == autoFreezeBarInterval - 1)
        {
            const auto r = rand01 (hash3 (seed, (std::uint32_t) (std::uint64_t) bar, autoFreezeSalt));

            if (iceChance * autoFreezeChanceScale > r)
            {
                freezeIsAuto = true;
                startFreeze ((int) samplesPerSixteenth, 2.0 * samplesPerSixteenth);
            }
        }
    }

    // 3. AVFROST: armed while held, frozen from the next unit boundary on.
    const auto currentUnit = floorToInt64 (heardBeat / unit);

    auto armedCheck = [&]
    {
        if (currentUnit != lastFreezeUnit && lastFreezeUnit != noStep)
        {
            freezeIsAuto = false;
            startFreeze ((int) (unit * 4.0 * samplesPerSixteenth), -1.0);   // the unit that just ended
        }

        lastFreezeUnit = currentUnit;
    };

    switch (freezeState)
    {
        case FreezeState::idle:
            if (settings.avfrost)
            {
                freezeState = FreezeState::armed;
                armedCheck();
            }
            else
            {
                lastFreezeUnit = currentUnit;
            }
            break;

        case FreezeState::armed:
            if (settings.avfrost)
                armedCheck();
            else
                freezeState = FreezeState::idle;   // let go before a boundary: nothing happens
            break;

        case FreezeState::frozen:
        case FreezeState::releasing:
            lastFreezeUnit = currentUnit;
            break;
    }

    // 4. Ending: a manual freeze when AVFROST is let go (over one beat), an automatic one when
    //    its time is up (over one sixteenth).
    if (freezeState == FreezeState::frozen)
    {
        int releaseLength = -1;

        if (! freezeIsAuto)
        {
            if (! settings.avfrost)
                releaseLength = (int) (4.0 * samplesPerSixteenth);
        }
        else if (--freezeAutoLeft <= 0)
        {
            releaseLength = (int) samplesPerSixteenth;
        }

        if (releaseLength >= 0)
        {
            freezeState = FreezeState::releasing;
            freezeReleaseLeft = releaseLength;
            freezeReleaseLength = releaseLength;
        }
    }

    // 5. Level and speed.
    float speed = 1.0f;

    if (freezeState == FreezeState::idle || freezeState == FreezeState::armed)
        return;

    if (freezeState == FreezeState::frozen)
    {
        freezeLevel = std::min (freezeLevel + 1.0f / (fadeInSeconds * sampleRate), 1.0f);
    }
    else
    {
        const auto n = freezeReleaseLeft;
        const auto remaining = (float) n / (float) std::max (freezeReleaseLength, 1);
        freezeReleaseLeft = n - 1;
        freezeLevel = remaining;
        speed = 1.0f - (1.0f - slowestReleaseSpeed) * (1.0f - remaining);   // down to an octave below

        if (n - 1 <= 0)
        {
            freezeState = FreezeState::idle;
            freezeLevel = 0.0f;
            freezeIsAuto = false;
            markFreezeJoin();
            return;
        }
    }

    // 6. Playback, with short fades at both ends of the loop so its wrap does not click.
    const auto loopLength = (float) freezeLoopLength;
    freezePhase += speed;

    if (freezePhase >= loopLength)
        freezePhase -= loopLength;

    auto fromEdge = std::min (loopLength - freezePhase, freezePhase);

    for (int j = 0; j < freezeLoopJoinCount; ++j)
        fromEdge = std::min (fromEdge, std::abs (freezePhase - freezeLoopJoins[j]));

    const auto edge = std::min (fromEdge / (edgeFadeSeconds * sampleRate), 1.0f);
    // How far behind the newest captured frame the loop is being read.
    const auto back = (float) ((std::int64_t) freezeCaptured - freezeLoopStart) - freezePhase;

    const auto frozenLeft = freezeLeft.fractionalTap (back);
    const auto frozenRight = freezeRight.fractionalTap (back);

    left = frozenLeft * edge * freezeLevel + (1.0f - freezeLevel) * left;
    right = frozenRight * edge * freezeLevel + (1.0f - freezeLevel) * right;
}
