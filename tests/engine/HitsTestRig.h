#pragma once

#include "engine/EffectEngine.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** Clicks on a 124 BPM grid through a whole engine at 48 kHz, with the hit log collected as it
    is written, and a matched filter that finds the clicks again in the output. */
namespace hitsrig
{
constexpr double sampleRate = 48000.0;
constexpr double bpm = 124.0;
constexpr double samplesPerSixteenth = sampleRate * 60.0 / bpm / 4.0;   // 5806.45...
constexpr double beatsPerSample = bpm / 60.0 / sampleRate;
constexpr int blockSize = 256;
constexpr std::uint32_t seed = 8275729u;

/** The random draw behind a decision, as the engine makes it. */
inline float draw (std::int64_t index, std::uint32_t salt)
{
    return rand01 (hash3 (seed, (std::uint32_t) index, salt));
}

inline int positiveModulo (std::int64_t a, int b)
{
    return (int) (((a % b) + b) % b);
}

/** Settings under which everything after the reswing only delays: the swing macro fully open
    ("glimbo" 0.45), no tape movement, no breathing, no throws, no room, no freeze, no ring send,
    no ghosts or thinning unless a test asks for them. */
inline EngineSettings transparentSettings (int dna, float mangd, float svang)
{
    auto s = defaultEngineSettings();
    s.glimbo = 0.45f;
    s.dna = dna;
    s.mangd = mangd;
    s.svang = svang;
    s.stoka = 0.0f;
    s.band = s.tonhojd = s.tid = 0.0f;
    s.filter = 0.0f;
    s.kast = 0.0f;
    s.rum = 0.0f;
    s.isbildning = 0.0f;
    s.avfrost = false;
    s.slinga = 0.0f;
    s.mix = 1.0f;
    s.outGain = 1.0f;
    return s;
}

/** A short bright click (three decaying partials between 1.1 and 2.3 kHz) that starts at its
    peak, so the onset detector fires on its first sample. */
inline std::vector<float> clickShape (float amplitude)
{
    constexpr int length = 240;
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> shape (length);

    for (int k = 0; k < length; ++k)
    {
        const auto t = (double) k / sampleRate;
        const auto partials = std::cos (twoPi * 1100.0 * t) + std::cos (twoPi * 1700.0 * t) + std::cos (twoPi * 2300.0 * t);
        shape[(size_t) k] = (float) (amplitude / 3.0 * std::exp (-k / 40.0) * partials);
    }

    return shape;
}

/** A click of decaying noise (seeded, the same every run) that starts at its peak: long enough
    to survive the fade-in of a ghost note, and unlike any shifted copy of itself. */
inline std::vector<float> noiseClick (float amplitude, double decaySamples)
{
    std::vector<float> shape ((size_t) (6.0 * decaySamples));
    std::uint32_t state = 2463534242u;

    for (size_t k = 0; k < shape.size(); ++k)
    {
        state = xorshift32 (state);
        const auto value = k == 0 ? 1.0f : randBipolar (state);
        shape[k] = amplitude * value * (float) std::exp (-(double) k / decaySamples);
    }

    return shape;
}

/** A tone of `partials` equal harmonics of f0 (each of the given amplitude, the partials above
    the first at seeded phases) with seeded white noise of `noise` times that amplitude, `ms`
    long, rising over 3 ms and falling over the last 5 ms. One partial without noise is a plain
    sine stab. */
inline std::vector<float> toneShape (double f0, int partials, double noise, double ms, float amplitude)
{
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> shape ((size_t) (ms * 0.001 * sampleRate));
    std::uint32_t state = 2463534242u;
    std::vector<double> phases ((size_t) partials, 0.0);

    for (size_t p = 1; p < phases.size(); ++p)
    {
        state = xorshift32 (state);
        phases[p] = twoPi * rand01 (state);
    }

    for (size_t k = 0; k < shape.size(); ++k)
    {
        const auto t = (double) k / sampleRate;
        double v = 0.0;

        for (int p = 1; p <= partials; ++p)
            v += std::sin (twoPi * p * f0 * t + phases[(size_t) p - 1]);

        state = xorshift32 (state);
        v += noise * randBipolar (state);

        const auto rise = t / 0.003, fall = (double) (shape.size() - k) / (0.005 * sampleRate);
        shape[k] = (float) (amplitude * v * std::min ({ 1.0, rise, fall }));
    }

    return shape;
}

/** Dark noise (seeded white noise through two one-pole low-passes at `cutoffHz`) that comes in
    20 dB under its peak (over 2 ms), swells exponentially to the peak at `riseMs`, then fades out
    linearly over `fallMs`. The swell is slow enough for the onset detector's slow envelope to
    keep up, so it is one hit. */
inline std::vector<float> darkSwell (double riseMs, double fallMs, double cutoffHz, float amplitude)
{
    const auto rise = riseMs * 0.001 * sampleRate, fall = fallMs * 0.001 * sampleRate;
    const auto fadeIn = 0.002 * sampleRate;
    std::vector<float> shape ((size_t) (rise + fall));
    const auto c = 1.0 - std::exp (-6.283185307179586 * cutoffHz / sampleRate);
    std::uint32_t state = 2463534242u;
    double a = 0.0, b = 0.0;

    for (size_t k = 0; k < shape.size(); ++k)
    {
        state = xorshift32 (state);
        a += (randBipolar (state) - a) * c;
        b += (a - b) * c;
        const auto x = (double) k;
        const auto envelope = x < rise ? std::min (1.0, x / fadeIn) * std::pow (10.0, x / rise - 1.0)
                                       : 1.0 - (x - rise) / fall;
        shape[k] = (float) (amplitude * envelope * b);
    }

    return shape;
}

inline void addAt (std::vector<float>& signal, std::int64_t at, const std::vector<float>& shape)
{
    for (size_t k = 0; k < shape.size() && at + (std::int64_t) k < (std::int64_t) signal.size(); ++k)
        if (at + (std::int64_t) k >= 0)
            signal[(size_t) (at + (std::int64_t) k)] += shape[k];
}

/** The input sample nearest to a sixteenth (counted from the start of the run). */
inline std::int64_t sampleOfSixteenth (double sixteenth)
{
    return (std::int64_t) std::llround (sixteenth * samplesPerSixteenth);
}

inline std::unique_ptr<EffectEngine> preparedEngine()
{
    auto engine = std::make_unique<EffectEngine>();
    engine->prepare (sampleRate, 5);
    return engine;
}

struct Result
{
    std::vector<float> output;              // left channel
    std::vector<glb::DialEvent> log;        // hit-log entries in the order written
};

/** Runs a mono signal through the engine in blocks of 256 from the given beat. `beforeBlock`
    may change the settings or the engine between blocks (it gets the block's first sample). */
inline Result run (EffectEngine& engine, EngineSettings settings, const std::vector<float>& input,
                   double startBeat = 0.0, bool playing = true,
                   const std::function<void (EffectEngine&, EngineSettings&, std::int64_t)>& beforeBlock = {})
{
    Result result;
    result.output.resize (input.size());
    std::vector<float> left (blockSize), right (blockSize);

    for (size_t done = 0; done < input.size(); done += blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, input.size() - done);
        std::copy_n (input.begin() + (std::ptrdiff_t) done, n, left.begin());
        std::copy_n (input.begin() + (std::ptrdiff_t) done, n, right.begin());

        if (beforeBlock)
            beforeBlock (engine, settings, (std::int64_t) done);

        const auto indexBefore = engine.getHits().getLogIndex();
        engine.process (settings, bpm, startBeat + (double) done * beatsPerSample, playing, left.data(), right.data(), n);

        for (auto i = indexBefore; i != engine.getHits().getLogIndex(); i = (i + 1) % glb::hitLogSize)
            result.log.push_back (engine.getHits().getLog()[i]);

        // A long hit's entry gets its final class (and a late throw) when the second look settles
        // it, after the entry was written: the newest 48 entries are read again.
        const auto kept = std::min (result.log.size(), (size_t) glb::hitLogSize);
        for (size_t k = 0; k < kept; ++k)
            result.log[result.log.size() - 1 - k] = engine.getHits().getLog()[(engine.getHits().getLogIndex() + glb::hitLogSize - 1 - (int) k) % glb::hitLogSize];

        std::copy_n (left.begin(), n, result.output.begin() + (std::ptrdiff_t) done);
    }

