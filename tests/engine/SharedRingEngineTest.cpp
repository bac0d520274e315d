/*
 * Checks how the engine feeds the shared ring and its own history, with the ring held in plain
 * memory instead of a mapped file. The fixture owns that memory and an engine. Its prepare calls
 * the engine's prepare first and then attaches the ring, and run pushes a 220 Hz sine through the
 * engine in blocks, returning the output's two channels back to back. Each test then reads the
 * ring back through the reader's header and frame helpers. It compares the frames with the output
 * scaled by the send, and checks which slot is written, how many frames it counts and how the send
 * glides when it changes.
 */
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/SharedRingFileReader.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

// The engine writes the shared ring into memory laid out as the file, which the processor's ring
// connection maps (tests/files, tests/processor); here it is plain memory, read back by the
// published layout alone.

namespace
{
class SharedRingEngine : public ::testing::Test
{
protected:
    /** The macro fully open, so the ring send is "slinga" itself. */
    static EngineSettings settingsWith (float slinga, int ringSlot, float glimbo = 1.0f)
    {
        // Starts from the default settings, so only the ring macro, the send and the slot differ
        // between tests; glimbo defaults to 1, the macro fully open.
        auto s = defaultEngineSettings();
        s.glimbo = glimbo;
        s.slinga = slinga;
        s.ringSlot = ringSlot;
        return s;
    }

    /** A prepared engine writing into `ring`. */
    void prepare (double rate)
    {
        // The engine is prepared before the ring is attached, in the order the first test shows to
        // be enough for writing to start at the next block.
        engine->prepare (rate, 1);
        engine->attachSharedRing (ring.data());
    }

    /** Runs `samples` of a sine through the engine in blocks; returns the output's left and
        right channels one after the other. */
    std::vector<float> run (const EngineSettings& settings, double rate, int samples, int blockSize)
    {
        // The output is written in place into left and right, which start as copies of the same
        // sine at 0.4 peak.
        const auto input = testsignals::sine (samples, 220.0, rate, 0.4f);
        std::vector<float> left (input), right (input);

        for (int start = 0; start < samples; start += blockSize)
        {
            // The last block is shorter when samples is no multiple of blockSize; with 4800 and
            // 480, all ten blocks are full.
            const auto n = std::min (blockSize, samples - start);
            // The tempo of 124 and the other fixed arguments are the same on every block; only the
            // settings differ between tests.
            engine->process (settings, 124.0, 0.0, true, left.data() + start, right.data() + start, n);
        }

        // Right is appended after left, so index samples + i holds the right channel's sample i.
        left.insert (left.end(), right.begin(), right.end());
        return left;
    }

    // Holds the ring's bytes laid out as the file; assigning it empty, as the small-block test
    // does, clears every slot.
    ringreader::MemoryRing ring;
    // Replaced by a fresh engine in some tests, to show that what is kept in the ring outlives the
    // engine that wrote it.
    std::unique_ptr<EffectEngine> engine = std::make_unique<EffectEngine>();
};
} // namespace

TEST_F (SharedRingEngine, WithoutARingHandedOverNothingIsWrittenAndNoFileIsMade)
{
    // The engine opens no file: the ring is the processor's to open and hand over.
    engine->prepare (48000.0, 1);
    // The send is fully open, yet with no ring attached the published view must report the ring
    // inactive.
    run (settingsWith (1.0f, 0), 48000.0, 4800, 480);

    EXPECT_FALSE (enginetest::publishedView (*engine).ringActive);
    // Two levels above the ring file is the folder the file tests delete; its absence shows the
    // engine made nothing on disk.
    EXPECT_FALSE (ringreader::ringFile().getParentDirectory().getParentDirectory().exists());

    // Attaching between runs, without a new prepare, must be enough for the engine to start
    // writing.
    engine->attachSharedRing (ring.data());
    run (settingsWith (1.0f, 0), 48000.0, 4800, 480);

    EXPECT_TRUE (enginetest::publishedView (*engine).ringActive) << "taken up at the next block";
    // Only the second run's 4800 samples are counted, so nothing from the unattached run was held
    // back and written later.
    EXPECT_EQ (ringreader::readHeader (ring.data(), 0).framesWritten, 4800u);
    EXPECT_FALSE (ringreader::ringFile().getParentDirectory().getParentDirectory().exists());
}

