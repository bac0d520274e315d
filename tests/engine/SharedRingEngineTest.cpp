#include "tests/engine/EngineTestSupport.h"
#include "tests/support/SharedRingFileReader.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestSignals.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <poll.h>
#include <algorithm>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace
{
class SharedRingEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makerFolder = ringreader::ringFile().getParentDirectory().getParentDirectory();
        makerFolder.deleteRecursively();
    }

    void TearDown() override
    {
        engine.reset();
        makerFolder.deleteRecursively();
    }

    /** The macro fully open, so the ring send is "slinga" itself. */
    static EngineSettings settingsWith (float slinga, int ringSlot, float glimbo = 1.0f)
    {
        auto s = defaultEngineSettings();
        s.glimbo = glimbo;
        s.slinga = slinga;
        s.ringSlot = ringSlot;
        return s;
    }

    /** Runs `samples` of a sine through the engine in blocks; returns the output's left and
        right channels one after the other. */
    std::vector<float> run (const EngineSettings& settings, double rate, int samples, int blockSize)
    {
        const auto input = testsignals::sine (samples, 220.0, rate, 0.4f);
        std::vector<float> left (input), right (input);

        for (int start = 0; start < samples; start += blockSize)
        {
            const auto n = std::min (blockSize, samples - start);
            engine->process (settings, 124.0, 0.0, true, left.data() + start, right.data() + start, n);
        }

        left.insert (left.end(), right.begin(), right.end());
        return left;
    }

    std::unique_ptr<EffectEngine> engine = std::make_unique<EffectEngine>();
    juce::File makerFolder;
};
} // namespace

TEST_F (SharedRingEngine, PrepareCreatesTheRingFile)
{
    engine->prepare (48000.0, 1);

    const auto file = ringreader::ringFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), ringreader::fileBytes);
    EXPECT_TRUE (engine->getRingWriter().isMapped());

    for (int slot = 0; slot < 4; ++slot)
    {
        const auto h = ringreader::readHeader (file, slot);
        EXPECT_EQ (h.magic, "SMLP");
        EXPECT_EQ (h.version, 1u);
        EXPECT_EQ (h.framesWritten, 0u);
    }
}

TEST_F (SharedRingEngine, AtFortyEightKilohertzTheSlotHoldsTheOutputTimesTheSend)
{
    engine->prepare (48000.0, 1);
    const auto file = ringreader::ringFile();
    const auto before = juce::Time::currentTimeMillis();

    const int samples = 9600;
    const auto output = run (settingsWith (0.5f, 2), 48000.0, samples, 480);
    const auto after = juce::Time::currentTimeMillis();

    ASSERT_GT (testsignals::peak (output), 0.1f) << "the engine lets the sine through";

    const auto slot = ringreader::readHeader (file, 2);
    EXPECT_EQ (slot.framesWritten, (uint64_t) samples);
    EXPECT_GE (slot.lastWriteMs, (uint64_t) before);
    EXPECT_LE (slot.lastWriteMs, (uint64_t) after);
    EXPECT_TRUE (enginetest::publishedView (*engine).ringActive);

    const auto frames = ringreader::readFrames (file, 2, 0, samples);

    for (int i = 0; i < samples; ++i)
    {
        ASSERT_EQ (frames[(size_t) i].left, output[(size_t) i] * 0.5f) << "frame " << i;
        ASSERT_EQ (frames[(size_t) i].right, output[(size_t) (samples + i)] * 0.5f) << "frame " << i;
    }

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
    engine->prepare (44100.0, 1);
    run (settingsWith (1.0f, 0), 44100.0, 44100, 512);

    EXPECT_NEAR ((double) ringreader::readHeader (ringreader::ringFile(), 0).framesWritten, 48000.0, 1.0);
}

struct ClosedSendCase
{
    float slinga;
    float glimbo;
};

using testSupport::operator<<;

class SharedRingClosedSend : public SharedRingEngine, public ::testing::WithParamInterface<ClosedSendCase> {};

TEST_P (SharedRingClosedSend, WritesNothing)
{
    const auto c = GetParam();
    engine->prepare (48000.0, 1);
    run (settingsWith (c.slinga, 1, c.glimbo), 48000.0, 4800, 480);

    const auto h = ringreader::readHeader (ringreader::ringFile(), 1);
    EXPECT_EQ (h.framesWritten, 0u);
    EXPECT_EQ (h.lastWriteMs, 0u);
    EXPECT_FALSE (enginetest::publishedView (*engine).ringActive);
}

INSTANTIATE_TEST_SUITE_P (Table, SharedRingClosedSend, ::testing::Values (
    ClosedSendCase { 0.0f, 1.0f },        // "slinga" shut
    ClosedSendCase { 1.0f, 0.5f },        // the ring macro still closed
    ClosedSendCase { 0.0009f, 1.0f }));   // below the send threshold

