/*
 * Turns a window of high-band samples into hit features and then into a hit class. A window is
 * measured sample by sample by `HitMeasure`, which keeps running sums that `features` turns into
 * lengths, ratios and rates. `PitchSearch` is resumable: `start` fixes the lag range and compare
 * width, and `advance` does a bounded amount of work per call and waits for samples it cannot read
 * yet. `result` gives the estimate once the search has finished. `analyseHit` runs both to
 * completion on a whole window, and `classifyHit` maps the features to a class with ordered rules.
 */
#include "engine/sections/Hits.h"
#include "engine/HitClassifier.h"
#include "engine/dsp/OnePole.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// What a hit window is made of (length, peak time, level, brightness, lows, pitch, roughness),
// and the rules that turn those features into a hit class.

namespace
{
// The high ratio counts energy above a one-pole lowpass at 4 kHz; the low ratio counts the output
// of one at 150 Hz.
constexpr float brightSplitHz = 4000.0f;
constexpr float lowSplitHz = 150.0f;
// A window of 8 samples or fewer yields default features.
constexpr int shortestWindow = 8;

constexpr float pitchLowestHz = 60.0f;
constexpr float pitchHighestHz = 1200.0f;
constexpr float pitchNeedsSeconds = 0.025f;       // shorter windows get no pitch estimate
constexpr float pitchLongestSeconds = 0.12f;
constexpr float pitchCompareSeconds = 0.03f;
constexpr int pitchShortestCompare = 32;
constexpr float pitchThreshold = 0.15f;
constexpr float pitchRulesLongerThanMs = 50.0f;     // both pitch rules read only longer hits
} // namespace

Hits::HitFeatures Hits::analyseHit (const float* x, int n, float fs) noexcept
{
    auto features = measureHit (x, n, fs);

    // For example, at 48 kHz a window needs more than 1200 samples before it gets a pitch
    // estimate.
    if (n > shortestWindow && n > (int) (pitchNeedsSeconds * fs))
    {
        auto search = hitPitchSearch (n, fs);
        // The whole window is already there, so an unbounded step count runs the search to the end
        // in this one call.
        search.advance (x, n, std::numeric_limits<int>::max());
        search.result (fs, features.pitchHz, features.pitchConfidence);
    }

    return features;
}

Hits::PitchSearch Hits::hitPitchSearch (int n, float fs) noexcept
{
    PitchSearch search;
    // The searched stretch is capped at 0.12 s, for example 5760 samples at 48 kHz.
    search.start (std::min (n, (int) (pitchLongestSeconds * fs)), fs, pitchLowestHz, pitchHighestHz);
    return search;
}

Hits::HitFeatures Hits::measureHit (const float* x, int n, float fs) noexcept
{
    if (n <= shortestWindow)
        return {};

    HitMeasure measure;
    measure.start (fs);

    for (int i = 0; i < n; ++i)
        measure.add (x[i]);

    return measure.features (fs);
}

void Hits::HitMeasure::start (float fs) noexcept
{
    *this = {};
    brightCoefficient = cutoffCoefficient (brightSplitHz, fs);
    lowCoefficient = cutoffCoefficient (lowSplitHz, fs);
}

void Hits::HitMeasure::add (float v) noexcept
{
    total += (double) v * v;

    lowpassBright += (v - lowpassBright) * brightCoefficient;
    lowpassLow += (v - lowpassLow) * lowCoefficient;
    const auto above = v - lowpassBright;
    high += (double) above * above;
    low += (double) lowpassLow * lowpassLow;

    // The comparison is strict, so `peakIndex` is the first sample with the largest magnitude.
    if (std::abs (v) > peak)
    {
        peak = std::abs (v);
        peakIndex = count;
    }

    if (count >= 1)
    {
        // A sign change counts as a crossing, and zero counts as positive.
        if ((v >= 0.0f) != (last >= 0.0f))
            ++crossings;

        const auto step = v - last;
        diff += step * step;
    }

    last = v;
    ++count;
}

Hits::HitFeatures Hits::HitMeasure::features (float fs) const noexcept
{
    HitFeatures features;

    if (count <= shortestWindow)
        return features;

    features.lengthMs = (float) count * 1000.0f / fs;
    features.peakTimeMs = (float) peakIndex * 1000.0f / fs;
    features.rms = (float) std::sqrt (total / count);
    features.peak = peak;
    // For example, 100 crossings over 4800 samples at 48 kHz give 1000 per second.
    features.zeroCrossingsPerSecond = (float) crossings * fs / (float) count;

    if (total > 0.0)
    {
        features.highRatio = (float) (high / total);
        features.lowRatio = (float) (low / total);
        // The energy of the sample-to-sample steps is halved, so fully uncorrelated noise comes
        // out near 1 before the clamp.
        features.roughness = std::clamp ((float) (0.5 * diff / total), 0.0f, 1.0f);
    }

    return features;
}

void Hits::detectPitch (const float* x, int n, float fs, float minHz, float maxHz, float& frequency,
                                float& confidence) noexcept
{
    PitchSearch search;
    search.start (n, fs, minHz, maxHz);
    search.advance (x, n, std::numeric_limits<int>::max());
    search.result (fs, frequency, confidence);
}

