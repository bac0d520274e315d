#include "files/SharedRing.h"
#include "tests/support/SharedRingFileReader.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
ino_t inodeOf (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}

/** The names in the ring's folder, hidden ones included, as the bytes the folder holds, sorted
    and joined by blanks. */
std::string namesInRingFolder()
{
    std::vector<std::string> names;

    if (auto* directory = ::opendir (ringreader::ringFile().getParentDirectory().getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (directory))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);

        ::closedir (directory);
    }

    std::sort (names.begin(), names.end());
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

/** Makes a small file whose name is given as bytes, UTF-8 or not. */
void makeFileNamedInBytes (const juce::File& folder, const std::string& name)
{
    const auto path = std::string (folder.getFullPathName().toRawUTF8()) + "/" + name;
    const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE (descriptor, 0) << path;
    EXPECT_EQ (::write (descriptor, "left", 4), 4);
    ::close (descriptor);
}

/** The ring and the lock file that every opener takes, and nothing else. */
const std::string ringAndLock = "plomsan.ring plomsan.ring.lock";

class SharedRingFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makerFolder = ringreader::ringFile().getParentDirectory().getParentDirectory();
        makerFolder.deleteRecursively();
    }

    void TearDown() override { makerFolder.deleteRecursively(); }

    /** A file of the ring's size, as a previous run and the sibling program left it. */
    static juce::MemoryBlock usedRing()
    {
        juce::MemoryBlock bytes ((size_t) ringreader::fileBytes, true);

        for (int slot = 0; slot < 4; ++slot)
        {
            ringreader::writeHeader (bytes, slot, slot == 2 ? "SMLQ" : "SMLP", 1, 1000 + (uint64_t) slot,
                                     1700000000000 + (uint64_t) slot);
            ringreader::writeFrame (bytes, slot, 999, 0.25f * (float) slot, -0.5f);
        }

        return bytes;
    }

    juce::File makerFolder;
};
} // namespace

TEST_F (SharedRingFile, FolderIsTheMakersFolderInTheApplicationDataFolder)
{
    EXPECT_EQ (sharedRingFolder(), ringreader::ringFile().getParentDirectory());
    EXPECT_EQ (ringreader::ringFile().getParentDirectory().getParentDirectory().getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

TEST_F (SharedRingFile, FirstOpenCreatesTheFolderAndFourInitialisedSlots)
{
    std::unique_ptr<SharedRingMapping> ring;
    ASSERT_TRUE (openSharedRing (ring));
    ASSERT_NE (ring, nullptr);

    const auto file = ringreader::ringFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), ringreader::fileBytes);

    for (int slot = 0; slot < 4; ++slot)
    {
        const auto h = ringreader::readHeader (file, slot);
        EXPECT_EQ (h.magic, "SMLP") << "slot " << slot;
        EXPECT_EQ (h.version, 1u);
        EXPECT_EQ (h.framesWritten, 0u);
        EXPECT_EQ (h.lastWriteMs, 0u);
        EXPECT_TRUE (h.reservedZero);

        for (const auto& frame : ringreader::readFrames (file, slot, 959998, 4))
        {
            EXPECT_EQ (frame.left, 0.0f);
            EXPECT_EQ (frame.right, 0.0f);
        }
    }

    // Only the ring and its lock file are left in the folder: the file built beside it was renamed.
    EXPECT_EQ (namesInRingFolder(), ringAndLock);
}

