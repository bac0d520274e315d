#include "engine/EffectEngine.h"
#include "engine/SharedRingLayout.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The engine's cost per 512-sample stereo block at 48 kHz. The "core_percent" counter is the
// share of one core that keeping up with real time takes, in percent (100 = the whole core).

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double tempo = 124.0;
constexpr int blockSize = 512;
constexpr int inputSeconds = 8;

/** Clicks on every sixteenth over a quiet noise bed, so that onsets, analysis and throws run. */
std::vector<float> drumLoop (std::uint32_t seed)
{
    std::vector<float> x ((size_t) (inputSeconds * sampleRate));
    auto state = seed;

    for (auto& v : x)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = 0.03f * ((float) (state >> 8) / 8388608.0f - 1.0f);
    }

    const auto spacing = (int) (sampleRate * 60.0 / tempo / 4.0);
    for (size_t at = 0; at + 400 < x.size(); at += (size_t) spacing)
        for (size_t i = 0; i < 400; ++i)
            x[at + i] += 0.7f * std::exp (-(float) i / 60.0f) * std::sin (0.31f * (float) i);

    return x;
}

EngineSettings everySectionOpen()
{
    auto s = defaultEngineSettings();
    s.glimbo = 1.0f;
    s.svang = 1.2f;
    s.mangd = 1.0f;
    s.stoka = 1.0f;
    s.kanslighet = 1.0f;
    s.band = 1.0f;
    s.tonhojd = 1.0f;
    s.tid = 1.0f;
    s.filter = 1.0f;
    s.kast = 1.0f;
    s.aterkoppling = 0.9f;
    s.kastmorker = 1.0f;
    for (auto& on : s.throwClass)
        on = true;
    s.rum = 1.0f;
    s.storlek = 1.0f;
    s.rummorker = 1.0f;
    s.isbildning = 1.0f;
    s.slinga = 1.0f;
    s.mix = 1.0f;
    return s;
}

void runEngine (benchmark::State& state, const EngineSettings& settings)
{
    auto engine = std::make_unique<EffectEngine>();
    engine->prepare (sampleRate, 5, blockSize);

    // The ring as the processor hands it over, mapped with every page present: memory here.
    std::vector<std::uint64_t> ring ((size_t) SharedRing::fileSize / sizeof (std::uint64_t));
    engine->attachSharedRing (ring.data());

    const auto inLeft = drumLoop (1u), inRight = drumLoop (2u);
    std::vector<float> left (blockSize), right (blockSize);
    const auto beatsPerBlock = blockSize * tempo / 60.0 / sampleRate;

    size_t position = 0;
    double beat = 0.0;

    const auto started = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        if (position + blockSize > inLeft.size())
            position = 0;

        std::copy_n (inLeft.begin() + (long) position, blockSize, left.begin());
        std::copy_n (inRight.begin() + (long) position, blockSize, right.begin());

        engine->process (settings, tempo, beat, true, left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());

        position += blockSize;
        beat += beatsPerBlock;
    }

    // Processing time per second of audio, as a plain number: a rate counter would print it with
    // a time unit ("9.2ms"), and a share below 0.01 with a milli prefix, so it goes out in percent.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    const auto audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["core_percent"] = benchmark::Counter (100.0 * elapsed.count() / audioSeconds);
}

void engineDefaults (benchmark::State& state)
{
    runEngine (state, defaultEngineSettings());
}

void engineEverySectionOpen (benchmark::State& state)
{
    runEngine (state, everySectionOpen());
}
} // namespace

BENCHMARK (engineDefaults)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (engineEverySectionOpen)->Unit (benchmark::kMicrosecond)->MinTime (2.0);

BENCHMARK_MAIN();