    return result;
}

inline std::vector<glb::DialEvent> hitsOnly (const std::vector<glb::DialEvent>& log)
{
    std::vector<glb::DialEvent> hits;
    std::copy_if (log.begin(), log.end(), std::back_inserter (hits), [] (const auto& e) { return e.ghost == 0; });
    return hits;
}

inline std::vector<glb::DialEvent> ghostsOnly (const std::vector<glb::DialEvent>& log)
{
    std::vector<glb::DialEvent> ghosts;
    std::copy_if (log.begin(), log.end(), std::back_inserter (ghosts), [] (const auto& e) { return e.ghost != 0; });
    return ghosts;
}

/** Two one-pole low-passes at 3 kHz. */
inline std::vector<float> darkened (const std::vector<float>& x)
{
    const auto c = (float) (1.0 - std::exp (-6.283185307179586 * 3000.0 / sampleRate));
    std::vector<float> y (x.size());
    float a = 0.0f, b = 0.0f;

    for (size_t i = 0; i < x.size(); ++i)
    {
        a += (x[i] - a) * c;
        b += (a - b) * c;
        y[i] = b;
    }

    return y;
}

/** A click as it leaves the engine unmoved at gain 1, and where it lies relative to the input
    click: the matched filter for `findClicks`. */
struct ClickTemplate
{
    std::vector<float> shape;
    std::int64_t latency = 0;       // output position of the template start minus the input click position
    double energy = 0.0;
    double smoothedEnergy = 0.0;        // of the template darkened as `darkened` does
};

