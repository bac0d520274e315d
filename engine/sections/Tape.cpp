/*
 * Each stereo sample goes into a pair of rings and is read back at the tape delay plus a
 * modulation in milliseconds built from drift, wow, flutter and a bend drawn once per bar. Per
 * block, `configure` sets the depth glides and starts the beat clock; `process` then runs once per
 * sample, taking the heard beat from that clock. `prepare` sizes the rings and seeds the two noise
 * sources for the rate, and `reset` restarts every modulation as well.
 */
#include "engine/sections/Tape.h"
#include "engine/BeatGrid.h"
#include "engine/dsp/Hash3.h"
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
constexpr float twoPi = 6.2831853f;
constexpr float pi = 3.14159265f;

constexpr float flutterHz = 7.3f;
constexpr float driftDepthMs = 4.5f;          // times "tonhojd"
constexpr float wowDepthMs = 0.6f;            // times "band"
constexpr float flutterDepthMs = 0.04f;       // times "band"
constexpr float barBendDepthMs = 4.0f;        // times "tid"
// At 48 kHz this bound is 408 samples either side of the tape delay.
constexpr float maximumModulationMs = 8.5f;
constexpr std::uint32_t tapeBendSalt = 125u;

constexpr float wowPointsPerSecond = 0.31f;
constexpr float driftPointsPerSecond = 0.11f;
constexpr std::uint32_t wowSeed = 77u, driftSeed = 91u;

/** A depth takes at least this long to reach a new block's value. */
constexpr float shortestDepthGlideSeconds = 0.003f;
} // namespace

static_assert (glb::IsSection<Tape>::value);

void Tape::prepare (const SectionSetup& setup)
{
    sampleRate = (float) setup.sampleRate;
    tapeDelay = setup.tapeDelay;
    left.allocate (3 * tapeDelay);
    right.allocate (3 * tapeDelay);

    // Points per sample: at 48 kHz wow moves 0.31 / 48000 of a point each sample.
    wow.rate = wowPointsPerSecond / sampleRate;
    wow.seed (wowSeed);
    drift.rate = driftPointsPerSecond / sampleRate;
    drift.seed (driftSeed);
    resetDepths();
    clock.stop();
}

void Tape::reset() noexcept
{
    left.clear();
    right.clear();
    wow.seed (wowSeed);
    drift.seed (driftSeed);
    flutterPhase = 0.0f;
    timeBend = 0.0f;
    // No real bar equals this value, so the first sample processed always draws a bend.
    lastBar = std::numeric_limits<std::int64_t>::min();
    resetDepths();
    clock.stop();
}

void Tape::resetDepths() noexcept
{
    const auto shortest = (int) std::lround (shortestDepthGlideSeconds * sampleRate);

    for (auto* glide : { &bandGlide, &tonhojdGlide, &tidGlide })
        glide->reset (shortest);
}

void Tape::configure (const Settings& settings) noexcept
{
    bandGlide.setTarget (settings.band, settings.numSamples);
    tonhojdGlide.setTarget (settings.tonhojd, settings.numSamples);
    tidGlide.setTarget (settings.tid, settings.numSamples);
    clock.startBlock (settings.playing, settings.heardBeat, settings.beatsPerSample);
}

void Tape::pinRandomModulation (float value) noexcept
{
    // With a zero rate and both end points equal, the source has nothing to move between and stays
    // at the value.
    for (auto* source : { &wow, &drift })
    {
        source->rate = 0.0f;
        source->previous = source->next = value;
    }
}

void Tape::process (float depth, double hostHeardBeat, float& leftSample, float& rightSample) noexcept
{
    // The clock is advanced first because the bar number below is taken from the beat it returns.
    const auto heardBeat = clock.next (hostHeardBeat);

    left.push (leftSample);
    right.push (rightSample);

    // The bend is drawn once per heard bar from the bar number, so every run and every instance
    // bends a given bar the same way, also after a jump of the transport.
    const auto barPosition = heardBeat / glb::beatsPerBar;
    const auto bar = glb::floorToInt64 (barPosition);
    const auto fraction = (float) (barPosition - (double) bar);

    if (bar != lastBar)
    {
        lastBar = bar;
        // The bar number keeps only its low 32 bits as the hash input, so negative bars wrap
        // rather than fail.
        timeBend = randBipolar (hash3 (engineSeed, (std::uint32_t) (std::uint64_t) bar, tapeBendSalt));
    }

    flutterPhase += flutterHz / sampleRate;

    // Subtracting rather than zeroing keeps the phase continuous across the wrap.
    if (flutterPhase >= 1.0f)
        flutterPhase -= 1.0f;

    const auto wowValue = wow.advance();
    const auto flutter = std::sin (twoPi * flutterPhase);
    // A new bend is drawn at a bar line where this shape is zero, so the change of timeBend does
    // not jump the delay.
    const auto bendShape = std::sin (pi * fraction);   // 0 at the bar lines, 1 mid-bar
    const auto driftValue = drift.advance();

    const auto band = bandGlide.next();
    const auto tonhojd = tonhojdGlide.next();
    const auto tid = tidGlide.next();

    // Example: depth, tonhojd, band and tid all 1, drift 1, flutter 1, wow 1, bend 1 mid-bar gives
    // 4.5 + 0.64 + 4 = 9.14 ms, which the clamp below holds to 8.5 ms.
    const auto modulationMs = depth
                              * (driftValue * tonhojd * driftDepthMs
                                 + (flutterDepthMs * flutter + wowDepthMs * wowValue) * band
                                 + tid * barBendDepthMs * timeBend * bendShape);

    const auto heldMs = std::clamp (modulationMs, -maximumModulationMs, maximumModulationMs);
    // Example: 2 ms at 48 kHz is 96 samples, so a tape delay of 480 is read at 576.
    const auto delay = heldMs * sampleRate * 0.001f + (float) tapeDelay;

    leftSample = left.fractionalTap (delay);
    rightSample = right.fractionalTap (delay);
}
