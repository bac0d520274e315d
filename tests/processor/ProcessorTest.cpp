/*
 * Tests the processor one piece at a time and then as a whole: readTransport and forEachChunk as
 * free functions, then readSettings and readFeedParams on values set through setRaw, then
 * processBlock and processBlockBypassed across prepare states, rates, layouts and hostile input. A
 * fake play head stands in for the host's transport. playImpulse drives a processor block by block
 * so its output can be compared sample for sample. Each test builds its own GlimboProcessor, so no
 * state carries from one test to the next, though the latency and survival tests re-prepare one
 * instance at several rates.
 */
#include "processor/GlimboProcessor.h"
#include "processor/ParameterLayout.h"
#include "processor/Transport.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <cmath>
#include <optional>
#include <random>

namespace
{
// Play head whose answer is set per case; an empty position models a host that reports nothing, so
// readTransport must fall back to its own values.
struct FakePlayHead : juce::AudioPlayHead
{
    std::optional<PositionInfo> position;
    // Turns the std::optional into the juce::Optional the interface returns, giving an empty one
    // when no position was set.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! position)
            return {};
        return *position;
    }
};

// Tempo and position are left unset when their optional is empty, so the PositionInfo reports them
// as absent rather than as zero; the playing flag is always set.
juce::AudioPlayHead::PositionInfo makePosition (std::optional<double> bpm, std::optional<double> ppq, bool playing)
{
    juce::AudioPlayHead::PositionInfo info;
    if (bpm)
        info.setBpm (*bpm);
    if (ppq)
        info.setPpqPosition (*ppq);
    info.setIsPlaying (playing);
    return info;
}

// Takes a value in the parameter's own units and converts it to 0..1 through the parameter's
// range, the way a host sets it; the raw value the processor then holds is the plain number again,
// which is what readSettings and readFeedParams read.
void setRaw (GlimboProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}
} // namespace

// The cases fix the fallback rules. A tempo that is not finite and positive counts as absent and
// gives 124, and a present tempo is held to 40..300. A missing or non-finite position gives the
// own beat passed in (7.5 here). Playing follows the host unless neither tempo nor position is
// usable, and then it is true: -120 BPM with no position counts as neither, so playing is true
// though the host says stopped.
TEST (Transport, HostValuesAndDefaults)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    // bpm, ppq and hostPlaying go into the play head; tempo, beat and playing are what
    // readTransport must return.
    struct Case
    {
        const char* what;
        std::optional<double> bpm, ppq;
        bool hostPlaying;
        double tempo, beat;
        bool playing;
    };
    const Case cases[] = {
        { "tempo and position", 128.0, 16.0, false, 128.0, 16.0, false },
        { "tempo only: own position", 130.0, std::nullopt, false, 130.0, 7.5, false },
        { "position only: 124 BPM", std::nullopt, 3.0, true, 124.0, 3.0, true },
        { "neither: playing regardless", std::nullopt, std::nullopt, false, 124.0, 7.5, true },
        { "slow tempo held at 40", 20.0, 0.0, true, 40.0, 0.0, true },
        { "fast tempo held at 300", 400.0, 0.0, true, 300.0, 0.0, true },
        { "40 passes", 40.0, 0.0, true, 40.0, 0.0, true },
        { "300 passes", 300.0, 0.0, true, 300.0, 0.0, true },
        { "NaN tempo is absent", nan, 2.0, false, 124.0, 2.0, false },
        { "infinite tempo is absent", inf, 2.0, false, 124.0, 2.0, false },
        { "zero tempo is absent", 0.0, 2.0, false, 124.0, 2.0, false },
        { "negative tempo is absent", -120.0, std::nullopt, false, 124.0, 7.5, true },
        { "NaN position is absent", 120.0, nan, false, 120.0, 7.5, false },
        { "infinite position is absent", std::nullopt, -inf, false, 124.0, 7.5, true },
    };

    for (const auto& c : cases)
    {
        FakePlayHead head;
        head.position = makePosition (c.bpm, c.ppq, c.hostPlaying);
        const auto t = readTransport (&head, 7.5);
        EXPECT_EQ (t.tempo, c.tempo) << c.what;
        EXPECT_EQ (t.beat, c.beat) << c.what;
        EXPECT_EQ (t.playing, c.playing) << c.what;
    }

    // A null play head is treated like a host with nothing usable: default tempo, the given beat,
    // and playing.
    const auto none = readTransport (nullptr, 2.25);
    EXPECT_EQ (none.tempo, 124.0);
    EXPECT_EQ (none.beat, 2.25);
    EXPECT_TRUE (none.playing);

    FakePlayHead silent;   // a play head that returns no position
    const auto noPosition = readTransport (&silent, 1.0);
    EXPECT_EQ (noPosition.tempo, 124.0);
    EXPECT_EQ (noPosition.beat, 1.0);
    EXPECT_TRUE (noPosition.playing);
}

