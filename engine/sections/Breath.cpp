#include "engine/sections/Breath.h"
#include "engine/BeatGrid.h"
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
constexpr float twoPi = 6.2831853f;

constexpr float depthThreshold = 0.001f;      // at or below this depth the filter is bypassed
constexpr float fullDepth = 0.02f;            // from here on only the filtered signal is heard
constexpr float lowpassOpenHz = 20000.0f;
constexpr float lowpassOctaves = 5.0f;        // closes to 625 Hz at full depth
constexpr float highpassClosedHz = 30.0f;
constexpr float highpassOctaves = 3.0f;       // opens to 240 Hz at full depth
constexpr float lowpassDamping = 1.25f;       // Q 0.8
constexpr float highpassDamping = 1.0f / 0.7f;
constexpr std::uint64_t coefficientIntervalMask = 15;   // new coefficients every 16th sample

/** The depth takes at least this long to reach a new block's value. */
constexpr float shortestDepthGlideSeconds = 0.003f;

/** After a change of the phrase length the opening takes this long to reach the new phrase. */
constexpr float phraseGlideSeconds = 0.05f;
} // namespace

static_assert (glb::IsSection<Breath>::value);

void Breath::prepare (const SectionSetup& setup) noexcept
{
    sampleRate = (float) setup.sampleRate;
    phraseGlideSamples = std::max (1, (int) std::lround (phraseGlideSeconds * sampleRate));
    clearFilters();
    filterGlide.reset ((int) std::lround (shortestDepthGlideSeconds * sampleRate));
    clock.stop();
}

void Breath::clearFilters() noexcept
{
    for (auto* filters : { lowpass, highpass })
    {
        filters[0].reset();
        filters[1].reset();
    }

    active = false;   // its coefficients belong to the old rate
    lastPhraseBars = 0;
    phraseGlideFrom = 0.0f;
}

void Breath::reset() noexcept
{
    clearFilters();
    counter = 0;
    filterGlide.reset ((int) std::lround (shortestDepthGlideSeconds * sampleRate));
    clock.stop();
}

void Breath::configure (const Settings& newSettings) noexcept
{
    settings = newSettings;
    filterGlide.setTarget (settings.filter, settings.numSamples);
    clock.startBlock (settings.playing, settings.heardBeat, settings.beatsPerSample);
}

void Breath::process (float macroDepth, double hostHeardBeat, float& left, float& right) noexcept
{
    // The clock counts every sample, also those the bypass lets through.
    const auto heardBeat = clock.next (hostHeardBeat);
    const auto depth = macroDepth * filterGlide.next();

    if (depth <= depthThreshold)
    {
        // Back from the bypass the filters start from rest: the phrase needs no glide then.
        active = false;
        lastPhraseBars = 0;
        phraseGlideFrom = 0.0f;
        return;
    }

    ++counter;

    // The coefficients follow every 16th sample, and are computed at once on the sample the
    // filter becomes active: left as they were (zero before the first use, or another cutoff or
    // rate after a pause) the low-pass could drop out or sound wrong for up to 15 samples.
    const bool becameActive = ! active;
    active = true;

    // Back from a pause the filters start from rest, not from what they held when it began.
    if (becameActive)
        for (auto* filters : { lowpass, highpass })
            filters[0].reset(), filters[1].reset();

    if ((counter & coefficientIntervalMask) == 0 || becameActive)
    {
        const auto opening = phraseOpening (heardBeat, std::max (1, settings.frasBars));
        const auto lowpassHz = lowpassOpenHz * std::exp2 (-lowpassOctaves * depth * (1.0f - opening));
        const auto highpassHz = highpassClosedHz * std::exp2 (highpassOctaves * depth * opening);

        for (auto& section : lowpass)
            section.setCutoffAndDamping (lowpassHz, lowpassDamping, sampleRate);

        for (auto& section : highpass)
            section.setCutoffAndDamping (highpassHz, highpassDamping, sampleRate);
    }

    const auto filteredLeft = highpass[0].processHighpass (lowpass[0].processLowpass (left));
    const auto filteredRight = highpass[1].processHighpass (lowpass[1].processLowpass (right));

    // Just above the bypass the filtered signal fades in with the depth, so a depth that moves
    // across the bypass neither clicks in the filters' phase nor in their start from rest.
    if (depth < fullDepth)
    {
        const auto blend = (depth - depthThreshold) / (fullDepth - depthThreshold);
        left += (filteredLeft - left) * blend;
        right += (filteredRight - right) * blend;
        return;
    }

    left = filteredLeft;
    right = filteredRight;
}

float Breath::phraseOpening (double heardBeat, int phraseBars) noexcept
{
    const auto openingOf = [heardBeat] (int bars)
    {
        const auto phrase = heardBeat / (glb::beatsPerBar * (double) bars);
        const auto phrasePosition = (float) (phrase - std::floor (phrase));
        return 0.5f - 0.5f * std::cos (twoPi * phrasePosition);   // 0 at phrase starts
    };

    auto opening = openingOf (phraseBars);

    // The glide runs on the active-sample count, which the filters are updated by.
    const auto glideLeft = [this]
    {
        const auto gone = counter - phraseGlideStart;
        return gone < (std::uint64_t) phraseGlideSamples ? (float) (phraseGlideSamples - (int) gone) / (float) phraseGlideSamples
                                                          : 0.0f;
    };

    if (phraseBars != lastPhraseBars)
    {
        // The glide starts from the opening the filters have now, also when that was itself
        // still on its way.
        if (lastPhraseBars > 0)
        {
            phraseGlideFrom = openingOf (lastPhraseBars) + phraseGlideFrom * glideLeft() - opening;
            phraseGlideStart = counter;
        }

        lastPhraseBars = phraseBars;
    }

    return opening + phraseGlideFrom * glideLeft();
}
