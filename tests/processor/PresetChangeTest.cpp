// The user clicks through the factory presets while a steady tone plays. Every preset changes
// many values at once, continuous ones and choices alike; none of it may be heard as a click:
// the energy above 4 kHz stays far below the tone.

#include "processor/FactoryPresets.h"
#include "processor/GlimboProcessor.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double toneHz = 220.0;
constexpr float toneLevel = 0.25f;            // -12 dBFS
constexpr int blockSize = 512;
constexpr int warmUp = 24000;                 // the tone fades in under the first preset
constexpr int presetSamples = 12000;          // a new preset every 0.25 s

/** The tone fades in, so that its start is no hit either. */
float toneAt (int i)
{
    const auto fade = std::min (1.0, (double) i / (double) warmUp);
    const auto shape = 0.5 - 0.5 * std::cos (M_PI * fade);
    return toneLevel * (float) (shape * std::sin (2.0 * M_PI * toneHz * i / fs));
}

/** A host that stands at beat 0 at 124 BPM, so no ghost notes play. */
struct StoppedHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (124.0);
        info.setPpqPosition (0.0);
        info.setIsPlaying (false);
        return info;
    }
};
} // namespace

TEST (PresetChange, ClickingThroughThePresetsLeavesNoClick)
{
    auto owner = std::make_unique<GlimboProcessor>();
    auto& processor = *owner;
    processor.setPlayConfigDetails (2, 2, fs, blockSize);
    processor.prepareToPlay (fs, blockSize);

    StoppedHost host;
    processor.setPlayHead (&host);

    const auto numPresets = (int) factoryPresets().size();
    const auto total = warmUp + numPresets * presetSamples;
    std::vector<float> left ((size_t) total), right ((size_t) total);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int applied = 0;

    for (int start = 0; start < total; start += blockSize)
    {
        // Presets 1, 2, ..., 47, then 0, each applied on the message thread between two blocks.
        const auto due = start < warmUp ? 0 : 1 + (start - warmUp) / presetSamples;
        for (; applied < due; ++applied)
            processor.loadPreset ((applied + 1) % numPresets);

        const auto n = std::min (blockSize, total - start);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, toneAt (start + i)), buffer.setSample (1, i, toneAt (start + i));

        processor.processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
            left[(size_t) (start + i)] = buffer.getSample (0, i), right[(size_t) (start + i)] = buffer.getSample (1, i);
    }

    ASSERT_EQ (applied, numPresets);

    for (const auto* channel : { &left, &right })
    {
        const auto db = testsignals::energyAboveDb (*channel, warmUp, total - warmUp, 4000.0, fs);
        RecordProperty (channel == &left ? "leftAbove4kHzDb" : "rightAbove4kHzDb", std::to_string (db));
        EXPECT_LE (db, -75.0) << (channel == &left ? "left" : "right");
    }
}