TEST (Transport, MonoChunksCoverTheBlock)
{
    std::vector<std::pair<int, int>> chunks;
    // 5000 samples in chunks of at most 2048 give two full chunks and then 5000 - 4096 = 904, in
    // order and without gaps.
    forEachChunk (5000, 2048, [&] (int offset, int length) { chunks.emplace_back (offset, length); });
    const std::vector<std::pair<int, int>> expected { { 0, 2048 }, { 2048, 2048 }, { 4096, 904 } };
    EXPECT_EQ (chunks, expected);

    chunks.clear();
    // An empty block gives no call at all, not one of length zero.
    forEachChunk (0, 2048, [&] (int offset, int length) { chunks.emplace_back (offset, length); });
    EXPECT_TRUE (chunks.empty());
}

// One processor and one settings struct serve every case; each case sets one parameter and checks
// only the field it drives. For example fras 0 and 2 give 4 and 16 bars, slingakanal 1..4 gives
// slots 0..3, and ut in dB becomes a linear gain, with -24 dB giving 10^(-24/20) ≈ 0.0631 and +6
// dB giving ≈ 1.9953.
TEST (Settings, ReadSettingsConvertsToEngineUnits)
{
    GlimboProcessor p;
    EngineSettings s {};

    struct Case
    {
        const char* id;
        float raw;
        std::function<bool (const EngineSettings&)> check;
    };
    const Case cases[] = {
        { "fras", 2.0f, [] (const EngineSettings& e) { return e.frasBars == 16; } },
        { "fras", 0.0f, [] (const EngineSettings& e) { return e.frasBars == 4; } },
        { "slingakanal", 4.0f, [] (const EngineSettings& e) { return e.ringSlot == 3; } },
        { "slingakanal", 1.0f, [] (const EngineSettings& e) { return e.ringSlot == 0; } },
        { "ut", 0.0f, [] (const EngineSettings& e) { return e.outGain == 1.0f; } },
        { "ut", -24.0f, [] (const EngineSettings& e) { return std::abs (e.outGain - 0.0631f) < 1e-4f; } },
        { "ut", 6.0f, [] (const EngineSettings& e) { return std::abs (e.outGain - 1.9953f) < 1e-4f; } },
        { "dna", 7.0f, [] (const EngineSettings& e) { return e.dna == 7; } },
        { "kasttid", 3.0f, [] (const EngineSettings& e) { return e.kasttid == 3; } },
        { "kast_klick", 1.0f, [] (const EngineSettings& e) { return e.throwClass[0]; } },
        { "kast_rost", 0.0f, [] (const EngineSettings& e) { return ! e.throwClass[2]; } },
        { "avfrost", 1.0f, [] (const EngineSettings& e) { return e.avfrost; } },
        { "svang", 1.2f, [] (const EngineSettings& e) { return std::abs (e.svang - 1.2f) < 1e-6f; } },
    };

    for (const auto& c : cases)
    {
        setRaw (p, c.id, c.raw);
        readSettings (p.rawParameterValues, s);
        EXPECT_TRUE (c.check (s)) << c.id << " = " << c.raw;
    }

    // A switch at exactly 0.5 is off; values are read straight from the raw atomics.
    std::atomic<float> values[32];
    // 32 atomics, all at 0.5, are passed in place of the processor's own values, so every switch
    // sits exactly on its threshold.
    std::vector<std::atomic<float>*> raw;
    for (auto& v : values)
    {
        v = 0.5f;
        raw.push_back (&v);
    }
    readSettings (raw, s);
    for (auto on : s.throwClass)
        EXPECT_FALSE (on);
    EXPECT_FALSE (s.avfrost);
}

