#pragma once

#include "processor/GlimboProcessor.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <vector>

/** Generated audio files and waiting helpers for the state and groove-job tests. */
namespace groovetest
{
/** A fresh empty folder under the (temporary) home folder. */
inline juce::File freshFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                      .getNonexistentChildFile ("glimbo-groove-test", "");
    folder.createDirectory();
    return folder;
}

struct Click
{
    int position;
    float amplitude;
};

/** Silence with short decaying clicks, the shape a drum machine's rim shot has to a detector. */
inline std::vector<float> clickTrack (int length, const std::vector<Click>& clicks)
{
    std::vector<float> samples ((size_t) length, 0.0f);
    constexpr int clickLength = 48;
    for (const auto& click : clicks)
        for (int i = 0; i < clickLength && click.position + i < length; ++i)
            samples[(size_t) (click.position + i)] += click.amplitude * (i % 2 == 0 ? 1.0f : -1.0f)
                                                      * std::pow (0.9f, (float) i);
    return samples;
}

/** Writes the channels (all the same length) as a 24-bit WAV file. */
inline void writeWav (const juce::File& file, double sampleRate, const std::vector<std::vector<float>>& channels)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels.size(), 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();   // the writer owns it now

    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size()));
}

/** Runs the message loop until `done` holds or the time runs out; true when it held. */
template <typename Condition>
bool pumpUntil (Condition done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Waits for `done` without running the message loop, so posted messages stay undelivered. */
template <typename Condition>
bool waitWithoutDelivering (Condition done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

/** Waits until the processor's pool is idle, then delivers what the jobs posted. */
inline void finishJobs (GlimboProcessor& processor)
{
    ASSERT_TRUE (pumpUntil ([&] { return processor.jobPool.getNumJobs() == 0; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

/** A host that reports a steady tempo while playing. */
struct SteadyTempoPlayHead : juce::AudioPlayHead
{
    explicit SteadyTempoPlayHead (double tempo) : bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (0.0);
        info.setIsPlaying (true);
        return info;
    }

    double bpm;
};

/** Prepares the processor and runs one silent stereo block with the host at the given tempo. */
inline void runOneBlock (GlimboProcessor& processor, SteadyTempoPlayHead& host)
{
    constexpr int blockSize = 512;
    processor.setPlayHead (&host);
    processor.prepareToPlay (22050.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

inline float plainValue (GlimboProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace groovetest
