/*
 * Features come from one pass over the window in measureHit, and pitch from detectPitch run over
 * at most the first 120 ms. Pitch runs only when the window is longer than 8 samples and longer
 * than 25 ms. classifyHit then tests its rules in a fixed order, and the first one that matches
 * returns. A window without a pitch estimate keeps pitchHz 0, so it never falls in the voice
 * range.
 */
#include "engine/EffectEngine.h"
#include "engine/HitClassifier.h"
#include "engine/dsp/OnePole.h"
#include <algorithm>
#include <cmath>

// What a hit window is made of (length, peak time, level, brightness, lows, pitch, roughness),
// and the rules that turn those features into a hit class.

namespace
{
constexpr float brightSplitHz = 4000.0f;
constexpr float lowSplitHz = 150.0f;
constexpr int shortestWindow = 8;

constexpr float pitchLowestHz = 60.0f;
constexpr float pitchHighestHz = 1200.0f;
constexpr float pitchNeedsSeconds = 0.025f;       // shorter windows get no pitch estimate
constexpr float pitchLongestSeconds = 0.12f;
constexpr float pitchCompareSeconds = 0.03f;
constexpr int pitchShortestCompare = 32;
constexpr float pitchThreshold = 0.15f;
} // namespace

EffectEngine::HitFeatures EffectEngine::analyseHit (const float* x, int n, float fs) noexcept
{
    auto features = measureHit (x, n, fs);

    // At 48 kHz this needs more than 1200 samples, and the pitch search sees at most 5760 of them.
    if (n > shortestWindow && n > (int) (pitchNeedsSeconds * fs))
        detectPitch (x, std::min (n, (int) (pitchLongestSeconds * fs)), fs, pitchLowestHz, pitchHighestHz,
                     features.pitchHz, features.pitchConfidence);

    return features;
}

EffectEngine::HitFeatures EffectEngine::measureHit (const float* x, int n, float fs) noexcept
{
    HitFeatures features;

    // Windows of 8 samples or fewer return the default features without touching x.
    if (n <= shortestWindow)
        return features;

    const auto brightCoefficient = cutoffCoefficient (brightSplitHz, fs);
    const auto lowCoefficient = cutoffCoefficient (lowSplitHz, fs);

    double total = 0.0, high = 0.0, low = 0.0;
    float lowpassBright = 0.0f, lowpassLow = 0.0f;
    float diff = 0.0f;
    float peak = 0.0f;
    int peakIndex = 0;
    int crossings = 0;

    for (int i = 0; i < n; ++i)
    {
        const auto v = x[i];
        total += (double) v * v;

        // Both low-passes start at zero, so their output settles inside the window. high is the
        // energy left above the 4 kHz low-pass, and low is the energy the 150 Hz low-pass lets
        // through.
        lowpassBright += (v - lowpassBright) * brightCoefficient;
        lowpassLow += (v - lowpassLow) * lowCoefficient;
        const auto above = v - lowpassBright;
        high += (double) above * above;
        low += (double) lowpassLow * lowpassLow;

        if (std::abs (v) > peak)
        {
            peak = std::abs (v);
            peakIndex = i;
        }

        if (i >= 1)
        {
            // Zero counts as positive, so a step from 0 to -0.1 is a crossing and one from 0 to
            // 0.1 is not.
            if ((v >= 0.0f) != (x[i - 1] >= 0.0f))
                ++crossings;

            const auto step = v - x[i - 1];
            diff += step * step;
        }
    }

    features.lengthMs = (float) n * 1000.0f / fs;
    features.peakTimeMs = (float) peakIndex * 1000.0f / fs;
    features.rms = (float) std::sqrt (total / n);
    features.peak = peak;
    // For example, 30 crossings in 480 samples at 48 kHz gives 3000 per second.
    features.zeroCrossingsPerSecond = (float) crossings * fs / (float) n;

    // A silent window keeps the default ratios and roughness, which avoids a division by zero.
    if (total > 0.0)
    {
        features.highRatio = (float) (high / total);
        features.lowRatio = (float) (low / total);
        // A constant signal gives 0. Alternating samples +a, -a give steps of 2a, so 0.5 · 4a²/a²
        // = 2, which is clamped to 1.
        features.roughness = std::clamp ((float) (0.5 * diff / total), 0.0f, 1.0f);
    }

    return features;
}