namespace
{
/** Every field against the engine-unit defaults of the parameter table, written out here. */
void expectTableDefaults (const EngineSettings& s)
{
    EXPECT_EQ (s.glimbo, 0.6f);
    EXPECT_EQ (s.dna, 3);
    EXPECT_EQ (s.svang, 0.8f);
    EXPECT_EQ (s.mangd, 0.6f);
    EXPECT_EQ (s.stoka, 0.3f);
    EXPECT_EQ (s.kanslighet, 0.6f);
    EXPECT_EQ (s.band, 0.3f);
    EXPECT_EQ (s.tonhojd, 0.3f);
    EXPECT_EQ (s.tid, 0.3f);
    EXPECT_EQ (s.filter, 0.25f);
    EXPECT_EQ (s.frasBars, 8);
    EXPECT_EQ (s.kast, 0.35f);
    EXPECT_EQ (s.kasttid, 0);
    EXPECT_EQ (s.aterkoppling, 0.55f);
    EXPECT_EQ (s.kastmorker, 0.5f);
    // Hit classes 2 and 3 default on; the other three default off.
    const bool throws[] = { false, false, true, true, false };
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ (s.throwClass[c], throws[c]) << "hit class " << c;
    EXPECT_EQ (s.rum, 0.25f);
    EXPECT_EQ (s.storlek, 0.6f);
    EXPECT_EQ (s.rummorker, 0.5f);
    EXPECT_EQ (s.ackord, 1);
    EXPECT_EQ (s.tonart, 9);
    EXPECT_FALSE (s.avfrost);
    EXPECT_EQ (s.frostlangd, 1);
    EXPECT_EQ (s.isbildning, 0.15f);
    EXPECT_EQ (s.slinga, 0.5f);
    EXPECT_EQ (s.ringSlot, 0);
    EXPECT_EQ (s.mix, 1.0f);
    EXPECT_EQ (s.outGain, 1.0f);
}
} // namespace

// Two routes must agree with the table written out above: the layout's defaults converted to plain
// units, and the settings the processor holds straight after construction.
TEST (Settings, DefaultsHoldUntilTheFirstBlock)
{
    GlimboProcessor p;

    // The layout's own defaults, read as the audio thread reads them, give the table's values.
    std::vector<std::atomic<float>> defaults (engineParameterIds.size());
    // Pointers are collected in engineParameterIds order, so entry i holds the default of
    // engineParameterIds[i].
    std::vector<std::atomic<float>*> raw;
    for (size_t i = 0; i < engineParameterIds.size(); ++i)
    {
        auto* parameter = p.parameters.getParameter (engineParameterIds[i]);
        ASSERT_NE (parameter, nullptr) << engineParameterIds[i];
        // getDefaultValue is in 0..1, so it is converted back to plain units, since the raw
        // atomics hold plain values.
        defaults[i] = parameter->convertFrom0to1 (parameter->getDefaultValue());
        raw.push_back (&defaults[i]);
    }
    EngineSettings read {};
    readSettings (raw, read);
    {
        SCOPED_TRACE ("read from the layout's defaults");
        expectTableDefaults (read);
    }

    // Preset 0 has been applied since construction, but no block has run.
    SCOPED_TRACE ("before the first block");
    expectTableDefaults (p.settings);
}

