#include "engine/EffectEngine.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The dearest single sample of a long hit: one 200 ms hit (steady noise, where no pitch is
// found and the pitch search reads every lag, or a 220 Hz sine stab) through a whole engine, one
// sample per process() call, each call timed. "worst_sample_us" is the slowest call from just
// before the hit on (each call's cost the least over the runs, so that a preempted call does
// not count). The analysis of the hit, both looks and the settling, lies inside those calls.

namespace
{
constexpr double tempo = 124.0;

enum class Shape
{
    noise,
    tone
};

std::vector<float> longHit (double fs, Shape shape)
{
    std::vector<float> x ((size_t) (0.5 * fs), 0.0f);
    const auto at = (size_t) (0.1 * fs);        // after the engine has settled from prepare
    std::uint32_t state = 2463534242u;

    for (size_t k = 0; k < (size_t) (0.2 * fs); ++k)
    {
        const auto t = (double) k / fs;
        const auto envelope = std::min ({ 1.0, t / 0.002, (0.2 - t) / 0.005 });

        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const auto noise = (double) (state >> 8) / 8388608.0 - 1.0;

        x[at + k] = (float) (0.4 * envelope * (shape == Shape::noise ? noise : std::sin (6.283185307179586 * 220.0 * t)));
    }

    return x;
}

EngineSettings settingsWithThrows()
{
    auto s = defaultEngineSettings();
    for (auto& on : s.throwClass)
        on = true;
    return s;
}

/** Only the classes the second look gives may be thrown, at full chance: the sine stab, put on
    the last beat of bar 15, is thrown when its pitch settles it, and the throws make up for the
    send its window has missed. */
EngineSettings settingsWithLateThrows()
{
    auto s = defaultEngineSettings();
    s.glimbo = 0.9f;
    s.kast = 1.0f;
    for (int c = 0; c < 5; ++c)
        s.throwClass[c] = c >= (int) glb::HitClass::rost;
    return s;
}

void worstSample (benchmark::State& state, double fs, Shape shape, bool thrownLate = false)
{
    const auto input = longHit (fs, shape);
    const auto settings = thrownLate ? settingsWithLateThrows() : settingsWithThrows();
    const auto beatsPerSample = tempo / 60.0 / fs;
    const auto startBeat = thrownLate ? 63.0 - 0.1 * tempo / 60.0 : 0.0;
    auto engine = std::make_unique<EffectEngine>();

    // Each sample's cost is the least over the runs: the work of a sample is the same in every
    // run, a preemption or an interrupt is not.
    std::vector<double> costs (input.size(), 1.0e9);

    for (auto _ : state)
    {
        state.PauseTiming();
        engine->prepare (fs, 5, 1);
        state.ResumeTiming();

        for (size_t i = 0; i < input.size(); ++i)
        {
            auto left = input[i], right = input[i];
            const auto begin = std::chrono::steady_clock::now();
            engine->process (settings, tempo, startBeat + (double) i * beatsPerSample, true, &left, &right, 1);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (left);
            costs[i] = std::min (costs[i], std::chrono::duration<double, std::micro> (end - begin).count());
        }
    }

    // From just before the hit on: the first calls after prepare touch cold memory.
    const auto hitStart = (size_t) (0.09 * fs);
    state.counters["worst_sample_us"] = *std::max_element (costs.begin() + (long) hitStart, costs.end());
}
} // namespace

BENCHMARK_CAPTURE (worstSample, noise48k, 48000.0, Shape::noise)->Unit (benchmark::kMillisecond)->Iterations (30);
BENCHMARK_CAPTURE (worstSample, tone48k, 48000.0, Shape::tone)->Unit (benchmark::kMillisecond)->Iterations (30);
BENCHMARK_CAPTURE (worstSample, noise96k, 96000.0, Shape::noise)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (worstSample, tone96k, 96000.0, Shape::tone)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (worstSample, noise192k, 192000.0, Shape::noise)->Unit (benchmark::kMillisecond)->Iterations (12);
BENCHMARK_CAPTURE (worstSample, tone192k, 192000.0, Shape::tone)->Unit (benchmark::kMillisecond)->Iterations (12);
BENCHMARK_CAPTURE (worstSample, toneThrownLate48k, 48000.0, Shape::tone, true)->Unit (benchmark::kMillisecond)->Iterations (30);
BENCHMARK_CAPTURE (worstSample, toneThrownLate192k, 192000.0, Shape::tone, true)->Unit (benchmark::kMillisecond)->Iterations (12);
