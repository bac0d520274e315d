// The processor owns the shared ring file: prepareToPlay maps it and hands it to the engine,
// whose blocks then write the output into the slot "slingakanal" chooses.

#include "processor/GlimboProcessor.h"
#include "tests/support/RingLockHolder.h"
#include "tests/support/SharedRingFileReader.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 480;

class ProcessorRing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makerFolder = ringreader::ringFile().getParentDirectory().getParentDirectory();
        makerFolder.deleteRecursively();

        // The ring send fully open, into slot 2.
        setPlain ("glimbo", 1.0f);
        setPlain ("slinga", 1.0f);
        setPlain ("slingakanal", 3.0f);
    }

    void TearDown() override
    {
        processor.reset();
        makerFolder.deleteRecursively();
    }

    void setPlain (const char* id, float plain)
    {
        auto* param = processor->parameters.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }

    /** Runs blocks of a sine through the processor. */
    void run (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            const auto sine = testsignals::sine (blockSize, 220.0, fs, 0.4f);
            buffer.copyFrom (0, 0, sine.data(), blockSize);
            buffer.copyFrom (1, 0, sine.data(), blockSize);
            processor->processBlock (buffer, midi);
        }
    }

    static uint64_t framesInSlot (int slot)
    {
        return ringreader::readHeader (ringreader::ringFile(), slot).framesWritten;
    }

    std::unique_ptr<GlimboProcessor> processor = std::make_unique<GlimboProcessor>();
    juce::File makerFolder;
};
} // namespace

TEST_F (ProcessorRing, PrepareMapsTheRingAndTheBlocksWriteIntoTheChosenSlot)
{
    processor->prepareToPlay (fs, blockSize);
    ASSERT_EQ (ringreader::ringFile().getSize(), ringreader::fileBytes);

    run (10);

    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ (framesInSlot (slot), slot == 2 ? 4800u : 0u) << "slot " << slot;

    // A second prepare keeps the ring, and the count goes on.
    processor->prepareToPlay (fs, blockSize);
    run (1);
    EXPECT_EQ (framesInSlot (2), 4800u + blockSize);
}

TEST_F (ProcessorRing, PrepareNeverWaitsForAnotherProcessAndTheRingFollows)
{
    // Another process holds the ring's lock. The host's thread must not wait for it: prepare
    // comes back while the lock is still held, the blocks run without the ring, and once the
    // lock is free the ring is taken up between blocks.
    ringlock::Holder other;
    ASSERT_TRUE (other.isHolding());

    processor->prepareToPlay (fs, blockSize);

    EXPECT_TRUE (ringlock::isHeldElsewhere()) << "prepare came back only once the other process let go";
    run (10);
    EXPECT_FALSE (ringreader::ringFile().exists());

    other.release();

    // The blocks go on (as the audio thread's would) while the ring is taken up.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (framesInSlot (2) == 0 && juce::Time::getMillisecondCounter() < deadline)
        run (1);

    const auto before = framesInSlot (2);
    ASSERT_GT (before, 0u);
    run (10);
    EXPECT_EQ (framesInSlot (2), before + 4800);
}
