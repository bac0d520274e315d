#include "GrooveTestAudio.h"
#include "tests/support/AudioFileBytes.h"
#include <sys/stat.h>

// The feed job and the groove job open files a user chose: nothing they can be given may hold
// the pool thread, since every later job waits behind it and closing would have to kill it.

using namespace groovetest;
using filebytes::Bytes;

namespace
{
constexpr int boundMs = 5000;

/** A 44-byte WAV that is only a header: 1441 channels of 32 bits, 2 GB of data declared. Its
    frame is wider than the reader's copy buffer, so a read of it never progressed. */
juce::MemoryBlock wideFrameHeader()
{
    Bytes b;
    b.tag ("RIFF").le32 (0x7ffffff0u + 36).tag ("WAVE");
    filebytes::pcmFormat (b, 1441, 8000, 32);
    b.tag ("data").le32 (0x7ffffff0u);
    return b.block;
}
} // namespace

TEST (AudioFileJobs, TheGrooveJobEndsOnAHeaderWhoseFrameIsTooWide)
{
    const auto folder = freshFolder();
    const auto file = folder.getChildFile ("wide.wav");
    const auto header = wideFrameHeader();
    ASSERT_EQ (header.getSize(), 44u);
    ASSERT_TRUE (file.replaceWithData (header.getData(), header.getSize()));

    GlimboProcessor processor;
    processor.startGrooveJob (file);
    ASSERT_TRUE (waitWithoutDelivering ([&] { return processor.jobPool.getNumJobs() == 0; }, boundMs));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    const juce::ScopedLock lock (processor.customGrooveLock);
    EXPECT_FALSE (processor.hasCustomGroove);
}

TEST (AudioFileJobs, AFeedFolderWithAFifoInItStillLoads)
{
    // A FIFO named like a loop: opening it waited for a writer, and the feed stayed loading.
    const auto folder = freshFolder();
    ASSERT_EQ (::mkfifo (folder.getChildFile ("2.wav").getFullPathName().toRawUTF8(), 0600), 0);

    const auto wide = wideFrameHeader();
    ASSERT_TRUE (folder.getChildFile ("3.wav").replaceWithData (wide.getData(), wide.getSize()));

    std::vector<float> loop ((size_t) 48000, 0.0f);
    for (size_t i = 0; i < loop.size(); i += 100)
        loop[i] = 0.5f;
    writeWav (folder.getChildFile ("1.wav"), 48000.0, { loop });

    GlimboProcessor processor;
    processor.startFeedLoad ({ folder });
    ASSERT_TRUE (pumpUntil ([&] { return ! processor.feedLoading.load(); }, boundMs));

    EXPECT_EQ (processor.feedLoopCount(), 1);
    EXPECT_EQ (processor.feedLoopName (0), "1");
}
