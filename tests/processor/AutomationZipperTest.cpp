// A host automates one parameter at a time over its whole range, one value per block, while a
// steady low tone plays. Whatever the block size, the output must not buzz at the block rate:
// the energy above 4 kHz stays far below the tone. The same holds with every value held still
// while the host's transport stands.

#include "processor/GlimboProcessor.h"
#include "tests/engine/EffectEngineProbe.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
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
    bool throwing = false;                    // the throw send held open, so the echoes are heard
};

using testSupport::operator<<;

std::string describe (const SweepCase& c)
{
    return std::string (c.parameter) + " " + std::to_string (c.blockSize) + (c.roomOpen ? " room open" : "")
           + (c.throwing ? " thrown" : "");
}

/** The tone fades in, so that its start is no hit either. */
float toneAt (int i)
{
    const auto fade = std::min (1.0, (double) i / (double) warmUp);
    const auto shape = 0.5 - 0.5 * std::cos (M_PI * fade);
    return toneLevel * (float) (shape * std::sin (2.0 * M_PI * toneHz * i / fs));
}

/** A host at 124 BPM, from beat 0 unless told otherwise. While it plays (automation is read while
    the song plays) the position moves on block by block; while it stands it reports one position
    for every block, as most hosts do. */
struct TestHost : juce::AudioPlayHead
{
    static constexpr double bpm = 124.0;
    double beat = 0.0;                        // of the next block's first sample
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (beat);
        info.setIsPlaying (playing);
        return info;
    }

    void blockDone (int numSamples)
    {
        if (playing)
            beat += numSamples * bpm / 60.0 / fs;
    }
};

/** A processor that hears no musical events of its own in the tone. Hits, the ghost notes that
    replay them and the automatic freeze are not zipper noise: the least sensitive onset detector
    hears none in a steady tone (only the tone's very start, long before the measurement), the
    custom groove (EGEN, all zero while no drum loop was analysed) asks for no ghost notes, and
    the freeze is never drawn. On the heap: the processor is too large for a test thread's stack
    under the sanitizers. */
std::unique_ptr<GlimboProcessor> makeQuietProcessor()
{
    auto processor = std::make_unique<GlimboProcessor>();

    for (const auto* id : { "kanslighet", "isbildning" })
        processor->parameters.getParameter (id)->setValueNotifyingHost (0.0f);
    processor->parameters.getParameter ("dna")->setValueNotifyingHost (1.0f);
    return processor;
}

/** Plays the tone through the processor in blocks; `beforeBlock` is called with each block's
    first sample, to move a parameter. */
std::vector<float> renderTone (GlimboProcessor& processor, TestHost& host, int blockSize,
                               const std::function<void (int)>& beforeBlock)
{
    processor.setPlayConfigDetails (2, 2, fs, blockSize);
    processor.prepareToPlay (fs, blockSize);

    const auto total = warmUp + measured;
    std::vector<float> out ((size_t) total);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    processor.setPlayHead (&host);
    int eventsBeforeMeasuring = 0;

    for (int start = 0; start < total; start += blockSize)
    {
        if (start <= warmUp)
            eventsBeforeMeasuring = processor.engine.getHits().getLogIndex();

        const auto n = std::min (blockSize, total - start);
        beforeBlock (start);

        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, toneAt (start + i)), buffer.setSample (1, i, toneAt (start + i));

        processor.processBlock (buffer, midi);
        host.blockDone (n);

        for (int i = 0; i < n; ++i)
            out[(size_t) (start + i)] = buffer.getSample (0, i);
    }

    processor.setPlayHead (nullptr);
    EXPECT_EQ (processor.engine.getHits().getLogIndex(), eventsBeforeMeasuring) << "a hit or ghost note would be measured too";
    return out;
}

