#pragma once

#include "engine/EffectEngine.h"
#include <algorithm>
#include <memory>
#include <vector>

namespace enginetest
{
/** A stereo signal. */
struct Stereo
{
    std::vector<float> left, right;

    int size() const { return (int) left.size(); }
};

inline Stereo bothChannels (const std::vector<float>& x)
{
    return { x, x };
}

/** The latency the processor reports. */
inline int reportedLatency (const EffectEngine& engine)
{
    return engine.latencySamples();
}

/** The engine's last published view; with no block running, the read always succeeds. */
inline glb::View publishedView (const EffectEngine& engine)
{
    glb::View copy {};
    engine.getView().tryRead (copy);
    return copy;
}

/** Settings with every section closed ("glimbo" 0), so only the frame shapes the sound. */
inline EngineSettings neutralSettings (float mix)
{
    auto s = defaultEngineSettings();
    s.glimbo = 0.0f;
    s.mix = mix;
    return s;
}

inline std::unique_ptr<EffectEngine> preparedEngine (double fs)
{
    auto engine = std::make_unique<EffectEngine>();
    engine->prepare (fs, 1);   // the shortest history keeps the tests quick
    return engine;
}

/** Runs the signal through the engine in blocks of the given sizes (cycled), returning the
    output. The beat advances with the samples at the tempo. */
inline Stereo run (EffectEngine& engine, const EngineSettings& settings, Stereo signal,
                   const std::vector<int>& blockSizes = { 512 }, double bpm = 124.0, double startBeat = 0.0,
                   bool playing = true)
{
    const auto beatsPerSample = bpm / 60.0 / (double) engine.getSampleRate();
    int done = 0;

    for (size_t b = 0; done < signal.size(); ++b)
    {
        const auto n = std::min (blockSizes[b % blockSizes.size()], signal.size() - done);
        engine.process (settings, bpm, startBeat + done * beatsPerSample, playing,
                        signal.left.data() + done, signal.right.data() + done, n);
        done += n;
    }

    return signal;
}
} // namespace enginetest