void EffectEngine::detectPitch (const float* x, int n, float fs, float minHz, float maxHz, float& frequency,
                                float& confidence) noexcept
{
    // The difference function with the cumulative-mean normalisation, every second sample
    // compared; the first dip under the threshold wins, else the deepest one. No interpolation.
    frequency = 0.0f;
    confidence = 0.0f;

    // At 48 kHz the lags run from 40 (1200 Hz) up to min(800, n/2) (60 Hz).
    const auto maxLag = std::min ((int) (fs / minHz), n / 2);
    const auto minLag = std::max ((int) (fs / maxHz), 2);

    if (maxLag <= minLag + 2)
        return;

    // j + tau stays below width + maxLag ≤ n, so the comparison never reads past the window.
    const auto width = std::min ((int) (pitchCompareSeconds * fs), n - maxLag);

    if (width < pitchShortestCompare)
        return;

    float cumulative = 0.0f;
    float previous = 1.0f;
    float bestValue = 1.0f;
    int best = 0;

    // Lags below minLag still feed the cumulative sum that normalises the later ones, but they are
    // never chosen.
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        float d = 0.0f;

        for (int j = 0; j < width; j += 2)
        {
            const auto delta = x[j] - x[j + tau];
            d += delta * delta;
        }

        cumulative += d;
        const auto normalised = cumulative > 0.0f ? (float) tau * d / cumulative : 1.0f;

        if (tau >= minLag)
        {
            // As long as the curve keeps falling under the threshold the dip moves deeper. The
            // first rise after a dip under the threshold ends the search, so an earlier, shorter
            // period wins over a later, deeper dip.
            if (normalised < pitchThreshold && normalised < previous)
            {
                best = tau;
                bestValue = normalised;
            }
            else if (best > 0 && bestValue < pitchThreshold)
            {
                break;
            }

            // Without any dip under the threshold, the lowest value seen is kept.
            if (normalised < bestValue)
            {
                best = tau;
                bestValue = normalised;
            }
        }

        previous = normalised;
    }

    if (best > 0)
    {
        // For example, best = 200 at 48 kHz gives 240 Hz, and a value of 0.1 gives confidence 0.9.
        frequency = fs / (float) best;
        confidence = std::clamp (1.0f - bestValue, 0.0f, 1.0f);
    }
}

glb::HitClass classifyHit (const EffectEngine::HitFeatures& f) noexcept
{
    using glb::HitClass;

    // Both bounds are exclusive.
    const auto voiceRange = f.pitchHz > 75.0f && f.pitchHz < 420.0f;

    if (f.pitchConfidence > 0.82f && f.lengthMs > 50.0f)
    {
        // A strongly pitched hit counts as a voice only with some roughness and a moderate share
        // of highs. Otherwise it is a tone.
        const auto voiced = voiceRange && f.roughness > 0.05f && f.highRatio > 0.01f && f.highRatio < 0.3f;
        return voiced ? HitClass::rost : HitClass::ton;
    }

    if (f.pitchConfidence > 0.55f && voiceRange && f.lengthMs > 60.0f && f.highRatio < 0.35f)
        return HitClass::rost;

    if (f.lengthMs < 160.0f && (f.highRatio > 0.38f || f.zeroCrossingsPerSecond > 5500.0f))
        return HitClass::tick;

    // An early peak means the level peaked within the first 20 ms of the window.
    if (f.lengthMs < 160.0f && f.peakTimeMs < 20.0f)
        return HitClass::klick;

    if (f.highRatio > 0.45f && f.lengthMs < 260.0f)
        return HitClass::tick;

    // This catches every remaining hit with more than 30% highs, whatever its length.
    if (f.highRatio > 0.3f)
        return HitClass::tick;

    return HitClass::brus;
}