// byte 0, 1 and 2 give changes every 16, 32 and 64 bars and byte 3 gives 0. overgang sets the
// transition length together with byte: with byte 0, overgang 0 gives 4 bars and 1 or 2 give 8.
// matning and variation are set once and must come out unchanged as mix and variation whatever the
// other two are.
TEST (FeedParams, FromTheFourFeedParameters)
{
    struct Case
    {
        float byte, overgang;
        int changeBars, transitionBars;
    };
    const Case cases[] = {
        { 0, 0, 16, 4 }, { 0, 1, 16, 8 }, { 0, 2, 16, 8 },
        { 1, 2, 32, 16 }, { 2, 2, 64, 16 },
        { 3, 0, 0, 4 }, { 3, 2, 0, 16 },
    };

    GlimboProcessor p;
    setRaw (p, "matning", 0.25f);
    setRaw (p, "variation", 0.75f);
    for (const auto& c : cases)
    {
        setRaw (p, "byte", c.byte);
        setRaw (p, "overgang", c.overgang);
        const auto f = p.readFeedParams();
        EXPECT_EQ (f.changeBars, c.changeBars) << c.byte << "/" << c.overgang;
        EXPECT_EQ (f.transitionBars, c.transitionBars) << c.byte << "/" << c.overgang;
        EXPECT_FLOAT_EQ (f.mix, 0.25f);
        EXPECT_FLOAT_EQ (f.variation, 0.75f);
    }
}

// The values a host reads once: a single program, no MIDI in or out, a 6 s tail and 37 parameters
// in all.
TEST (Processor, NameTailProgramsAndMidi)
{
    GlimboProcessor p;
    EXPECT_EQ (p.getName(), "GLIMBO DEMO");
    EXPECT_EQ (p.getTailLengthSeconds(), 6.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "GLIMBO");
    EXPECT_EQ (p.getParameters().size(), 37);
}

// The expected values fit 0.05 s of the rate plus 64 samples: 48000 gives 2400 + 64 = 2464, and
// 22050 gives 1102.5 + 64, rounded to 1167. One processor is re-prepared at each rate, so the
// latency must follow the latest prepare, not the first.
TEST (Processor, LatencyFollowsTheSampleRate)
{
    const std::pair<double, int> table[] = {
        { 22050.0, 1167 }, { 44100.0, 2269 }, { 48000.0, 2464 },
        { 88200.0, 4474 }, { 96000.0, 4864 }, { 192000.0, 9664 },
    };
    GlimboProcessor p;
    for (const auto& [rate, latency] : table)
    {
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), latency) << rate;
    }
}

// Only mono to mono and stereo to stereo are accepted; mismatched counts and wider sets such as
// 5.1 or quad are refused.
TEST (Processor, LayoutsStereoOrMonoInEqualsOut)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::quadraphonic(), false },
    };
    GlimboProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// The ramp (i + c) × 0.001 gives every sample and channel its own value, so a shift or a channel
// swap before prepare would show as a mismatch.
TEST (Processor, BlocksBeforePrepareOrWithoutChannelsPassThrough)
{
    GlimboProcessor p;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, (float) (i + c) * 0.001f);
    const juce::AudioBuffer<float> original (buffer);

    p.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));

    // A block without channels is no block: nothing runs, the own clock stands still.
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> noChannels (0, 256);
    p.processBlock (noChannels, midi);
    EXPECT_EQ (p.ownBeatPosition, 0.0);
    EXPECT_EQ (p.engine.getView().publications(), 0);
}

