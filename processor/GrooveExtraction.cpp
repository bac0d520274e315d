/*
 * Folds onset sample positions onto the 16 sixteenth steps of a bar, and for each step averages
 * how early or late its onsets land and how strong they are against the loudest onset. Hit steps
 * get clamped averages. Empty steps get fixed defaults, and each empty odd step takes the mean
 * offset of the odd steps two either side. The template is written only when enough onsets land
 * and enough steps are used.
 */
#include "processor/GrooveExtraction.h"
#include <algorithm>
#include <cmath>

namespace
{
constexpr int stepsPerBar = 16;
constexpr size_t minimumOnsets = 6;
constexpr int minimumUsedSteps = 4;

// An onset this far from the nearest sixteenth sits between two of them and says nothing.
constexpr float ambiguousDeviation = 0.45f;

constexpr float earliestOffset = -0.3f;
constexpr float latestOffset = 0.35f;
constexpr float softestVelocity = 0.3f;
constexpr float loudestVelocity = 1.0f;
constexpr float usedStepGhostChance = 0.08f;

constexpr float emptyStepVelocity = 0.6f;
constexpr float emptyStepGhostChance = 0.02f;

int wrapStep (int k) noexcept
{
    return ((k % stepsPerBar) + stepsPerBar) % stepsPerBar;
}
} // namespace

bool extractGroove (const std::vector<int>& positions, const std::vector<float>& strengths,
                    int n, int bars, GrooveTemplate& out)
{
    const auto count = std::min (positions.size(), strengths.size());
    if (count < minimumOnsets || bars < 1 || n <= 0)
        return false;

    // Starting just above zero keeps the division below finite even when every strength is zero or
    // negative.
    float maxStrength = 1.0e-6f;
    for (size_t i = 0; i < count; ++i)
        if (strengths[i] > maxStrength)
            maxStrength = strengths[i];

    // Samples per sixteenth: n = 96000 over 2 bars gives 3000.
    const auto sixteenth = (double) n / (bars * 16.0);

    int hits[stepsPerBar] = {};
    float strengthSum[stepsPerBar] = {};
    float deviationSum[stepsPerBar] = {};

    for (size_t i = 0; i < count; ++i)
    {
        const auto t = positions[i] / sixteenth;
        const auto nearest = std::floor (t + 0.5);
        // With 3000 samples per sixteenth, position 7800 gives t = 2.6, nearest step 3 and
        // deviation -0.4, so the onset is early.
        const auto deviation = (float) (t - nearest);

        if (std::abs (deviation) > ambiguousDeviation)
            continue;

        // fmod keeps the sign of a negative value, and wrapStep brings that back into 0..15.
        const auto k = (int) std::fmod (nearest, (double) stepsPerBar);
        const auto step = wrapStep (k);
        hits[step] += 1;
        strengthSum[step] += strengths[i] / maxStrength;
        deviationSum[step] += deviation;
    }

    GrooveTemplate result {};
    int usedSteps = 0;

    for (int k = 0; k < stepsPerBar; ++k)
    {
        if (hits[k] > 0)
        {
            result.offset[k] = std::clamp (deviationSum[k] / (float) hits[k], earliestOffset, latestOffset);
            result.velocity[k] = std::clamp (strengthSum[k] / (float) hits[k], softestVelocity, loudestVelocity);
            result.probability[k] = usedStepGhostChance;
            ++usedSteps;
        }
        else
        {
            result.offset[k] = 0.0f;
            result.velocity[k] = emptyStepVelocity;
            result.probability[k] = emptyStepGhostChance;
        }
    }

    // An empty off-beat step leans halfway between its off-beat neighbours, in visiting order,
    // so step 3 already sees the value just given to step 1.
    for (int k = 1; k < stepsPerBar; k += 2)
        if (hits[k] == 0)
            result.offset[k] = 0.5f * result.offset[wrapStep (k + 2)] + 0.5f * result.offset[wrapStep (k - 2)];

    // This is checked only after the whole template is built, so `out` is written only on success.
    if (usedSteps < minimumUsedSteps)
        return false;

    out = result;
    return true;
}