struct SlotCase
{
    int setting;
    int slot;
};

class SharedRingSlot : public SharedRingEngine, public ::testing::WithParamInterface<SlotCase> {};

TEST_P (SharedRingSlot, TheSettingChoosesTheSlot)
{
    const auto c = GetParam();
    engine->prepare (48000.0, 1);
    run (settingsWith (1.0f, c.setting), 48000.0, 480, 480);

    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ (ringreader::readHeader (ringreader::ringFile(), slot).framesWritten, slot == c.slot ? 480u : 0u)
            << "slot " << slot;
}

INSTANTIATE_TEST_SUITE_P (Table, SharedRingSlot, ::testing::Values (
    SlotCase { 0, 0 }, SlotCase { 3, 3 }, SlotCase { 7, 3 }, SlotCase { -1, 0 }));

TEST_F (SharedRingEngine, TheCounterContinuesAcrossPreparesAndEngines)
{
    engine->prepare (48000.0, 1);
    run (settingsWith (1.0f, 1), 48000.0, 1000, 500);

    engine->prepare (96000.0, 1);
    run (settingsWith (1.0f, 1), 96000.0, 1000, 500);

    engine = std::make_unique<EffectEngine>();
    engine->prepare (48000.0, 1);
    run (settingsWith (1.0f, 1), 48000.0, 1000, 500);

    EXPECT_EQ (ringreader::readHeader (ringreader::ringFile(), 1).framesWritten, 2500u);
}

TEST_F (SharedRingEngine, TheHistoryRecordsTheOutputAndTheTempo)
{
    engine->prepare (48000.0, 1);
    const auto output = run (settingsWith (0.0f, 0), 48000.0, 4800, 480);
    engine->process (settingsWith (0.0f, 0), 133.0, 0.0, true, nullptr, nullptr, 0);

    EXPECT_EQ (engine->getHistory().tempo.load(), 133.0);
    ASSERT_EQ (engine->getHistory().written.load(), 4800u);

    std::vector<float> left, right;
    ASSERT_EQ (engine->getHistory().read (0, 4800, left, right), 4800u);

    for (size_t i = 0; i < 4800; ++i)
    {
        ASSERT_NEAR (left[i], output[i], 0.5f / 32767.0f + 1.0e-7f) << "frame " << i;
        ASSERT_NEAR (right[i], output[4800 + i], 0.5f / 32767.0f + 1.0e-7f) << "frame " << i;
    }
}

TEST_F (SharedRingEngine, TheFirstWritesAfterPrepareDoNotFault)
{
    engine->prepare (48000.0, 1);
    ASSERT_NE (engine->getRingWriter().getFile(), nullptr);

    // Two seconds of frames spread over a hundred and more pages of the slot.
    const auto faultsWriting = [] (void* base)
    {
        double accumulator = 0.0;
        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);

        for (int i = 0; i < 96000; ++i)
            SharedRing::writeSample (base, 0, 0.1f, 0.1f, 1.0, accumulator);

        getrusage (RUSAGE_THREAD, &after);
        return std::make_pair (after.ru_minflt - before.ru_minflt, after.ru_majflt - before.ru_majflt);
    };

    // The same writes into memory whose pages are all present, touched as prepare touches the
    // ring's. That costs nothing in a plain build; the thread sanitizer faults in pages of its
    // own bookkeeping for memory written for the first time, which the ring's writes pay alike.
    const auto bytes = (size_t) SharedRing::slotSize;
    void* const present = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (present, MAP_FAILED);
    const auto pageSize = (size_t) sysconf (_SC_PAGESIZE);

    for (size_t offset = 0; offset < bytes; offset += pageSize)
        __atomic_fetch_add (reinterpret_cast<uint32_t*> (static_cast<char*> (present) + offset), 0u, __ATOMIC_RELAXED);

    const auto overhead = faultsWriting (present);
    ::munmap (present, bytes);

    const auto faults = faultsWriting (engine->getRingWriter().getFile()->getData());

    EXPECT_LT (faults.first, overhead.first + 5) << overhead.first << " faults in memory already present";
    EXPECT_EQ (faults.second, 0);
}

