#include "engine/SeqLockSnapshot.h"
#include "engine/EffectEngine.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// The audio thread and the editor's timers meet in the snapshot and the GULD history. Here an
// audio thread runs the engine for about a second while a second thread reads both, far more
// often than the editor does. Under the thread sanitizer this shows any crossing that is not
// synchronised; in every build each copy it keeps must be whole.
TEST (EngineCrossing, SnapshotAndHistoryReadWhileTheAudioThreadRunsAreWhole)
{
    constexpr double rate = 48000.0;
    constexpr double bpm = 124.0;
    constexpr int blockSize = 256;

    auto engine = std::make_unique<EffectEngine>();
    engine->prepare (rate, 1);

    auto settings = defaultEngineSettings();
    settings.glimbo = 1.0f;

    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        const auto beatsPerSample = bpm / 60.0 / rate;
        double beat = 0.0;

        for (int64_t sample = 0; ! stop.load (std::memory_order_relaxed);)
        {
            // A click on every eighth note over a quiet tone, so hits are logged and the
            // history's peaks vary.
            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                const auto phase = (double) sample * beatsPerSample * 2.0;
                const auto click = phase - std::floor (phase) < 0.01 ? 0.8f : 0.0f;
                left[(size_t) i] = click + 0.05f * (float) std::sin ((double) sample * 0.05);
                right[(size_t) i] = left[(size_t) i];
            }

            engine->process (settings, bpm, beat, true, left.data(), right.data(), blockSize);
            beat += blockSize * beatsPerSample;
        }
    });

    // From the first published block on; the view before it is all zero.
    while (engine->getView().publications() < 2)
        std::this_thread::yield();

    int views = 0, badViews = 0, copies = 0, badFrames = 0;
    float lastBeat = -1.0e9f;
    std::vector<float> left, right;
    const auto deadline = juce::Time::getMillisecondCounter() + 1000;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        engine->getView().tryRead ([&] (const glb::View& view)
        {
            ++views;

            // The beat only moves on, and every field is one the engine can publish.
            const auto whole = view.beat >= lastBeat && view.eventIndex >= 0 && view.eventIndex < glb::hitLogSize
                            && view.freezeState >= 0 && view.freezeState <= 3 && std::isfinite (view.outputLevel);
            badViews += whole ? 0 : 1;
            lastBeat = view.beat;
        });

        const auto written = engine->getHistory().written.load();
        const auto count = engine->getHistory().read (written > 4800 ? written - 4800 : 0, written, left, right);
        ++copies;

        for (uint64_t j = 0; j < count; ++j)
            badFrames += (std::abs (left[j]) <= 1.0f && std::abs (right[j]) <= 1.0f) ? 0 : 1;

        const auto peak = engine->getHistory().peakOver (0, written);
        badFrames += (peak >= 0.0f && peak <= 1.0f) ? 0 : 1;
    }

    stop = true;
    audio.join();

    EXPECT_GT (views, 0);
    EXPECT_GT (copies, 0);
    EXPECT_EQ (badViews, 0);
    EXPECT_EQ (badFrames, 0);
    EXPECT_GT (engine->getHistory().written.load(), 0u);
}
