#include "files/LoopLoader.h"
#include "engine/LoopAnalysis.h"
#include <algorithm>

namespace
{
constexpr double longestSeconds = 40.0;
constexpr double shortestSeconds = 0.4;
} // namespace

std::shared_ptr<glb::Loop> loadLoop (const juce::File& file, double hostTempo, const glb::StopCheck& shouldStop)
{
    const auto gate = glb::AudioFileGate::open (file, longestSeconds, shouldStop);
    if (gate == nullptr)
        return nullptr;

    const auto& reader = gate->getReader();
    const auto sr = reader.sampleRate;
    if (reader.lengthInSamples <= 0)
        return nullptr;

    // At most 40 s at 768 kHz, so the count always fits in an int.
    const auto frames = (int) std::min ((juce::int64) (sr * longestSeconds), reader.lengthInSamples);
    if (frames < (int) (sr * shortestSeconds) || frames < 1)
        return nullptr;

    // Every frame must really be in the file: a header that promises more would otherwise
    // load as a loop that ends in silence.
    if (frames > gate->getFramesPresent())
        return nullptr;

    juce::AudioBuffer<float> input (2, frames);
    input.clear();
    if (! gate->readAll (input, frames, shouldStop))
        return nullptr;

    // The analysis is one bounded pass; a load cancelled meanwhile skips it.
    if (shouldStop && shouldStop())
        return nullptr;

    auto loop = glb::analyseLoop (input, sr, hostTempo);
    if (loop != nullptr)
        loop->name = file.getFileNameWithoutExtension();

    return loop;
}