TEST_F (SharedRingEngine, ASendTurnedUpGlidesAcrossTheBlock)
{
    // A host automates "slinga" one value per block: what goes into the ring moves from the old
    // send to the new one across the block instead of jumping at its edge.
    engine->prepare (48000.0, 1);
    constexpr int blockSize = 480;
    constexpr int blocks = 8;                   // the last one, past the latency, turns the send up
    constexpr int last = (blocks - 1) * blockSize;
    const auto input = testsignals::sine (blocks * blockSize, 220.0, 48000.0, 0.4f);
    std::vector<float> left (input), right (input);

    for (int b = 0; b < blocks; ++b)
        engine->process (settingsWith (b < blocks - 1 ? 0.5f : 1.0f, 0), 124.0, 0.0, true,
                         left.data() + b * blockSize, right.data() + b * blockSize, blockSize);

    const auto frames = ringreader::readFrames (ringreader::ringFile(), 0, 0, blocks * blockSize);
    const auto sendAt = [&] (int i) { return frames[(size_t) i].left / left[(size_t) i]; };

    for (const int i : { last + 30, last + blockSize - 30 })
    {
        ASSERT_GT (std::abs (left[(size_t) i]), 0.05f) << i;
        EXPECT_NEAR (sendAt (i), 0.5f + 0.5f * (float) (i - last + 1) / (float) blockSize, 1.0e-3f) << i;
    }

    EXPECT_EQ (frames[(size_t) (last + blockSize - 1)].left, left[(size_t) (last + blockSize - 1)]);
}

//==============================================================================
namespace
{
/** True while some process holds the ring's lock (we cannot take it without waiting). */
bool ringLockIsHeldElsewhere()
{
    const auto fd = ::open (ringreader::ringFile().getSiblingFile ("plomsan.ring.lock").getFullPathName().toRawUTF8(), O_RDWR);

    if (fd < 0)
        return false;

    const auto taken = ::flock (fd, LOCK_EX | LOCK_NB) == 0;
    ::close (fd);
    return ! taken;
}
} // namespace

TEST_F (SharedRingEngine, PrepareNeverWaitsForAnotherProcessAndTheRingFollows)
{
    // Another process holds the ring's lock. The host's thread must not wait for it: prepare
    // comes back while the lock is still held, the engine runs without the ring, and once the
    // lock is free the ring is taken up between blocks.
    const auto folder = ringreader::ringFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());

    int released[2];
    ASSERT_EQ (::pipe (released), 0);
    int locked[2];
    ASSERT_EQ (::pipe (locked), 0);

    const auto pid = ::fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        ::close (released[1]);
        ::close (locked[0]);
        const auto fd = ::open (folder.getChildFile ("plomsan.ring.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0644);

        if (fd < 0 || ::flock (fd, LOCK_EX) != 0)
            ::_exit (2);

        [[maybe_unused]] const auto sent = ::write (locked[1], "L", 1);

        // Held until told, or for 3 s at most: a prepare that waited for the lock would come
        // back only after that, with the lock free again.
        pollfd wait { released[0], POLLIN, 0 };
        ::poll (&wait, 1, 3000);
        ::_exit (0);
    }

    ::close (locked[1]);
    ::close (released[0]);
    char byte = 0;
    ASSERT_EQ (::read (locked[0], &byte, 1), 1);
    ::close (locked[0]);

    engine->prepare (48000.0, 1);

    EXPECT_TRUE (ringLockIsHeldElsewhere()) << "prepare came back only once the other process let go";
    EXPECT_FALSE (engine->getRingWriter().isMapped());

    const auto settings = settingsWith (1.0f, 2);
    run (settings, 48000.0, 4800, 480);
    EXPECT_FALSE (enginetest::publishedView (*engine).ringActive);

    ::close (released[1]);
    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);

    // The blocks go on (as the audio thread's would) while the ring is taken up.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (! enginetest::publishedView (*engine).ringActive && juce::Time::getMillisecondCounter() < deadline)
        run (settings, 48000.0, 480, 480);

    ASSERT_TRUE (enginetest::publishedView (*engine).ringActive);
    const auto before = ringreader::readHeader (ringreader::ringFile(), 2).framesWritten;
    run (settings, 48000.0, 4800, 480);
    EXPECT_EQ (ringreader::readHeader (ringreader::ringFile(), 2).framesWritten, before + 4800);
}

TEST_F (SharedRingEngine, ALinkInTheRingsPlaceLeavesTheEngineRunningWithoutTheRing)
{
    const auto file = ringreader::ringFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto elsewhere = makerFolder.getSiblingFile ("elsewhere.ring");
    juce::MemoryBlock precious ((size_t) ringreader::fileBytes);
    precious.fillWith (0x3c);
    ASSERT_TRUE (elsewhere.replaceWithData (precious.getData(), precious.getSize()));
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

    engine->prepare (48000.0, 1);
    const auto out = run (settingsWith (1.0f, 0), 48000.0, 4800, 480);

    EXPECT_FALSE (engine->getRingWriter().isMapped());
    EXPECT_FALSE (enginetest::publishedView (*engine).ringActive);
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.1f) << "the audio goes on";

    juce::MemoryBlock after;
    ASSERT_TRUE (elsewhere.loadFileAsData (after));
    EXPECT_TRUE (after == precious);
    elsewhere.deleteFile();
}