namespace
{
/** Samples a host may send before the processor is ready, and what must come out. */
struct PassThroughCase
{
    float in, out;
};

using testSupport::operator<<;

// Values within ±64 pass exactly, larger finite magnitudes are held to ±64 with their sign, and
// NaN and both infinities become 0.
const PassThroughCase passThroughCases[] = {
    { 0.25f, 0.25f },
    { -1.5f, -1.5f },
    { 64.0f, 64.0f },
    { 1.0e30f, 64.0f },
    { -1.0e30f, -64.0f },
    { std::numeric_limits<float>::max(), 64.0f },
    { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    { std::numeric_limits<float>::infinity(), 0.0f },
    { -std::numeric_limits<float>::infinity(), 0.0f },
};

/** Every case in turn on both channels of one block, through the plain and the bypassed call. */
void expectCleanPassThrough (GlimboProcessor& p, bool bypassed)
{
    // All cases go into one block with one sample per case and the same values on both channels,
    // so each index maps back to its case in the failure message.
    constexpr auto count = (int) std::size (passThroughCases);
    juce::AudioBuffer<float> buffer (2, count);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < count; ++i)
            buffer.setSample (c, i, passThroughCases[i].in);

    juce::MidiBuffer midi;
    if (bypassed)
        p.processBlockBypassed (buffer, midi);
    else
        p.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (buffer.getSample (c, i), passThroughCases[i].out)
                << ::testing::PrintToString (passThroughCases[i]) << (bypassed ? " (bypassed)" : "");
}
} // namespace

// Both the plain and the bypassed path must clean the samples, though nothing has been prepared.
TEST (Processor, BeforeAPrepareAudioPassesThroughCleaned)
{
    GlimboProcessor p;
    expectCleanPassThrough (p, false);
    expectCleanPassThrough (p, true);
}

TEST (Processor, APrepareWithoutAUsableRateLeavesItUnprepared)
{
    // Zero, negative, NaN and infinite rates are all unusable: the latency stays 0 and audio
    // passes through cleaned, as before any prepare.
    for (const auto rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity() })
    {
        GlimboProcessor p;
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), 0) << rate;
        expectCleanPassThrough (p, false);

        // A prepared processor that is then given no usable rate passes through again.
        GlimboProcessor again;
        again.prepareToPlay (48000.0, 512);
        again.prepareToPlay (rate, 512);
        EXPECT_EQ (again.getLatencySamples(), 0) << rate;
        expectCleanPassThrough (again, false);

        // A later usable rate prepares it fully again, with the 44100 latency of 2269.
        again.prepareToPlay (44100.0, 512);
        EXPECT_EQ (again.getLatencySamples(), 2269) << rate;
    }
}

namespace
{
/** Plays an impulse of 0.5 at sample `at` through blocks of 512, bypassed as the pattern says,
    and returns channel 0 and 1 of the output. */
std::vector<float> playImpulse (GlimboProcessor& p, int at, int blocks, const std::vector<bool>& bypassed,
                                std::vector<float>* right = nullptr)
{
    constexpr int blockSize = 512;
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        // The impulse lands in block at / 512 at offset at % 512, so at = 300 is block 0, sample
        // 300; left gets 0.5 and right -0.25 so a channel swap would show.
        if (at / blockSize == b)
        {
            buffer.setSample (0, at % blockSize, 0.5f);
            buffer.setSample (1, at % blockSize, -0.25f);
        }

        // The pattern repeats over the blocks by index modulo its length, so { true } bypasses
        // every block.
        if (bypassed[(size_t) b % bypassed.size()])
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
        {
            out.push_back (buffer.getSample (0, i));
            if (right != nullptr)
                right->push_back (buffer.getSample (1, i));
        }
    }
    return out;
}
} // namespace

