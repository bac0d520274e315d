#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <cstdint>
#include <memory>

/** The built bundle loaded through JUCE's VST3 hosting and prepared, with its latency already
    reported to the host; null when it does not load. */
inline std::unique_ptr<juce::AudioPluginInstance> loadPreparedBundle (double rate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::File (GLIMBO_VST3_BUNDLE).getFullPathName());

    if (types.size() != 1)
        return {};

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, blockSize, error);

    if (instance == nullptr)
        return {};

    instance->prepareToPlay (rate, blockSize);

    // The latency reaches the host through its message thread, which a loaded machine may run late.
    for (int waited = 0; instance->getLatencySamples() == 0 && waited < 5000; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return instance;
}

/** A host's transport playing at a steady tempo; `sample` is the place on the timeline it
    reports for the next block. */
struct SteadyTransport : juce::AudioPlayHead
{
    SteadyTransport (double sampleRate, double bpm) : rate (sampleRate), tempo (bpm) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (sample);
        info.setBpm (tempo);
        info.setPpqPosition ((double) sample * tempo / 60.0 / rate);
        info.setIsPlaying (true);
        return info;
    }

    std::int64_t sample = 0;
    double rate, tempo;
};