TEST_F (SharedRingEngine, AtFortyEightKilohertzTheSlotHoldsTheOutputTimesTheSend)
{
    prepare (48000.0);
    const auto* const file = ring.data();
    // The wall clock read before and after the run bounds the slot's last write time.
    const auto before = juce::Time::currentTimeMillis();

    const int samples = 9600;
    // Send 0.5 into slot 2, so each frame must equal the output times 0.5 exactly.
    const auto output = run (settingsWith (0.5f, 2), 48000.0, samples, 480);
    const auto after = juce::Time::currentTimeMillis();

    ASSERT_GT (testsignals::peak (output), 0.1f) << "the engine lets the sine through";

    const auto slot = ringreader::readHeader (file, 2);
    EXPECT_EQ (slot.framesWritten, (uint64_t) samples);
    EXPECT_GE (slot.lastWriteMs, (uint64_t) before);
    EXPECT_LE (slot.lastWriteMs, (uint64_t) after);
    EXPECT_TRUE (enginetest::publishedView (*engine).ringActive);

    // At 48 kHz frames and samples correspond one to one, so frame i holds output sample i.
    const auto frames = ringreader::readFrames (file, 2, 0, samples);

    for (int i = 0; i < samples; ++i)
    {
        ASSERT_EQ (frames[(size_t) i].left, output[(size_t) i] * 0.5f) << "frame " << i;
        ASSERT_EQ (frames[(size_t) i].right, output[(size_t) (samples + i)] * 0.5f) << "frame " << i;
    }

    // The unchosen slots keep zero headers, and their frame 5000 still reads zero.
    for (int other : { 0, 1, 3 })
    {
        const auto h = ringreader::readHeader (file, other);
        EXPECT_EQ (h.framesWritten, 0u) << "slot " << other;
        EXPECT_EQ (h.lastWriteMs, 0u) << "slot " << other;
        EXPECT_EQ (ringreader::readFrames (file, other, 5000, 1)[0].left, 0.0f);
    }
}

TEST_F (SharedRingEngine, AtFortyFourPointOneKilohertzOneSecondGivesFortyEightThousandFrames)
{
    prepare (44100.0);
    run (settingsWith (1.0f, 0), 44100.0, 44100, 512);

    // 44100 samples at 44.1 kHz are one second, which the ring stores as 48000 frames, within one
    // frame of rounding.
    EXPECT_NEAR ((double) ringreader::readHeader (ring.data(), 0).framesWritten, 48000.0, 1.0);
}

struct ClosedSendCase
{
    // The ring send and the ring macro: either one closed enough must leave the slot untouched.
    float slinga;
    float glimbo;
};

using testSupport::operator<<;

class SharedRingClosedSend : public SharedRingEngine, public ::testing::WithParamInterface<ClosedSendCase> {};

TEST_P (SharedRingClosedSend, WritesNothing)
{
    const auto c = GetParam();
    prepare (48000.0);
    run (settingsWith (c.slinga, 1, c.glimbo), 48000.0, 4800, 480);

    const auto h = ringreader::readHeader (ring.data(), 1);
    EXPECT_EQ (h.framesWritten, 0u);
    EXPECT_EQ (h.lastWriteMs, 0u);
    // A closed send also leaves the ring reported inactive, not only unwritten.
    EXPECT_FALSE (enginetest::publishedView (*engine).ringActive);
}

INSTANTIATE_TEST_SUITE_P (Table, SharedRingClosedSend, ::testing::Values (
    ClosedSendCase { 0.0f, 1.0f },        // "slinga" shut
    ClosedSendCase { 1.0f, 0.5f },        // the ring macro still closed
    ClosedSendCase { 0.0009f, 1.0f }));   // below the send threshold

struct SlotCase
{
    // The ringSlot setting given to the engine and the slot expected to take the frames; in the
    // table below, 7 lands on slot 3 and -1 on slot 0.
    int setting;
    int slot;
};

class SharedRingSlot : public SharedRingEngine, public ::testing::WithParamInterface<SlotCase> {};

TEST_P (SharedRingSlot, TheSettingChoosesTheSlot)
{
    const auto c = GetParam();
    prepare (48000.0);
    run (settingsWith (1.0f, c.setting), 48000.0, 480, 480);

    // Exactly one of the four slots counts the single block's 480 frames.
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ (ringreader::readHeader (ring.data(), slot).framesWritten, slot == c.slot ? 480u : 0u)
            << "slot " << slot;
}

INSTANTIATE_TEST_SUITE_P (Table, SharedRingSlot, ::testing::Values (
    SlotCase { 0, 0 }, SlotCase { 3, 3 }, SlotCase { 7, 3 }, SlotCase { -1, 0 }));

TEST_F (SharedRingEngine, TheCounterContinuesAcrossPreparesAndEngines)
{
    prepare (48000.0);
    // Three runs of 1000 samples: 1000 frames at 48 kHz, 500 at 96 kHz where each sample is half a
    // frame, then 1000 more from a new engine, so 2500 in all.
    run (settingsWith (1.0f, 1), 48000.0, 1000, 500);

    prepare (96000.0);
    run (settingsWith (1.0f, 1), 96000.0, 1000, 500);

    engine = std::make_unique<EffectEngine>();
    prepare (48000.0);
    run (settingsWith (1.0f, 1), 48000.0, 1000, 500);

    EXPECT_EQ (ringreader::readHeader (ring.data(), 1).framesWritten, 2500u);
}

