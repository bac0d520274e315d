// A host automates one parameter at a time over its whole range, one value per block, while a
// steady low tone plays. Whatever the block size, the output must not buzz at the block rate:
// the energy above 4 kHz stays far below the tone.

#include "processor/GlimboProcessor.h"
#include "tests/engine/EffectEngineProbe.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <memory>
#include <cmath>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double toneHz = 220.0;
constexpr float toneLevel = 0.25f;            // -12 dBFS
constexpr double sweepHz = 1.0;
constexpr int warmUp = 24000;                 // the tone fades in, the value rests at its start
constexpr int measured = 1 << 17;             // 2.7 s of sweep

struct SweepCase
{
    const char* parameter;
    int blockSize;
    double ceilingDb;                         // most energy above 4 kHz, relative to the whole
    bool throwing = false;                    // the throw send held open, so the echoes are heard
};

using testSupport::operator<<;

std::string describe (const SweepCase& c)
{
    return std::string (c.parameter) + " " + std::to_string (c.blockSize) + (c.throwing ? " thrown" : "");
}

/** The tone fades in, so that its start is no hit either. */
float toneAt (int i)
{
    const auto fade = std::min (1.0, (double) i / (double) warmUp);
    const auto shape = 0.5 - 0.5 * std::cos (M_PI * fade);
    return toneLevel * (float) (shape * std::sin (2.0 * M_PI * toneHz * i / fs));
}

/** A host that stands at beat 0 at 124 BPM. */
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

std::vector<float> renderSweep (const SweepCase& c)
{
    // On the heap: the processor is too large for a test thread's stack under the sanitizers.
    auto owner = std::make_unique<GlimboProcessor>();
    auto& processor = *owner;

    // Hits, the ghost notes that replay them and the automatic freeze are musical events of
    // their own, not zipper noise: the least sensitive onset detector hears none in a steady
    // tone (only the tone's very start, long before the sweep), the stopped host plays no ghost
    // notes, and the freeze is never drawn.
    for (const auto* id : { "kanslighet", "isbildning" })
        processor.parameters.getParameter (id)->setValueNotifyingHost (0.0f);

    processor.setPlayConfigDetails (2, 2, fs, c.blockSize);
    processor.prepareToPlay (fs, c.blockSize);

    auto* swept = processor.parameters.getParameter (c.parameter);
    const auto total = warmUp + measured;
    std::vector<float> out ((size_t) total);

    // The echoes of what the throws control sound only while a throw is open: the whole tone is
    // thrown, as a window a hit would open.
    if (c.throwing)
        EffectEngineProbe::throws (processor.engine).addWindow (0, total);

    juce::AudioBuffer<float> buffer (2, c.blockSize);
    juce::MidiBuffer midi;

    StoppedHost host;
    processor.setPlayHead (&host);
    int eventsBeforeSweep = 0;

    for (int start = 0; start < total; start += c.blockSize)
    {
        if (start <= warmUp)
            eventsBeforeSweep = processor.engine.getHits().getLogIndex();

        const auto n = std::min (c.blockSize, total - start);
        const auto t = (double) std::max (0, start - warmUp) / fs;
        swept->setValueNotifyingHost ((float) (0.5 - 0.5 * std::cos (2.0 * M_PI * sweepHz * t)));

        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, toneAt (start + i)), buffer.setSample (1, i, toneAt (start + i));

        processor.processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
            out[(size_t) (start + i)] = buffer.getSample (0, i);
    }

    EXPECT_EQ (processor.engine.getHits().getLogIndex(), eventsBeforeSweep) << "a hit or ghost note would be measured too";
    if (c.throwing)
    {
        EXPECT_GT (EffectEngineProbe::throws (processor.engine).getSend(), 0.99f) << "the echoes would not be heard";
    }
    return out;
}

class AutomationSweep : public ::testing::TestWithParam<SweepCase> {};
} // namespace

TEST_P (AutomationSweep, LeavesNoBuzzAboveFourKilohertz)
{
    const auto& c = GetParam();
    const auto out = renderSweep (c);
    const auto db = testsignals::energyAboveDb (out, warmUp, measured, 4000.0, fs);
    RecordProperty ("energyAbove4kHzDb", std::to_string (db));
    EXPECT_LT (db, c.ceilingDb);
}

INSTANTIATE_TEST_SUITE_P (
    OneValuePerBlock, AutomationSweep,
    ::testing::Values (SweepCase { "ut", 32, -85.0 }, SweepCase { "ut", 512, -85.0 }, SweepCase { "ut", 2048, -85.0 },
                       SweepCase { "mix", 32, -85.0 }, SweepCase { "mix", 512, -85.0 }, SweepCase { "mix", 2048, -85.0 },
                       SweepCase { "glimbo", 32, -80.0 }, SweepCase { "glimbo", 512, -80.0 }, SweepCase { "glimbo", 2048, -80.0 },
                       SweepCase { "aterkoppling", 64, -80.0, true }, SweepCase { "aterkoppling", 512, -80.0, true },
                       SweepCase { "aterkoppling", 2048, -80.0, true }, SweepCase { "kastmorker", 64, -80.0, true },
                       SweepCase { "kastmorker", 512, -80.0, true }, SweepCase { "kastmorker", 2048, -80.0, true }),
    [] (const ::testing::TestParamInfo<SweepCase>& sweep) { return testSupport::caseName (describe (sweep.param), sweep.index); });
