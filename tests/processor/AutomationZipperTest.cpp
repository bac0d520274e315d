// A host automates one parameter at a time over its whole range, one value per block, while a
// steady low tone plays. Whatever the block size, the output must not buzz at the block rate:
// the energy above 4 kHz stays far below the tone.

#include "processor/GlimboProcessor.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <algorithm>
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
    bool roomOpen = false;                    // the macro and the room's send all the way up
};

using testSupport::operator<<;

std::string describe (const SweepCase& c)
{
    return std::string (c.parameter) + " " + std::to_string (c.blockSize) + (c.roomOpen ? " room open" : "");
}

/** The tone fades in, so that its start is no hit either. */
float toneAt (int i)
{
    const auto fade = std::min (1.0, (double) i / (double) warmUp);
    const auto shape = 0.5 - 0.5 * std::cos (M_PI * fade);
    return toneLevel * (float) (shape * std::sin (2.0 * M_PI * toneHz * i / fs));
}

/** A host that plays from beat 0 at 124 BPM (automation is read while the song plays). */
struct PlayingHost : juce::AudioPlayHead
{
    static constexpr double bpm = 124.0;
    double beat = 0.0;                        // of the next block's first sample

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (beat);
        info.setIsPlaying (true);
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
    // tone (only the tone's very start, long before the sweep), the custom groove (EGEN, all
    // zero while no drum loop was analysed) asks for no ghost notes, and the freeze is never
    // drawn.
    for (const auto* id : { "kanslighet", "isbildning" })
        processor.parameters.getParameter (id)->setValueNotifyingHost (0.0f);
    processor.parameters.getParameter ("dna")->setValueNotifyingHost (1.0f);

    // At the defaults the room is barely open: what its shape does is heard only with it open.
    if (c.roomOpen)
        for (const auto* id : { "glimbo", "rum" })
            processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);

    processor.setPlayConfigDetails (2, 2, fs, c.blockSize);
    processor.prepareToPlay (fs, c.blockSize);

    auto* swept = processor.parameters.getParameter (c.parameter);
    const auto total = warmUp + measured;
    std::vector<float> out ((size_t) total);
    juce::AudioBuffer<float> buffer (2, c.blockSize);
    juce::MidiBuffer midi;

    PlayingHost host;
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
        host.beat += n * PlayingHost::bpm / 60.0 / fs;

        for (int i = 0; i < n; ++i)
            out[(size_t) (start + i)] = buffer.getSample (0, i);
    }

    EXPECT_EQ (processor.engine.getHits().getLogIndex(), eventsBeforeSweep) << "a hit or ghost note would be measured too";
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

    float largestStep = 0.0f;
    for (int i = warmUp + 1; i < warmUp + measured; ++i)
        largestStep = std::max (largestStep, std::abs (out[(size_t) i] - out[(size_t) i - 1]));
    RecordProperty ("largestStep", std::to_string (largestStep));
    EXPECT_LT (db, c.ceilingDb);
}

/** Every continuous parameter but the throws' echo shape, each at a small, a usual and a large
    block. Those that only weigh per-hit decisions (or the feed, which has no loop here) must be
    as quiet as the ones that shape the sound. */
std::vector<SweepCase> sweepCases()
{
    std::vector<SweepCase> cases { { "ut", 32, -85.0 },     { "ut", 512, -85.0 },     { "ut", 2048, -85.0 },
                                   { "mix", 32, -85.0 },    { "mix", 512, -85.0 },    { "mix", 2048, -85.0 },
                                   { "glimbo", 32, -80.0 }, { "glimbo", 512, -80.0 }, { "glimbo", 2048, -80.0 } };

    for (const auto* id : { "tonhojd", "band", "tid", "filter", "storlek", "rummorker", "rum", "svang", "mangd",
                            "stoka", "kanslighet", "kast", "isbildning", "slinga", "slingakanal", "matning",
                            "variation" })
        for (const auto blockSize : { 64, 512, 2048 })
            cases.push_back ({ id, blockSize, -80.0 });

    // The darkness acts inside the room's one-pole dampers, whose output cannot jump: even a
    // stepped darkness stays below the others' ceiling, but far above what a glide leaves.
    for (const auto blockSize : { 64, 512, 2048 })
    {
        cases.push_back ({ "storlek", blockSize, -80.0, true });
        cases.push_back ({ "rummorker", blockSize, -100.0, true });
    }

    return cases;
}

INSTANTIATE_TEST_SUITE_P (
    OneValuePerBlock, AutomationSweep, ::testing::ValuesIn (sweepCases()),
    [] (const ::testing::TestParamInfo<SweepCase>& sweep) { return testSupport::caseName (describe (sweep.param), sweep.index); });