inline ClickTemplate measureClickTemplate (const std::vector<float>& click)
{
    auto engine = preparedEngine();
    const std::int64_t at = 24000;
    std::vector<float> input ((size_t) at + 12000, 0.0f);
    addAt (input, at, click);

    // mangd 0: the click is analysed but neither moved nor turned up or down.
    const auto result = run (*engine, transparentSettings (0, 0.0f, 1.0f), input);

    std::int64_t peakAt = 0;
    for (size_t i = 0; i < result.output.size(); ++i)
        if (std::abs (result.output[i]) > std::abs (result.output[(size_t) peakAt]))
            peakAt = (std::int64_t) i;

    ClickTemplate t;
    const auto start = peakAt - 32;
    t.shape.assign (result.output.begin() + (std::ptrdiff_t) start, result.output.begin() + (std::ptrdiff_t) (start + 320));
    t.latency = start - at;

    for (auto v : t.shape)
        t.energy += (double) v * v;

    const auto smoothed = darkened (result.output);
    for (auto i = start; i < start + 320; ++i)
        t.smoothedEnergy += (double) smoothed[(size_t) i] * smoothed[(size_t) i];

    return t;
}

struct FoundClick
{
    std::int64_t inputPosition = 0;     // where an unmoved click would have been in the input
    double level = 0.0;                 // RMS against the template's, 1 = the template's level
};

/** Every place where the output holds the click's shape (normalised correlation with the
    template of 0.8 or more, the best within 48 samples) at `minimumLevel` of the template's level
    or more, mapped back to input positions. */
inline std::vector<FoundClick> findClicks (const std::vector<float>& output, const ClickTemplate& t,
                                           double minimumLevel = 0.4)
{
    constexpr double minimumLikeness = 0.8;
    constexpr std::int64_t neighbourhood = 48;
    const auto length = (std::int64_t) t.shape.size();
    const auto total = std::max<std::int64_t> ((std::int64_t) output.size() - length, 0);

    // The level from the energy below about 3 kHz: the click's bright start loses a little to
    // the fractional delay of a move, which would otherwise count as a quieter click.
    const auto smoothed = darkened (output);
    std::vector<double> energy (output.size() + 1, 0.0), smoothedEnergy (output.size() + 1, 0.0);
    for (size_t i = 0; i < output.size(); ++i)
    {
        energy[i + 1] = energy[i] + (double) output[i] * output[i];
        smoothedEnergy[i + 1] = smoothedEnergy[i] + (double) smoothed[i] * smoothed[i];
    }

    const auto levelAt = [&] (std::int64_t p)
    { return std::sqrt ((smoothedEnergy[(size_t) (p + length)] - smoothedEnergy[(size_t) p]) / t.smoothedEnergy); };

    std::vector<double> likeness ((size_t) total, 0.0);

    for (std::int64_t p = 0; p < total; ++p)
    {
        const auto windowEnergy = energy[(size_t) (p + length)] - energy[(size_t) p];
        if (levelAt (p) < minimumLevel || windowEnergy <= 0.0)
            continue;

        double dot = 0.0;
        for (std::int64_t k = 0; k < length; ++k)
            dot += (double) output[(size_t) (p + k)] * t.shape[(size_t) k];

        likeness[(size_t) p] = dot / std::sqrt (windowEnergy * t.energy);
    }

    std::vector<FoundClick> found;

    for (std::int64_t p = 0; p < total; ++p)
    {
        if (likeness[(size_t) p] < minimumLikeness)
            continue;

        bool best = true;
        for (auto q = std::max<std::int64_t> (0, p - neighbourhood); q <= std::min (total - 1, p + neighbourhood) && best; ++q)
            if (likeness[(size_t) q] > likeness[(size_t) p] || (likeness[(size_t) q] == likeness[(size_t) p] && q < p))
                best = false;

        if (best)
            found.push_back ({ p - t.latency, levelAt (p) });
    }

    return found;
}

/** The click at the rig's standard level (0.5) and its matched filter, measured once. */
constexpr float clickLevel = 0.5f;

inline const std::vector<float>& standardClick()
{
    static const auto click = clickShape (clickLevel);
    return click;
}

inline const ClickTemplate& standardTemplate()
{
    static const auto measured = measureClickTemplate (standardClick());
    return measured;
}
} // namespace hitsrig