TEST_F (SharedRingFile, ARightSizedFileKeepsItsSlotsAndOnlyABrokenMagicIsReset)
{
    const auto file = ringreader::ringFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (usedRing().getData(), (size_t) ringreader::fileBytes));
    const auto inode = inodeOf (file);

    // The sibling program has the file mapped while we open it.
    juce::MemoryMappedFile sibling (file, juce::MemoryMappedFile::readOnly);
    ASSERT_NE (sibling.getData(), nullptr);

    std::unique_ptr<SharedRingMapping> ring;
    ASSERT_TRUE (openSharedRing (ring));

    EXPECT_EQ (inodeOf (file), inode) << "the file is used in place, never rebuilt";

    for (int slot : { 0, 1, 3 })
    {
        const auto h = ringreader::readHeader (file, slot);
        EXPECT_EQ (h.magic, "SMLP");
        EXPECT_EQ (h.framesWritten, 1000u + (uint64_t) slot) << "the counter continues";
        EXPECT_EQ (h.lastWriteMs, 1700000000000u + (uint64_t) slot);
        EXPECT_EQ (ringreader::readFrames (file, slot, 999, 1)[0].left, 0.25f * (float) slot);
    }

    const auto reset = ringreader::readHeader (file, 2);
    EXPECT_EQ (reset.magic, "SMLP");
    EXPECT_EQ (reset.version, 1u);
    EXPECT_EQ (reset.framesWritten, 0u);
    EXPECT_EQ (reset.lastWriteMs, 0u);

    // The sibling's own mapping sees the reset slot: it is the same file.
    EXPECT_EQ (std::memcmp (static_cast<const char*> (sibling.getData()) + 2 * ringreader::slotBytes, "SMLP", 4), 0);
}

TEST_F (SharedRingFile, AFileOfAnotherSizeIsReplacedWhileAReaderKeepsItsMapping)
{
    const auto file = ringreader::ringFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    juce::MemoryBlock old (8192);
    old.fillWith (0x5a);
    ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));

    juce::MemoryMappedFile sibling (file, juce::MemoryMappedFile::readOnly);
    ASSERT_NE (sibling.getData(), nullptr);

    std::unique_ptr<SharedRingMapping> ring;
    ASSERT_TRUE (openSharedRing (ring));

    EXPECT_EQ (file.getSize(), ringreader::fileBytes);

    for (int slot = 0; slot < 4; ++slot)
    {
        const auto h = ringreader::readHeader (file, slot);
        EXPECT_EQ (h.magic, "SMLP");
        EXPECT_EQ (h.framesWritten, 0u);
        EXPECT_EQ (ringreader::readFrames (file, slot, 0, 1)[0].left, 0.0f);
    }

    // Truncating the old file would have killed this read with a bus error.
    const auto* oldBytes = static_cast<const uint8_t*> (sibling.getData());
    EXPECT_EQ (oldBytes[8191], 0x5a);
    EXPECT_EQ (namesInRingFolder(), ringAndLock);
}