void Hits::PitchSearch::start (int n, float fs, float minHz, float maxHz) noexcept
{
    // The difference function with the cumulative-mean normalisation, every second sample
    // compared; the first dip under the threshold wins, else the deepest one. No interpolation.
    *this = {};
    // For example, at 48 kHz with a 60 to 1200 Hz range the lags run from 40 up to 800, and at
    // most half the window.
    maxLag = std::min ((int) (fs / minHz), n / 2);
    minLag = std::max ((int) (fs / maxHz), 2);

    if (maxLag <= minLag + 2)
        return;

    // The compare span is 30 ms, cut so that the largest lag stays inside the window. Under 32
    // samples, the search ends with no best lag, and `result` then gives zeros.
    width = std::min ((int) (pitchCompareSeconds * fs), n - maxLag);
    finished = width < pitchShortestCompare;
}

bool Hits::PitchSearch::advance (const float* x, int available, int steps) noexcept
{
    // Each lag's sum runs over j in the same order as a lag at a time would (the lags only sit
    // side by side), so every sum, and so the estimate, is the same to the bit.
    const auto lastCompared = (width - 1) & ~1;

    while (! finished && steps > 0)
    {
        const auto lanes = std::min (lagBatch, maxLag - tau + 1);

        // Does nothing until every sample this batch of lags reads has arrived; the caller tries
        // again later with more.
        if (lastCompared + tau + lanes - 1 >= available)
            return false;

        const auto end = (int) std::min<std::int64_t> (width, (std::int64_t) j + 2 * (std::int64_t) steps);
        // `(end - j + 1) / 2` is the number of even-stepped indices just compared.
        steps -= (end - j + 1) / 2;
        const auto* lagged = x + tau;

        if (lanes == lagBatch)
        {
            // The sums are added up in a local copy; the order of the additions is unchanged.
            float s[lagBatch];
            std::copy (sums, sums + lagBatch, s);

            for (int k = j; k < end; k += 2)
                for (int q = 0; q < lagBatch; ++q)
                {
                    const auto delta = x[k] - lagged[k + q];
                    s[q] += delta * delta;
                }

            std::copy (s, s + lagBatch, sums);
        }
        else
        {
            for (int k = j; k < end; k += 2)
                for (int q = 0; q < lanes; ++q)
                {
                    const auto delta = x[k] - lagged[k + q];
                    sums[q] += delta * delta;
                }
        }

        j = end;

        // A batch cut short by `steps` resumes at `j` on the next call.
        if (j < width)
            return false;

        for (int q = 0; q < lanes; ++q)
        {
            const auto lag = tau + q;
            const auto d = sums[q];
            cumulative += d;
            // The cumulative mean also covers the lags below `minLag`. A zero cumulative sum
            // counts as no dip.
            const auto normalised = cumulative > 0.0f ? (float) lag * d / cumulative : 1.0f;

            if (lag >= minLag)
            {
                // While a dip under the threshold keeps falling, it replaces the best lag; the
                // first lag that does not fall ends the search.
                if (normalised < pitchThreshold && normalised < previous)
                {
                    best = lag;
                    bestValue = normalised;
                }
                else if (best > 0 && bestValue < pitchThreshold)
                {
                    finished = true;
                    return true;
                }

                // Otherwise the deepest value seen so far is kept as the fallback.
                if (normalised < bestValue)
                {
                    best = lag;
                    bestValue = normalised;
                }
            }

            previous = normalised;
        }

        tau += lanes;
        j = 0;
        std::fill (sums, sums + lagBatch, 0.0f);
        finished = tau > maxLag;
    }

    return finished;
}

void Hits::PitchSearch::result (float fs, float& frequency, float& confidence) const noexcept
{
    frequency = 0.0f;
    confidence = 0.0f;

    if (finished && best > 0)
    {
        // For example, at 48 kHz a best lag of 200 gives 240 Hz, and a value of 0.1 gives
        // confidence 0.9.
        frequency = fs / (float) best;
        confidence = std::clamp (1.0f - bestValue, 0.0f, 1.0f);
    }
}

glb::HitClass classifyHit (const Hits::HitFeatures& f) noexcept
{
    using glb::HitClass;

    const auto voiceRange = f.pitchHz > 75.0f && f.pitchHz < 420.0f;

    // The rules are tried in order, and the first that holds decides the class.
    if (f.pitchConfidence > 0.82f && f.lengthMs > pitchRulesLongerThanMs)
    {
        const auto voiced = voiceRange && f.roughness > 0.05f && f.highRatio > 0.01f && f.highRatio < 0.3f;
        return voiced ? HitClass::rost : HitClass::ton;
    }

    if (f.pitchConfidence > 0.55f && voiceRange && f.lengthMs > 60.0f && f.highRatio < 0.35f)
        return HitClass::rost;

    if (f.lengthMs < 160.0f && (f.highRatio > 0.38f || f.zeroCrossingsPerSecond > 5500.0f))
        return HitClass::tick;

    // A short hit that peaks within 20 ms and is not bright counts as a click.
    if (f.lengthMs < 160.0f && f.peakTimeMs < 20.0f)
        return HitClass::klick;

    if (f.highRatio > 0.45f && f.lengthMs < 260.0f)
        return HitClass::tick;

    if (f.highRatio > 0.3f)
        return HitClass::tick;

    return HitClass::brus;
}

bool pitchCanDecide (const Hits::HitFeatures& f) noexcept
{
    // Shorter hits never reach either pitch rule.
    return f.lengthMs > pitchRulesLongerThanMs;
}
