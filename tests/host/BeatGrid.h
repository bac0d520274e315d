#pragma once

#include "tests/host/PreparedBundle.h"
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// Hits on the beat through the bundle, as a host plays them from its timeline: whatever position
// the host reports, the groove must leave a hit on the beat on the beat.
namespace beatgrid
{
constexpr double rate = 48000.0;
constexpr double tempo = 124.0;
constexpr int blockSize = 256;
constexpr int firstBeat = 2, lastBeat = 21;

inline std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    return loadPreparedBundle (rate, blockSize);
}

inline int sampleOfBeat (int beat)
{
    return (int) std::lround (beat * rate * 60.0 / tempo);
}

/** The timeline's impulses of 0.5 on beats 2..21, played through the instance with "mangd" at the
    given normalised value; returns the left output lined up with the timeline (the host's delay
    compensation). */
inline std::vector<float> render (juce::AudioPluginInstance& instance, bool reportsOutput, float mangd)
{
    auto* amount = instance.getParameters()[3];
    EXPECT_EQ (amount->getName (100), juce::String::fromUTF8 ("Mängd"));
    amount->setValueNotifyingHost (mangd);

    const auto latency = instance.getLatencySamples();
    const auto length = sampleOfBeat (lastBeat + 2);
    std::vector<float> input ((size_t) length, 0.0f), output ((size_t) length, 0.0f);

    for (int beat = firstBeat; beat <= lastBeat; ++beat)
        input[(size_t) sampleOfBeat (beat)] = 0.5f;

    // With `reportsOutput` the host tells, as Ardour does, the position of the audio the plug-in
    // hands back: the block's place on the timeline less the plug-in's latency.
    SteadyTransport timeline (rate, tempo);
    instance.setPlayHead (&timeline);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int start = 0; start < length + latency; start += blockSize)
    {
        timeline.sample = reportsOutput ? start - latency : start;

        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = start + i < length ? input[(size_t) (start + i)] : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        instance.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
            if (const auto t = start + i - latency; t >= 0 && t < length)
                output[(size_t) t] = buffer.getSample (0, i);
    }

    instance.setPlayHead (nullptr);
    return output;
}

/** Where each hit peaks, within a quarter beat of its beat. */
inline std::vector<int> hitPeaks (const std::vector<float>& y)
{
    const auto half = sampleOfBeat (1) / 4;
    std::vector<int> peaks;

    for (int beat = firstBeat; beat <= lastBeat; ++beat)
    {
        const auto at = sampleOfBeat (beat);
        auto peak = at - half;
        for (int i = at - half; i < at + half; ++i)
            if (std::abs (y[(size_t) i]) > std::abs (y[(size_t) peak]))
                peak = i;
        peaks.push_back (peak);
    }

    return peaks;
}

/** The groove at its default amount moves the hits on the beat, against the same hits with no
    groove, by a median of at most 1 ms and at most 3 ms each (a backbeat may be nudged a little). */
inline void expectHitsOnTheBeat (juce::AudioPluginInstance& instance, bool reportsOutput)
{
    const auto grooved = hitPeaks (render (instance, reportsOutput, 0.6f));
    const auto straight = hitPeaks (render (instance, reportsOutput, 0.0f));

    std::vector<double> shiftsMs;
    for (size_t i = 0; i < grooved.size(); ++i)
        shiftsMs.push_back (std::abs (grooved[i] - straight[i]) * 1000.0 / rate);

    std::sort (shiftsMs.begin(), shiftsMs.end());
    EXPECT_LE (shiftsMs[shiftsMs.size() / 2], 1.0) << "median shift (ms)";
    EXPECT_LE (shiftsMs.back(), 3.0) << "largest shift (ms)";
}
} // namespace beatgrid
