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
// sample per process() call, each call timed. "worst_sample_us" is the slowest call of a run
// (the least over the runs, so that a preempted call does not count); "block_us" is what that
// costs a 64-sample block at most (the slowest 64 consecutive calls). The analysis of the hit,
// both looks and the settling, lies inside those calls.

namespace
{
constexpr double tempo = 124.0;
constexpr int sumSpan = 64;

enum class Shape
{
    noise,
    tone
};

std::vector<float> longHit (double fs, Shape shape)
{
    std::vector<float> x ((size_t) (0.5 * fs), 0.0f);
    const auto at = (size_t) (0.1 * fs);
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

void worstSample (benchmark::State& state, double fs, Shape shape)
{
    const auto input = longHit (fs, shape);
    const auto settings = settingsWithThrows();
    const auto beatsPerSample = tempo / 60.0 / fs;
    auto engine = std::make_unique<EffectEngine>();

    std::vector<double> costs (input.size());
    double worst = 1.0e9, worstBlock = 1.0e9;

    for (auto _ : state)
    {
        state.PauseTiming();
        engine->prepare (fs, 1);
        state.ResumeTiming();

        for (size_t i = 0; i < input.size(); ++i)
        {
            auto left = input[i], right = input[i];
            const auto begin = std::chrono::steady_clock::now();
            engine->process (settings, tempo, (double) i * beatsPerSample, true, &left, &right, 1);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (left);
            costs[i] = std::chrono::duration<double, std::micro> (end - begin).count();
        }

        double runWorst = 0.0, runBlock = 0.0, sum = 0.0;

        for (size_t i = 0; i < costs.size(); ++i)
        {
            runWorst = std::max (runWorst, costs[i]);
            sum += costs[i] - (i >= (size_t) sumSpan ? costs[i - sumSpan] : 0.0);
            runBlock = std::max (runBlock, sum);
        }

        worst = std::min (worst, runWorst);
        worstBlock = std::min (worstBlock, runBlock);
    }

    state.counters["worst_sample_us"] = worst;
    state.counters["block_us"] = worstBlock;
}
} // namespace

BENCHMARK_CAPTURE (worstSample, noise48k, 48000.0, Shape::noise)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (worstSample, tone48k, 48000.0, Shape::tone)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK_CAPTURE (worstSample, noise96k, 96000.0, Shape::noise)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK_CAPTURE (worstSample, tone96k, 96000.0, Shape::tone)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK_CAPTURE (worstSample, noise192k, 192000.0, Shape::noise)->Unit (benchmark::kMillisecond)->Iterations (6);
BENCHMARK_CAPTURE (worstSample, tone192k, 192000.0, Shape::tone)->Unit (benchmark::kMillisecond)->Iterations (6);
