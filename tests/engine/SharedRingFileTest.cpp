/*
 * Tests opening the ring file and the sample writer that fills it. openSharedRing creates or
 * reuses the file under the user's application data folder and maps it, and SharedRing's
 * writeSample, header and frames work on the mapped bytes. The fixture deletes the folder above
 * the ring's folder before and after each test, so every open starts from nothing. Cases cover a
 * fresh file, a right-sized used file whose slots are kept, a wrong-sized file replaced while a
 * reader still maps it, and a folder in the way. They also cover an empty HOME, repeated and
 * concurrent opens, conversion to 48000 frames per second and touching a slot.
 */
#include "engine/SharedRing.h"
#include "tests/engine/SharedRingFileReader.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace
{
ino_t inodeOf (const juce::File& file)
{
    struct stat info {};
    // Returns 0 when stat fails; comparing inodes tells whether a file was used in place or
    // replaced under the same name.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}

class SharedRingFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two levels above the ring file, so deleting it removes the ring's folder and its parent.
        makerFolder = ringreader::ringFile().getParentDirectory().getParentDirectory();
        makerFolder.deleteRecursively();
    }

    void TearDown() override { makerFolder.deleteRecursively(); }

    /** A file of the ring's size, as a previous run and the sibling program left it. */
    static juce::MemoryBlock usedRing()
    {
        // The block is zero-filled, so everything but the written headers and frame 999 reads
        // zero.
        juce::MemoryBlock bytes ((size_t) ringreader::fileBytes, true);

        for (int slot = 0; slot < 4; ++slot)
        {
            // Slot 2 gets a different magic, which the open must reset; the other slots carry
            // counters of 1000 plus the slot and write times that must be kept.
            ringreader::writeHeader (bytes, slot, slot == 2 ? "SMLQ" : "SMLP", 1, 1000 + (uint64_t) slot,
                                     1700000000000 + (uint64_t) slot);
            // Frame 999 of each slot holds 0.25 times the slot number on the left, which every
            // kept slot must still show afterwards.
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
    std::unique_ptr<juce::MemoryMappedFile> ring;
    // Handing over an empty pointer asks the open to create the ring and map it.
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

        // Frames far into each slot read zero too, so the whole file was cleared, not only the
        // headers.
        for (const auto& frame : ringreader::readFrames (file, slot, 959998, 4))
        {
            EXPECT_EQ (frame.left, 0.0f);
            EXPECT_EQ (frame.right, 0.0f);
        }
    }

    // Only the ring itself is left in the folder: the file built beside it was renamed.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counted again without skipping hidden files, so a hidden file left beside the ring would
    // also fail the test.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (SharedRingFile, ARightSizedFileKeepsItsSlotsAndOnlyABrokenMagicIsReset)
{
    const auto file = ringreader::ringFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (usedRing().getData(), (size_t) ringreader::fileBytes));
    // Kept so the test can show that the open did not replace the file.
    const auto inode = inodeOf (file);

    // The sibling program has the file mapped while we open it.
    juce::MemoryMappedFile sibling (file, juce::MemoryMappedFile::readOnly);
    ASSERT_NE (sibling.getData(), nullptr);

    std::unique_ptr<juce::MemoryMappedFile> ring;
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

    // Slot 2, which carried the other magic, is back to its initial header with both counters at
    // zero.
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
    // 8192 bytes of 0x5a, a size other than the ring's, so the open must replace the file.
    juce::MemoryBlock old (8192);
    old.fillWith (0x5a);
    ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));

    // Mapped before the open, so the old bytes must stay readable after the file is replaced.
    juce::MemoryMappedFile sibling (file, juce::MemoryMappedFile::readOnly);
    ASSERT_NE (sibling.getData(), nullptr);

    std::unique_ptr<juce::MemoryMappedFile> ring;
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
    // The reader's last old byte still reads 0x5a and the folder holds only the new ring, so the
    // new file took the old one's name instead of cutting it short.
    EXPECT_EQ (oldBytes[8191], 0x5a);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (SharedRingFile, AFolderOfTheFilesNameSwitchesTheRingOff)
{
    const auto file = ringreader::ringFile();
    // A folder holding a file sits at the ring's path; the open must fail and leave both
    // untouched.
    ASSERT_TRUE (file.createDirectory());
    ASSERT_TRUE (file.getChildFile ("inside").replaceWithText ("x"));

    std::unique_ptr<juce::MemoryMappedFile> ring;
    EXPECT_FALSE (openSharedRing (ring));
    EXPECT_EQ (ring, nullptr);
    EXPECT_TRUE (file.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (SharedRingFile, WithoutAHomeFolderNothingIsCreated)
{
    // HOME is saved and restored around the open, since setenv changes it for the whole process.
    const juce::String home (std::getenv ("HOME"));
    // Where an empty HOME could place the ring; it must not appear unless it already existed.
    const juce::File rootRing ("/.config/Trolvik/Plomsan/plomsan.ring");
    const auto existedBefore = rootRing.exists();

    setenv ("HOME", "", 1);
    const auto folder = sharedRingFolder();
    std::unique_ptr<juce::MemoryMappedFile> ring;
    const auto opened = openSharedRing (ring);
    setenv ("HOME", home.toRawUTF8(), 1);

    // With HOME empty, sharedRingFolder returns a default-constructed File, and no ring is opened.
    EXPECT_EQ (folder, juce::File());
    EXPECT_FALSE (opened);
    EXPECT_EQ (ring, nullptr);

    if (! existedBefore)
        EXPECT_FALSE (rootRing.exists());
}

TEST_F (SharedRingFile, AnOpenRingIsKeptAsItIs)
{
    std::unique_ptr<juce::MemoryMappedFile> ring;
    ASSERT_TRUE (openSharedRing (ring));
    // A second open while a ring is held returns true and keeps the same mapping object.
    auto* const held = ring.get();

    EXPECT_TRUE (openSharedRing (ring));
    EXPECT_EQ (ring.get(), held);
}

TEST_F (SharedRingFile, OpensFromSeveralThreadsShareOneFile)
{
    constexpr int engines = 4;
    std::unique_ptr<juce::MemoryMappedFile> rings[engines];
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
    // Writes one frame into slot 1 through mapping 0 at ratio 1; frames interleave left and right,
    // so index 1 is the first frame's right channel.
    SharedRing::writeSample (rings[0]->getData(), 1, 0.125f, -0.375f, 1.0, accumulator);

    for (int i = 1; i < engines; ++i)
    {
        EXPECT_EQ (SharedRing::header (rings[i]->getData(), 1).framesWritten, 1u);
        EXPECT_EQ (SharedRing::frames (rings[i]->getData(), 1)[1], -0.375f);
    }

    EXPECT_EQ (ringreader::ringFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

struct ConversionCase
{
    double sampleRate;
    int samples;
    uint64_t frames;
};

class SharedRingConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P (SharedRingConversion, WritesFortyEightThousandFramesPerSecondOfInput)
{
    const auto c = GetParam();
    std::vector<char> memory ((size_t) SharedRing::fileSize + 8);
    // Rounds the pointer up to an 8-byte boundary for the 64-bit header fields; the 8 extra bytes
    // leave room for the shift.
    auto* const base = reinterpret_cast<void*> ((reinterpret_cast<uintptr_t> (memory.data()) + 7) & ~(uintptr_t) 7);

    double accumulator = 0.0;
    // Ring frames per input sample at the rate: at 96 kHz each sample is half a frame, so 9600
    // samples give 4800 frames.
    const auto ratio = SharedRing::ratioFor (c.sampleRate);

    // Each sample carries its own index, so a frame's left value tells which input sample it
    // repeats.
    for (int i = 0; i < c.samples; ++i)
        SharedRing::writeSample (base, 3, (float) i, -(float) i, ratio, accumulator);

    const auto written = SharedRing::header (base, 3).framesWritten;
    EXPECT_NEAR ((double) written, (double) c.frames, 1.0);

    // Whole input samples are repeated or dropped, in order: the last frame is the last sample.
    const auto* const frames = SharedRing::frames (base, 3);
    // written - 1 is the last frame, wrapped by framesPerSlot and doubled for interleaved pairs;
    // its left value must be the last input sample.
    EXPECT_EQ (frames[2 * ((written - 1) % SharedRing::framesPerSlot)], (float) (c.samples - 1));
    // Writing slot 3 leaves the neighbouring slot 2 untouched.
    EXPECT_EQ (SharedRing::header (base, 2).framesWritten, 0u);
}

INSTANTIATE_TEST_SUITE_P (Rates, SharedRingConversion, ::testing::Values (
    ConversionCase { 48000.0, 4800, 4800 },
    ConversionCase { 44100.0, 44100, 48000 },
    ConversionCase { 96000.0, 9600, 4800 },
    ConversionCase { 4000.0, 100, 600 }));      // below 8 kHz: six frames per sample

TEST_F (SharedRingFile, TouchingASlotLeavesItsContents)
{
    std::unique_ptr<juce::MemoryMappedFile> ring;
    ASSERT_TRUE (openSharedRing (ring));

    double accumulator = 0.0;

    // 2000 frames of 0.5 and -0.5 into slot 0 at ratio 1.
    for (int i = 0; i < 2000; ++i)
        SharedRing::writeSample (ring->getData(), 0, 0.5f, -0.5f, 1.0, accumulator);

    // Slot 0 holds data and slot 1 is blank; touching either must change no header and no frame.
    touchSharedRingSlot (*ring, 0);
    touchSharedRingSlot (*ring, 1);

    const auto file = ringreader::ringFile();
    EXPECT_EQ (ringreader::readHeader (file, 0).framesWritten, 2000u);
    EXPECT_EQ (ringreader::readHeader (file, 1).magic, "SMLP");
    EXPECT_EQ (ringreader::readFrames (file, 0, 1999, 1)[0].right, -0.5f);
    // Frame 2000 was never written, so it still reads zero.
    EXPECT_EQ (ringreader::readFrames (file, 0, 2000, 1)[0].right, 0.0f);
}