// At each rate the bypassed output must be the input delayed by exactly getLatencySamples: the
// impulse on both channels and silence everywhere else.
TEST (Processor, BypassDelaysTheInputByTheReportedLatency)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        GlimboProcessor p;
        p.prepareToPlay (rate, 512);
        const auto latency = p.getLatencySamples();

        // Bypassed throughout: the input itself, exactly the latency late, and nothing else.
        std::vector<float> right;
        // latency / 512 + 2 blocks reach past the delayed impulse: at 48000 that is 4 + 2 = 6
        // blocks or 3072 samples, and the impulse comes out at 100 + 2464 = 2564.
        const auto out = playImpulse (p, 100, latency / 512 + 2, { true }, &right);
        for (int i = 0; i < (int) out.size(); ++i)
        {
            ASSERT_EQ (out[(size_t) i], i == 100 + latency ? 0.5f : 0.0f) << rate << " at " << i;
            ASSERT_EQ (right[(size_t) i], i == 100 + latency ? -0.25f : 0.0f) << rate << " at " << i;
        }
    }
}

TEST (Processor, ASwitchIntoBypassKeepsTheTiming)
{
    // The impulse enters while the effect runs and leaves while bypassed: the bypass path has
    // heard it all along and plays it at the latency, as the effect would have.
    GlimboProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto latency = p.getLatencySamples();
    ASSERT_EQ (latency, 2464);

    // Block 0 runs the effect and blocks 1 to 7 are bypassed; the impulse at 300 must come out at
    // 300 + 2464 = 2764, in block 5.
    std::vector<bool> pattern (8, true);
    pattern[0] = false;
    const auto out = playImpulse (p, 300, 8, pattern);
    // Block 0 holds the effect's own output, so only the bypassed blocks from sample 512 on are
    // checked.
    for (int i = 512; i < (int) out.size(); ++i)
        ASSERT_EQ (out[(size_t) i], i == 300 + latency ? 0.5f : 0.0f) << i;
}