TEST_F (SharedRingFile, AFolderOfTheFilesNameSwitchesTheRingOff)
{
    const auto file = ringreader::ringFile();
    ASSERT_TRUE (file.createDirectory());
    ASSERT_TRUE (file.getChildFile ("inside").replaceWithText ("x"));

    std::unique_ptr<SharedRingMapping> ring;
    EXPECT_FALSE (openSharedRing (ring));
    EXPECT_EQ (ring, nullptr);
    EXPECT_TRUE (file.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (namesInRingFolder(), ringAndLock) << "no build file is left behind";
}

TEST_F (SharedRingFile, WithoutAHomeFolderNothingIsCreated)
{
    const juce::String home (std::getenv ("HOME"));
    const juce::File rootRing ("/.config/Trolvik/Plomsan/plomsan.ring");
    const auto existedBefore = rootRing.exists();

    setenv ("HOME", "", 1);
    const auto folder = sharedRingFolder();
    std::unique_ptr<SharedRingMapping> ring;
    const auto opened = openSharedRing (ring);
    setenv ("HOME", home.toRawUTF8(), 1);

    EXPECT_EQ (folder, juce::File());
    EXPECT_FALSE (opened);
    EXPECT_EQ (ring, nullptr);

    if (! existedBefore)
    {
        EXPECT_FALSE (rootRing.exists());
    }
}

TEST_F (SharedRingFile, AnOpenRingIsKeptAsItIs)
{
    std::unique_ptr<SharedRingMapping> ring;
    ASSERT_TRUE (openSharedRing (ring));
    auto* const held = ring.get();

    EXPECT_TRUE (openSharedRing (ring));
    EXPECT_EQ (ring.get(), held);
}

TEST_F (SharedRingFile, OpensFromSeveralThreadsShareOneFile)
{
    constexpr int engines = 4;
    std::unique_ptr<SharedRingMapping> rings[engines];
    bool opened[engines] {};
    std::vector<std::thread> threads;

    for (int i = 0; i < engines; ++i)
        threads.emplace_back ([&, i] { opened[i] = openSharedRing (rings[i]); });

    for (auto& t : threads)
        t.join();

    for (int i = 0; i < engines; ++i)
        ASSERT_TRUE (opened[i]);

    // A frame written through one mapping is seen through every other one.
    double accumulator = 0.0;
    SharedRing::writeSample (rings[0]->getData(), 1, 0.125f, -0.375f, 1.0, accumulator);

    for (int i = 1; i < engines; ++i)
    {
        EXPECT_EQ (SharedRing::header (rings[i]->getData(), 1).framesWritten, 1u);
        EXPECT_EQ (SharedRing::frames (rings[i]->getData(), 1)[1], -0.375f);
    }

    EXPECT_EQ (namesInRingFolder(), ringAndLock);
}

TEST_F (SharedRingFile, ProcessesStartingAtOnceAllWriteIntoTheFileOnDisk)
{
    // Each round starts without a ring, so every process wants to build one; they are released
    // together. A process that maps a ring which another one then renames a new file over
    // writes into a file that is no longer on disk, and its slot stays at zero there.
    constexpr int processes = 4;
    constexpr int rounds = 3;

    for (int round = 0; round < rounds; ++round)
    {
        makerFolder.deleteRecursively();

        int startGate[2];
        ASSERT_EQ (::pipe (startGate), 0);
        std::vector<pid_t> children;

        for (int slot = 0; slot < processes; ++slot)
        {
            const auto pid = ::fork();
            ASSERT_GE (pid, 0);

            if (pid == 0)
            {
                ::close (startGate[1]);

                // Forked children share the parent's random generator, where separate programs
                // would not: step each one's apart so that their temporary names differ too.
                for (int i = 0; i <= slot; ++i)
                    juce::TemporaryFile stepTheGenerator (".ring");

                char byte = 0;
                [[maybe_unused]] const auto got = ::read (startGate[0], &byte, 1);   // returns at end of file

                std::unique_ptr<SharedRingMapping> ring;
                const auto deadline = juce::Time::getMillisecondCounter() + 10000;

                if (! openSharedRingWhenFree (ring, [deadline] { return juce::Time::getMillisecondCounter() < deadline; }))
                    ::_exit (2);

                double accumulator = 0.0;

                for (int i = 0; i < 100 * (slot + 1); ++i)
                    SharedRing::writeSample (ring->getData(), slot, 0.5f, -0.5f, 1.0, accumulator);

                ring.reset();
                ::_exit (0);
            }

            children.push_back (pid);
        }

        ::close (startGate[0]);
        ::close (startGate[1]);

        for (auto pid : children)
        {
            int status = 0;
            ASSERT_EQ (::waitpid (pid, &status, 0), pid);
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "round " << round << ": the ring did not open";
        }

        const auto file = ringreader::ringFile();

        for (int slot = 0; slot < processes; ++slot)
            EXPECT_EQ (ringreader::readHeader (file, slot).framesWritten, 100u * (uint64_t) (slot + 1))
                << "round " << round << ", slot " << slot << ": its writer mapped a file that was replaced";

        EXPECT_EQ (namesInRingFolder(), ringAndLock) << "round " << round;
    }
}

TEST_F (SharedRingFile, BuildFilesLeftByAKilledProcessAreRemovedAtTheNextOpen)
{
    const auto file = ringreader::ringFile();
    const auto folder = file.getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (file.replaceWithData (usedRing().getData(), (size_t) ringreader::fileBytes));
    const auto inode = inodeOf (file);

    // What a process killed half-way through building leaves: a hidden, partly zeroed file (the
    // older builds named it "_temp" and a hex number, this one the process id).
    juce::MemoryBlock partial (65536, true);

    for (const auto* name : { ".plomsan_temp5a3e11c0.ring", ".plomsan_temp31337.ring", ".plomsan.ring.5a3e11c07f.part" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (partial.getData(), partial.getSize()));

    // Other people's files stay.
    ASSERT_TRUE (folder.getChildFile (".plomsan_notes").replaceWithText ("keep"));
    ASSERT_TRUE (folder.getChildFile ("plomsan_temp1.ring").replaceWithText ("keep"));

    std::unique_ptr<SharedRingMapping> ring;
    ASSERT_TRUE (openSharedRing (ring));

    EXPECT_EQ (namesInRingFolder(), ".plomsan_notes plomsan.ring plomsan.ring.lock plomsan_temp1.ring");
    EXPECT_EQ (inodeOf (file), inode) << "the ring itself was right and stays in place";
    EXPECT_EQ (ringreader::readHeader (file, 1).framesWritten, 1001u);
}

TEST_F (SharedRingFile, LeftoversWhoseNamesAreNotUtf8AreRemovedAsBytes)
{
    // Latin-1 "à" and a lone 0x80 before ASCII: JUCE's own listing copied such names past the
    // end of the text it had made for them, at every prepare. They are matched as bytes and go
    // like any other leftover; someone else's file named so stays.
    const auto folder = ringreader::ringFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());

    for (const std::string name : { ".plomsan.ring.\xe0" "b1.part", ".plomsan_temp\x80" "1.ring", ".plomsan.ring.\xc0" "A\xc1\x81.part" })
        makeFileNamedInBytes (folder, name);
    makeFileNamedInBytes (folder, "Voil\xe0.wav");

    std::unique_ptr<SharedRingMapping> ring;
    ASSERT_TRUE (openSharedRing (ring));

    EXPECT_EQ (namesInRingFolder(), "Voil\xe0.wav " + ringAndLock);
}

TEST_F (SharedRingFile, AnOpenNeverWaitsForAnotherProcessAndARetryMapsItsRing)
{
    // Another process holds the lock (as while it builds): ours must neither wait for it, nor
    // build a ring of its own, nor map one until that lock is released. Tried again off the
    // host's thread, it maps the ring the other process built.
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
        char byte = 0;
        [[maybe_unused]] const auto got = ::read (released[0], &byte, 1);

        // Finish "building": a ring of the right size with a mark, put in place before unlocking.
        juce::MemoryBlock bytes ((size_t) ringreader::fileBytes, true);
        ringreader::writeHeader (bytes, 0, "SMLP", 1, 77, 0);
        ringreader::ringFile().replaceWithData (bytes.getData(), bytes.getSize());
        ::_exit (0);
    }

    ::close (locked[1]);
    ::close (released[0]);
    char byte = 0;
    ASSERT_EQ (::read (locked[0], &byte, 1), 1);
    ::close (locked[0]);

    // The child holds the lock until we close the pipe: an open that waited for it would never
    // come back from this call.
    std::unique_ptr<SharedRingMapping> ring;
    EXPECT_EQ (tryOpenSharedRing (ring), SharedRingOpen::lockedElsewhere);
    EXPECT_EQ (ring, nullptr);
    EXPECT_EQ (namesInRingFolder(), "plomsan.ring.lock") << "nothing built while another process holds the lock";

    std::thread releaser ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        ::close (released[1]);
    });

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    const auto opened = openSharedRingWhenFree (ring, [deadline] { return juce::Time::getMillisecondCounter() < deadline; });
    releaser.join();

    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

    ASSERT_TRUE (opened);
    EXPECT_EQ (SharedRing::header (ring->getData(), 0).framesWritten, 77u) << "we mapped the ring the other process built";
    EXPECT_EQ (namesInRingFolder(), ringAndLock);
}