std::vector<float> renderSweep (const SweepCase& c)
{
    auto owner = makeQuietProcessor();
    auto& processor = *owner;

    // At the defaults the room is barely open: what its shape does is heard only with it open.
    if (c.roomOpen)
        for (const auto* id : { "glimbo", "rum" })
            processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);

    auto* swept = processor.parameters.getParameter (c.parameter);
    TestHost host;

    auto out = renderTone (processor, host, c.blockSize, [&] (int start)
    {
        // The echoes of what the throws control sound only while a throw is open: the whole tone
        // is thrown, as a window a hit would open.
        if (start == 0 && c.throwing)
            EffectEngineProbe::throws (processor.engine).addWindow (0, warmUp + measured);

        const auto t = (double) std::max (0, start - warmUp) / fs;
        swept->setValueNotifyingHost ((float) (0.5 - 0.5 * std::cos (2.0 * M_PI * sweepHz * t)));
    });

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

    float largestStep = 0.0f;
    for (int i = warmUp + 1; i < warmUp + measured; ++i)
        largestStep = std::max (largestStep, std::abs (out[(size_t) i] - out[(size_t) i - 1]));
    RecordProperty ("largestStep", std::to_string (largestStep));
    EXPECT_LT (db, c.ceilingDb);
}

/** Every continuous parameter, each at a small, a usual and a large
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

    // The echoes' feedback and darkness, heard with a throw held open.
    for (const auto* id : { "aterkoppling", "kastmorker" })
        for (const auto blockSize : { 64, 512, 2048 })
            cases.push_back ({ id, blockSize, -80.0, false, true });

    return cases;
}

INSTANTIATE_TEST_SUITE_P (
    OneValuePerBlock, AutomationSweep, ::testing::ValuesIn (sweepCases()),
    [] (const ::testing::TestParamInfo<SweepCase>& sweep) { return testSupport::caseName (describe (sweep.param), sweep.index); });

//==============================================================================
namespace
{
struct HeldCase
{
    float tid;                                // depth of the tape's bar bend
    float filter;                             // depth of the breathing filter
    int blockSize;
};

std::string describe (const HeldCase& c)
{
    return "tid " + juce::String (c.tid).toStdString() + " filter " + juce::String (c.filter).toStdString() + " "
           + std::to_string (c.blockSize);
}

/** Where the transport stands: a quarter into the phrase of 8 bars (the default), where the breathing filter moves
    fastest, and a beat into a bar, where the bend is well under way. */
constexpr double standingBeat = 9.0;

class HeldStillWhileTheHostStands : public ::testing::TestWithParam<HeldCase> {};
} // namespace

/** The tape's bar bend and the breathing filter follow the heard beat. A host that stands reports
    the same position for every block; were the beat taken from it as it is, both would jump back
    to that position at every block edge and buzz at the block rate. */
TEST_P (HeldStillWhileTheHostStands, LeavesNoBuzzAboveFourKilohertz)
{
    const auto& c = GetParam();
    auto owner = makeQuietProcessor();
    auto& processor = *owner;
    processor.parameters.getParameter ("tid")->setValueNotifyingHost (c.tid);
    processor.parameters.getParameter ("filter")->setValueNotifyingHost (c.filter);

    TestHost host;
    host.playing = false;
    host.beat = standingBeat;

    const auto out = renderTone (processor, host, c.blockSize, [] (int) {});
    const auto db = testsignals::energyAboveDb (out, warmUp, measured, 4000.0, fs);
    RecordProperty ("energyAbove4kHzDb", std::to_string (db));
    EXPECT_LT (db, -100.0);
}

/** Both at full depth at a small, a usual and a large block; the breathing filter alone moves
    less, and its jumps are heard at long blocks. */
INSTANTIATE_TEST_SUITE_P (
    TapeAndBreath, HeldStillWhileTheHostStands,
    ::testing::Values (HeldCase { 1.0f, 1.0f, 64 }, HeldCase { 1.0f, 1.0f, 512 }, HeldCase { 1.0f, 1.0f, 2048 },
                       HeldCase { 0.0f, 1.0f, 2048 }),
    [] (const ::testing::TestParamInfo<HeldCase>& held) { return testSupport::caseName (describe (held.param), held.index); });