TEST_F (SharedRingEngine, TheHistoryRecordsTheOutputAndTheTempo)
{
    prepare (48000.0);
    // The send is 0, so the ring takes nothing, yet the engine's history still records the whole
    // output.
    const auto output = run (settingsWith (0.0f, 0), 48000.0, 4800, 480);
    // An empty block with null buffers and tempo 133 updates the recorded tempo without adding
    // frames, so written stays 4800.
    engine->process (settingsWith (0.0f, 0), 133.0, 0.0, true, nullptr, nullptr, 0);

    EXPECT_EQ (engine->getHistory().tempo.load(), 133.0);
    ASSERT_EQ (engine->getHistory().written.load(), 4800u);

    std::vector<float> left, right;
    ASSERT_EQ (engine->getHistory().read (0, 4800, left, right), 4800u);

    for (size_t i = 0; i < 4800; ++i)
    {
        // The tolerance allows half of 1/32767, the step of a 16-bit sample, plus float slack.
        ASSERT_NEAR (left[i], output[i], 0.5f / 32767.0f + 1.0e-7f) << "frame " << i;
        ASSERT_NEAR (right[i], output[4800 + i], 0.5f / 32767.0f + 1.0e-7f) << "frame " << i;
    }
}

TEST_F (SharedRingEngine, ASendTurnedUpGlidesAcrossTheBlock)
{
    // A host automates "slinga" one value per block: what goes into the ring moves from the old
    // send to the new one across the block instead of jumping at its edge.
    prepare (48000.0);
    constexpr int blockSize = 480;
    constexpr int blocks = 8;                   // the last one, past the latency, turns the send up
    constexpr int last = (blocks - 1) * blockSize;
    const auto input = testsignals::sine (blocks * blockSize, 220.0, 48000.0, 0.4f);
    std::vector<float> left (input), right (input);

    for (int b = 0; b < blocks; ++b)
        engine->process (settingsWith (b < blocks - 1 ? 0.5f : 1.0f, 0), 124.0, 0.0, true,
                         left.data() + b * blockSize, right.data() + b * blockSize, blockSize);

    const auto frames = ringreader::readFrames (ring.data(), 0, 0, blocks * blockSize);
    // The send actually applied at sample i is the ring frame divided by the output, which needs
    // the output well away from zero, as checked below.
    const auto sendAt = [&] (int i) { return frames[(size_t) i].left / left[(size_t) i]; };

    for (const int i : { last + 30, last + blockSize - 30 })
    {
        ASSERT_GT (std::abs (left[(size_t) i]), 0.05f) << i;
        // The expected send rises by 0.5/480 per sample: at last + 30 it is 0.5 + 0.5 * 31 / 480,
        // about 0.532.
        EXPECT_NEAR (sendAt (i), 0.5f + 0.5f * (float) (i - last + 1) / (float) blockSize, 1.0e-3f) << i;
    }

    // The block's last sample carries the new send of 1 exactly, so the glide ends within that
    // block.
    EXPECT_EQ (frames[(size_t) (last + blockSize - 1)].left, left[(size_t) (last + blockSize - 1)]);
}


TEST_F (SharedRingEngine, ASendChangeInSmallBlocksTakesTheShortestGlide)
{
    // A host with small blocks changes "slinga": the level written into the ring still takes the
    // 3 ms the other sends take, instead of jumping within a block or two.
    constexpr double rate = 48000.0;
    constexpr int change = 4800;                // past the latency, where the sine is through
    constexpr int samples = 6000;
    constexpr float from = 0.2f, to = 1.0f;
    // 3 ms at 48 kHz is 144 samples, so the level may rise by at most 0.8 / 144, about 0.0056, per
    // sample.
    const auto shortest = (int) std::lround (0.003 * rate);
    const auto largestStep = (to - from) / (float) shortest;

    for (const int blockSize : { 1, 16, 64 })
    {
        engine = std::make_unique<EffectEngine>();
        // Each block size starts from a fresh engine and an empty ring, so no earlier run leaves
        // frames or counters behind.
        ring = {};
        prepare (rate);

        const auto input = testsignals::sine (samples, 220.0, rate, 0.4f);
        std::vector<float> left (input), right (input);

        for (int start = 0; start < samples; start += blockSize)
            engine->process (settingsWith (start < change ? from : to, 0), 124.0, 0.0, true,
                             left.data() + start, right.data() + start, std::min (blockSize, samples - start));

        const auto frames = ringreader::readFrames (ring.data(), 0, 0, samples);
        float worst = 0.0f, previousLevel = from;
        int previous = change - 1;

        for (int i = change; i < samples; ++i)
        {
            // Samples near a zero crossing are skipped because dividing by them blows the ratio
            // up; the slope is then measured across the gap since the last sample used.
            if (std::abs (left[(size_t) i]) < 0.05f)
                continue;

            const auto level = frames[(size_t) i].left / left[(size_t) i];
            // The change in level is divided by the number of samples since the last one measured,
            // giving the steepest rise per sample.
            worst = std::max (worst, std::abs (level - previousLevel) / (float) (i - previous));
            previousLevel = level;
            previous = i;
        }

        EXPECT_LE (worst, largestStep * 1.01f) << "blocks of " << blockSize;
        // The last level measured must already be the new send, so the glide ends well within the
        // 1200 samples after the change.
        EXPECT_NEAR (previousLevel, to, 1.0e-5f) << "blocks of " << blockSize;
    }
}