struct ConversionCase
{
    double sampleRate;
    int samples;
    uint64_t frames;
};

using testSupport::operator<<;

class SharedRingConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P (SharedRingConversion, WritesFortyEightThousandFramesPerSecondOfInput)
{
    const auto c = GetParam();
    std::vector<char> memory ((size_t) SharedRing::fileSize + 8);
    auto* const base = reinterpret_cast<void*> ((reinterpret_cast<uintptr_t> (memory.data()) + 7) & ~(uintptr_t) 7);

    double accumulator = 0.0;
    const auto ratio = SharedRing::ratioFor (c.sampleRate);

    for (int i = 0; i < c.samples; ++i)
        SharedRing::writeSample (base, 3, (float) i, -(float) i, ratio, accumulator);

    const auto written = SharedRing::header (base, 3).framesWritten;
    EXPECT_NEAR ((double) written, (double) c.frames, 1.0);

    // Whole input samples are repeated or dropped, in order: the last frame is the last sample.
    const auto* const frames = SharedRing::frames (base, 3);
    EXPECT_EQ (frames[2 * ((written - 1) % SharedRing::framesPerSlot)], (float) (c.samples - 1));
    EXPECT_EQ (SharedRing::header (base, 2).framesWritten, 0u);
}

INSTANTIATE_TEST_SUITE_P (Rates, SharedRingConversion, ::testing::Values (
    ConversionCase { 48000.0, 4800, 4800 },
    ConversionCase { 44100.0, 44100, 48000 },
    ConversionCase { 96000.0, 9600, 4800 },
    ConversionCase { 4000.0, 100, 600 }));      // below 8 kHz: six frames per sample