// With one channel the delay applies to that channel alone: at 48000 the impulse at 7 must come
// out at 7 + 2464 = 2471, inside the 7 × 512 = 3584 samples played.
TEST (Processor, MonoBypassDelaysItsOneChannel)
{
    GlimboProcessor p;
    ASSERT_TRUE (p.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    p.prepareToPlay (48000.0, 512);
    const auto latency = p.getLatencySamples();

    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int b = 0; b < 7; ++b)
    {
        juce::AudioBuffer<float> buffer (1, 512);
        buffer.clear();
        if (b == 0)
            buffer.setSample (0, 7, 0.5f);
        p.processBlockBypassed (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    for (int i = 0; i < (int) out.size(); ++i)
        ASSERT_EQ (out[(size_t) i], i == 7 + latency ? 0.5f : 0.0f) << i;
}

// Without a play head the processor moves its own beat on by each block at the default 124 BPM:
// 480 samples at 48000 Hz are 0.01 s, times 124 / 60 beats per second, about 0.02067 beats.
TEST (Processor, OwnBeatAdvancesWithoutAPlayHead)
{
    GlimboProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    // A note-on goes in so the test can check that the block leaves the MIDI buffer empty.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);

    juce::AudioBuffer<float> buffer (2, 480);
    buffer.clear();
    p.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_NEAR (p.ownBeatPosition, 480 * 124.0 / 60.0 / 48000.0, 1e-12);

    const auto before = p.ownBeatPosition;
    // A zero-length block must not move the beat; the next 480-sample block then adds the same
    // step again.
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    EXPECT_EQ (p.ownBeatPosition, before);

    p.processBlock (buffer, midi);
    EXPECT_NEAR (p.ownBeatPosition, 2 * 480 * 124.0 / 60.0 / 48000.0, 1e-12);
}

// The mono block is compared, exactly, with the mean of the engine's two outputs when both
// channels get the same input in chunks of 2048 at each chunk's own beat, so tempo, beat, playing
// flag and chunk bounds must all match those the processor uses.
TEST (Processor, MonoIsTheMeanOfTheEngineOnTwoEqualChannelsInChunks)
{
    constexpr int n = 5000;
    const auto input = testsignals::noise (n, 17, 0.5f);

    GlimboProcessor mono;
    ASSERT_TRUE (mono.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    // The block size of 5000 lets the whole input go through one processBlock call.
    mono.prepareToPlay (48000.0, n);
    juce::AudioBuffer<float> buffer (1, n);
    std::copy (input.begin(), input.end(), buffer.getWritePointer (0));
    juce::MidiBuffer midi;
    mono.processBlock (buffer, midi);

    // The same engine driven by hand: chunks of 2048, 2048 and 904 at their own beat positions.
    GlimboProcessor reference;
    // A second processor prepared the same way gives an engine in the same starting state, driven
    // with settings read from its default parameters.
    reference.prepareToPlay (48000.0, n);
    EngineSettings settings {};
    readSettings (reference.rawParameterValues, settings);
    std::vector<float> left (input), right (input);
    forEachChunk (n, 2048, [&] (int offset, int m)
    {
        // Each chunk starts at the beat of its offset at 124 BPM, so the chunk at 2048 starts at
        // 2048 × 124 / 60 / 48000 ≈ 0.0882 beats.
        const auto beat = offset * 124.0 / 60.0 / 48000.0;
        reference.engine.process (settings, 124.0, beat, true, left.data() + offset, right.data() + offset, m);
    });

    for (int i = 0; i < n; ++i)
        ASSERT_EQ (buffer.getSample (0, i), (left[(size_t) i] + right[(size_t) i]) * 0.5f) << i;
}

// One processor goes through four rates, each prepared for 4096, with block sizes 0, 1, 37 and
// 4096 plus 40 sizes drawn from a fixed seed, so a failure repeats on every run. Every output
// sample must be finite and within the ceiling.
TEST (Processor, SurvivesWhatAHostMightSend)
{
    // The limiter's ceiling, -0.3 dBFS, holds whatever comes in.
    const auto ceiling = std::pow (10.0f, -0.015f);

    GlimboProcessor p;
    juce::MidiBuffer midi;
    std::mt19937 random (1234);

    // Stops at the first bad sample and reports rate, channel and index.
    const auto expectSafe = [&] (const juce::AudioBuffer<float>& buffer, double rate)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto x = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (x)) << rate << " channel " << c << " at " << i;
                ASSERT_LE (std::abs (x), ceiling) << rate << " channel " << c << " at " << i;
            }
    };

    for (const double rate : { 44100.0, 96000.0, 48000.0, 22050.0 })
    {
        p.prepareToPlay (rate, 4096);
        std::vector<int> sizes { 0, 1, 37, 4096 };
        for (int k = 0; k < 40; ++k)
            sizes.push_back (std::uniform_int_distribution<int> (0, 4096) (random));

        for (const auto size : sizes)
        {
            juce::AudioBuffer<float> buffer (2, size);
            // The noise seed follows the size, so each block size always gets the same noise, at
            // 0.9 amplitude on both channels.
            const auto noise = testsignals::noise (size, (unsigned) size + 1, 0.9f);
            for (int c = 0; c < 2; ++c)
                std::copy (noise.begin(), noise.end(), buffer.getWritePointer (c));
            p.processBlock (buffer, midi);
            expectSafe (buffer, rate);
        }

        // One block carries NaN, both infinities and 1e30 at scattered places; the noise blocks
        // after it check that no bad value stays in the processor's state.
        juce::AudioBuffer<float> poisoned (2, 256);
        poisoned.clear();
        poisoned.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
        poisoned.setSample (1, 9, std::numeric_limits<float>::infinity());
        poisoned.setSample (0, 20, -std::numeric_limits<float>::infinity());
        poisoned.setSample (1, 30, 1.0e30f);
        p.processBlock (poisoned, midi);
        expectSafe (poisoned, rate);

        // And the blocks after it.
        for (int k = 0; k < 8; ++k)
        {
            juce::AudioBuffer<float> after (2, 1024);
            const auto noise = testsignals::noise (1024, (unsigned) k + 99, 0.9f);
            for (int c = 0; c < 2; ++c)
                std::copy (noise.begin(), noise.end(), after.getWritePointer (c));
            p.processBlock (after, midi);
            expectSafe (after, rate);
        }
    }
}