TEST_F (SharedRingFile, TouchingASlotLeavesItsContents)
{
    std::unique_ptr<SharedRingMapping> ring;
    ASSERT_TRUE (openSharedRing (ring));

    double accumulator = 0.0;

    for (int i = 0; i < 2000; ++i)
        SharedRing::writeSample (ring->getData(), 0, 0.5f, -0.5f, 1.0, accumulator);

    touchSharedRingSlot (*ring, 0);
    touchSharedRingSlot (*ring, 1);

    const auto file = ringreader::ringFile();
    EXPECT_EQ (ringreader::readHeader (file, 0).framesWritten, 2000u);
    EXPECT_EQ (ringreader::readHeader (file, 1).magic, "SMLP");
    EXPECT_EQ (ringreader::readFrames (file, 0, 1999, 1)[0].right, -0.5f);
    EXPECT_EQ (ringreader::readFrames (file, 0, 2000, 1)[0].right, 0.0f);
}

//==============================================================================
TEST_F (SharedRingFile, ALinkInTheRingsPlaceIsLeftAloneAndTheRingStaysOff)
{
    // What the link points at may be anything of the ring's size; mapping it would overwrite it
    // with slot headers and audio.
    for (const bool dangling : { false, true })
    {
        SCOPED_TRACE (dangling ? "dangling link" : "link to a file of the ring's size");
        makerFolder.deleteRecursively();
        const auto file = ringreader::ringFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());

        const auto elsewhere = makerFolder.getSiblingFile ("elsewhere.bin");
        elsewhere.deleteFile();
        juce::MemoryBlock precious ((size_t) ringreader::fileBytes);
        precious.fillWith (0x5a);

        if (! dangling)
        {
            ASSERT_TRUE (elsewhere.replaceWithData (precious.getData(), precious.getSize()));
        }

        ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

        std::unique_ptr<SharedRingMapping> ring;
        EXPECT_FALSE (openSharedRing (ring));
        EXPECT_EQ (ring, nullptr);
        EXPECT_TRUE (file.isSymbolicLink());
        EXPECT_EQ (namesInRingFolder(), ringAndLock) << "no build file is left behind";

        if (dangling)
        {
            EXPECT_FALSE (elsewhere.exists());
        }
        else
        {
            juce::MemoryBlock after;
            ASSERT_TRUE (elsewhere.loadFileAsData (after));
            EXPECT_TRUE (after == precious) << "the file the link points at is unchanged, byte for byte";
        }

        elsewhere.deleteFile();
    }
}

TEST_F (SharedRingFile, UnderAFileSizeLimitBelowTheRingNothingIsBuilt)
{
    // Growing a file past the limit raises SIGXFSZ, which ends the host.
    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024 * 1024;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    std::unique_ptr<SharedRingMapping> ring;
    const auto opened = openSharedRing (ring);
    ::setrlimit (RLIMIT_FSIZE, &saved);

    EXPECT_FALSE (opened);
    EXPECT_EQ (ring, nullptr);
    EXPECT_EQ (namesInRingFolder(), "plomsan.ring.lock") << "neither a ring nor a build file";

    EXPECT_TRUE (openSharedRing (ring)) << "without the limit the ring is built";
}
