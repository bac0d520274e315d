/*
 * Tests loading loop files into the processor's feed. startFeedLoad sets feedLoading at once and
 * hands the reading to jobs in jobPool. A finished job posts a LoopSetPublisher to the message
 * thread, which publishes the set into currentLoopSet, feedFiles and feedPlayer.set under
 * feedLock. Because of that, each test pumps the message loop until the flag drops before it looks
 * at the result. The tests also cover clearing, cancelled and overlapping loads, the sets kept
 * alive, refused file names, and owners that disappear while a job or publisher is still pending.
 */
#include "processor/FeedJobs.h"
#include "processor/GlimboProcessor.h"
#include "tests/support/TestSignals.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

namespace
{
// At this rate the default half-second loop is 4000 samples.
constexpr double fixtureRate = 8000.0;

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Pumps the message loop until the processor's feed load has been published. */
bool waitForFeed (GlimboProcessor& processor, int timeoutMs = 20000)
{
    // The millisecond counter is unsigned 32-bit, so the deadline is the counter plus the timeout.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The flag stays set until the last running load has ended, not just the first one to publish.
    while (processor.feedLoading.load())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        // Publishing happens on the message thread, so waiting without pumping would never see the
        // flag drop.
        pumpMessages (5);
    }
    return true;
}

float rawMatning (GlimboProcessor& processor)
{
    return processor.parameters.getRawParameterValue ("matning")->load();
}

/** A folder of loop files of its own for each test. */
class LoopLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name is unique, so each test gets an empty folder of its own.
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                     .getNonexistentChildFile ("glimbo-library", "", false);
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    // Removes every loop file the test wrote, including those in subfolders.
    void TearDown() override { folder.deleteRecursively(); }

    /** A half-second mono noise loop (or digital silence, which the loader refuses). */
    juce::File writeLoop (const juce::File& file, unsigned seed, bool silent = false, double seconds = 0.5)
    {
        // Seconds become samples at the fixture rate, e.g. 0.5 s gives 4000 and 6.0 s gives 48000.
        const auto n = (int) (seconds * fixtureRate);
        // Each seed gives its own noise; the silent case is all zero samples.
        const auto samples = silent ? std::vector<float> ((size_t) n, 0.0f) : testsignals::noise (n, seed + 1, 0.3f);

        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        // A 16-bit mono WAV at the fixture rate; the writer is handed the raw stream pointer.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fixtureRate, 1, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
        {
            // On success the writer owns the stream, so the unique_ptr lets go of it. On failure
            // the unique_ptr still deletes it.
            stream.release();
            const float* channels[] = { samples.data() };
            // The data is flushed when the writer is destroyed at the end of this scope.
            writer->writeFromFloatArrays (channels, 1, n);
        }
        return file;
    }

    juce::Array<juce::File> writeLoops (const juce::File& where, int count, bool silent = false)
    {
        where.createDirectory();
        juce::Array<juce::File> files;
        for (int i = 0; i < count; ++i)
            files.add (writeLoop (where.getChildFile (juce::String::formatted ("loop%03d.wav", i)), (unsigned) i, silent));
        return files;
    }

    static juce::StringArray pathsOf (const juce::Array<juce::File>& files)
    {
        juce::StringArray paths;
        for (const auto& file : files)
            paths.add (file.getFullPathName());
        return paths;
    }

    static juce::StringArray feedFilesOf (GlimboProcessor& processor)
    {
        // feedFiles is written by the publisher under feedLock, so it is copied out while the lock
        // is held.
        const juce::ScopedLock lock (processor.feedLock);
        return processor.feedFiles;
    }

    juce::File folder;
};
} // namespace

//==============================================================================
TEST_F (LoopLibrary, KeepsTheFirst128LoopsOfALongList)
{
    // 200 files against a limit of maxFeedLoops; the test names that limit 128.
    const auto files = writeLoops (folder, 200);
    GlimboProcessor processor;

    processor.startFeedLoad (files);
    // The flag is already set when startFeedLoad returns, before any job has run.
    EXPECT_TRUE (processor.feedLoading.load());
    ASSERT_TRUE (waitForFeed (processor));

    EXPECT_EQ (processor.feedLoopCount(), maxFeedLoops);
    const auto expected = pathsOf (files);
    // Builds the expected list from only the first maxFeedLoops paths, in the order they were
    // given.
    EXPECT_EQ (feedFilesOf (processor), juce::StringArray (expected.strings.getRawDataPointer(), maxFeedLoops));
    EXPECT_EQ (processor.feedLoopName (0), "loop000");
    EXPECT_EQ (processor.feedLoopName (127), "loop127");
    // The pointer the audio side reads must be the same set that was published under feedLock.
    EXPECT_EQ (processor.feedPlayer.set.load(), processor.currentLoopSet.get());
}

TEST_F (LoopLibrary, ExpandsAFolderIntoItsAudioFilesSortedByName)
{
    const auto loops = folder.getChildFile ("loops");
    ASSERT_TRUE (loops.createDirectory().wasOk());
    writeLoop (loops.getChildFile ("b10.wav"), 1);
    writeLoop (loops.getChildFile ("b2.wav"), 2);
    writeLoop (loops.getChildFile ("A1.WAV"), 3);
    loops.getChildFile ("notes.txt").replaceWithText ("not audio");
    ASSERT_TRUE (loops.getChildFile ("deeper").createDirectory().wasOk());
    writeLoop (loops.getChildFile ("deeper").getChildFile ("inner.wav"), 4);
    const auto single = writeLoop (folder.getChildFile ("single.wav"), 5);

    // Files stay where the list has them; a folder gives its own audio files, in name order.
    const auto expanded = expandFeedFolders ({ single, loops });
    // A1.WAV comes before b2.wav, and b2.wav before b10.wav, so the sort ignores case and compares
    // numbers by value. The text file and the subfolder's contents are left out.
    EXPECT_EQ (pathsOf (expanded), pathsOf ({ single, loops.getChildFile ("A1.WAV"),
                                              loops.getChildFile ("b2.wav"), loops.getChildFile ("b10.wav") }));

    GlimboProcessor processor;
    processor.startFeedLoad ({ single, loops });
    ASSERT_TRUE (waitForFeed (processor));
    EXPECT_EQ (feedFilesOf (processor), pathsOf (expanded));
    // Index 1 is A1 because the single file given first keeps index 0.
    EXPECT_EQ (processor.feedLoopName (1), "A1");
}

TEST_F (LoopLibrary, SkipsUnusableFilesWithoutATrace)
{
    const auto good = writeLoops (folder.getChildFile ("good"), 2);
    const auto silent = writeLoop (folder.getChildFile ("silent.wav"), 0, true);
    const auto junk = folder.getChildFile ("junk.wav");
    junk.replaceWithText ("RIFF? no");

    GlimboProcessor processor;
    // Silence, a file that is not a valid WAV and a path that does not exist are all skipped; the
    // two good loops keep their order.
    processor.startFeedLoad ({ silent, good[0], junk, folder.getChildFile ("missing.wav"), good[1] });
    ASSERT_TRUE (waitForFeed (processor));

    EXPECT_EQ (processor.feedLoopCount(), 2);
    EXPECT_EQ (feedFilesOf (processor), pathsOf (good));
}

TEST_F (LoopLibrary, OnlyUnusableFilesGiveAnIdleEmptyFeedAndLeaveMatningAlone)
{
    const auto silent = writeLoops (folder, 3, true);
    GlimboProcessor processor;
    // The feed is turned off before a load that will yield no loops.
    processor.setParameterPlain ("matning", 0.0f);

    processor.startFeedLoad (silent);
    ASSERT_TRUE (waitForFeed (processor));

    EXPECT_EQ (processor.feedLoopCount(), 0);
    EXPECT_TRUE (feedFilesOf (processor).isEmpty());
    EXPECT_EQ (processor.feedPlayer.set.load(), nullptr);
    // With nothing loaded, matning stays at 0 rather than being turned up.
    EXPECT_EQ (rawMatning (processor), 0.0f);
    EXPECT_FALSE (processor.feedLoading.load());
}

TEST_F (LoopLibrary, TurnsTheFeedUpWhenLoopsArriveWithTheFeedOff)
{
    const auto files = writeLoops (folder, 1);
    // Each pair is matning before and after a load. 0 and 0.005 are treated as off and raised to
    // 1, while 0.01 and 0.5 are kept.
    const std::pair<float, float> cases[] = { { 0.0f, 1.0f }, { 0.005f, 1.0f }, { 0.01f, 0.01f }, { 0.5f, 0.5f } };

    for (const auto& [before, after] : cases)
    {
        GlimboProcessor processor;
        processor.setParameterPlain ("matning", before);
        processor.startFeedLoad (files);
        ASSERT_TRUE (waitForFeed (processor));
        EXPECT_FLOAT_EQ (rawMatning (processor), after) << before;
    }
}

TEST_F (LoopLibrary, ACancelledChooserChangesNothing)
{
    const auto files = writeLoops (folder, 3);
    GlimboProcessor processor;
    processor.startFeedLoad (files);
    ASSERT_TRUE (waitForFeed (processor));

    // An empty list stands for a cancelled chooser: no job starts and the flag never rises.
    processor.startFeedLoad ({});
    EXPECT_FALSE (processor.feedLoading.load());
    // Gives any stray posted message a chance to arrive before the old feed is checked.
    pumpMessages (50);

    EXPECT_EQ (processor.feedLoopCount(), 3);
    EXPECT_EQ (feedFilesOf (processor), pathsOf (files));
    EXPECT_NE (processor.feedPlayer.set.load(), nullptr);
}

TEST_F (LoopLibrary, ClearingDropsTheFeedButKeepsRecentSetsAlive)
{
    const auto files = writeLoops (folder, 3);
    GlimboProcessor processor;
    // Prepared before any block is processed, so processBlock has a sample rate and block size.
    processor.prepareToPlay (48000.0, 512);
    processor.startFeedLoad (files);
    ASSERT_TRUE (waitForFeed (processor));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);
    // After one block with a set published, the player shows a chosen loop index.
    EXPECT_GE (processor.feedPlayer.shownCurrent.load(), 0);

    processor.clearFeed();

    EXPECT_EQ (processor.feedPlayer.set.load(), nullptr);
    EXPECT_EQ (processor.feedLoopCount(), 0);
    for (const auto index : { -1, 0, 1, 3 })
        EXPECT_EQ (processor.feedLoopName (index), juce::String()) << index;
    EXPECT_TRUE (feedFilesOf (processor).isEmpty());
    {
        const juce::ScopedLock lock (processor.feedLock);
        // The dropped set is still held in loopSetKeepAlive even though nothing is published any
        // more.
        EXPECT_EQ (processor.loopSetKeepAlive.size(), 1u);
    }

    buffer.clear();
    processor.processBlock (buffer, midi);
    // With no set, a block resets the shown loop to -1.
    EXPECT_EQ (processor.feedPlayer.shownCurrent.load(), -1);
}

TEST_F (LoopLibrary, ClearingStopsALoadStillRunningAndItsLoopsNeverArrive)
{
    const auto files = writeLoops (folder, 9);
    GlimboProcessor processor;

    processor.startFeedLoad (files);
    // Clearing comes straight after the start, while the jobs are still reading.
    processor.clearFeed();

    // The load ends (the status stops showing it) once its job has seen the clearing...
    ASSERT_TRUE (waitForFeed (processor));

    // ...and nothing arrives after the jobs would have finished.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // Once the pool is empty, the extra 200 ms lets any message the jobs posted be delivered.
    while (processor.jobPool.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < deadline)
        pumpMessages (5);
    pumpMessages (200);

    EXPECT_EQ (processor.feedLoopCount(), 0);
    EXPECT_TRUE (feedFilesOf (processor).isEmpty());
    EXPECT_EQ (processor.feedPlayer.set.load(), nullptr);
    EXPECT_FALSE (processor.feedLoading.load());

    // A load started after the clearing arrives as usual.
    processor.startFeedLoad (files);
    ASSERT_TRUE (waitForFeed (processor));
    EXPECT_EQ (processor.feedLoopCount(), 9);
}

TEST_F (LoopLibrary, NamesOutsideTheSetAreEmpty)
{
    const auto files = writeLoops (folder, 2);
    GlimboProcessor processor;
    // Before any load there is no set, and every name is empty.
    EXPECT_EQ (processor.feedLoopName (0), juce::String());

    processor.startFeedLoad (files);
    ASSERT_TRUE (waitForFeed (processor));

    EXPECT_EQ (processor.feedLoopName (-1), juce::String());
    EXPECT_EQ (processor.feedLoopName (2), juce::String());
    EXPECT_EQ (processor.feedLoopName (1), "loop001");
}

TEST_F (LoopLibrary, KeepsTheLastFourSetsAliveAndFreesOlderOnes)
{
    const auto files = writeLoops (folder, 1);
    GlimboProcessor processor;
    // A weak_ptr shows whether the first set has been freed without keeping it alive.
    std::weak_ptr<glb::LoopSet> first;

    for (int load = 0; load < 5; ++load)
    {
        processor.startFeedLoad (files);
        ASSERT_TRUE (waitForFeed (processor));
        if (load == 0)
        {
            const juce::ScopedLock lock (processor.feedLock);
            // currentLoopSet is read under feedLock, as the publisher writes it under the same
            // lock.
            first = processor.currentLoopSet;
        }
    }

    const juce::ScopedLock lock (processor.feedLock);
    // Five loads leave four sets held, the newest last; the first has no owner left and has
    // expired.
    EXPECT_EQ (processor.loopSetKeepAlive.size(), 4u);
    EXPECT_EQ (processor.loopSetKeepAlive.back(), processor.currentLoopSet);
    EXPECT_TRUE (first.expired());
}

TEST_F (LoopLibrary, StaysLoadingUntilTheLastOfTwoLoadsHasArrived)
{
    const auto few = writeLoops (folder.getChildFile ("few"), 2);
    const auto many = writeLoops (folder.getChildFile ("many"), 60);
    GlimboProcessor processor;

    processor.startFeedLoad (few);
    // Two loads back to back; the 60-file one takes longer to read than the 2-file one.
    processor.startFeedLoad (many);

    // The first load is published long before the second has been read; the flag must not
    // drop in between.
    ASSERT_TRUE (waitForFeed (processor));
    // 60 loops at the end means the later load is the one left published.
    EXPECT_EQ (processor.feedLoopCount(), 60);
}

TEST_F (LoopLibrary, ANewSetIsPlayedFromANewRandomLoop)
{
    const auto first = writeLoops (folder.getChildFile ("first"), 4);
    const auto second = writeLoops (folder.getChildFile ("second"), 4);
    GlimboProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.setParameterPlain ("matning", 1.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // The player's seeded draws pick loop 0 of four first, then loop 1.
    processor.startFeedLoad (first);
    ASSERT_TRUE (waitForFeed (processor));
    buffer.clear();
    processor.processBlock (buffer, midi);
    // Loop 0 is shown after the first set is published.
    EXPECT_EQ (processor.feedPlayer.shownCurrent.load(), 0);

    processor.startFeedLoad (second);
    ASSERT_TRUE (waitForFeed (processor));
    buffer.clear();
    processor.processBlock (buffer, midi);
    // Loop 1 is shown after the second, so a new set draws a new loop instead of keeping index 0.
    EXPECT_EQ (processor.feedPlayer.shownCurrent.load(), 1);
}

TEST_F (LoopLibrary, GuessesBarsAgainstTheTempoOfTheLastBlock)
{
    // Six seconds are 2 bars at 80 BPM or 4 bars at 160 BPM.
    const auto file = writeLoop (folder.getChildFile ("six.wav"), 1, false, 6.0);

    struct HostAt100 : juce::AudioPlayHead
    {
        // The host gives a tempo but no beat position.
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (100.0);
            info.setIsPlaying (true);
            return info;
        }
    } host;

    GlimboProcessor processor;
    processor.startFeedLoad ({ file });
    ASSERT_TRUE (waitForFeed (processor));
    {
        const juce::ScopedLock lock (processor.feedLock);
        EXPECT_EQ (processor.currentLoopSet->loops[0]->bars, 4);   // 124 BPM before any block
    }

    // One processed block with the host attached is what makes the processor take 100 BPM as the
    // last tempo.
    processor.prepareToPlay (48000.0, 512);
    processor.setPlayHead (&host);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);
    // The host is taken away again; the tempo from the last block is what the next load uses.
    processor.setPlayHead (nullptr);

    processor.startFeedLoad ({ file });
    ASSERT_TRUE (waitForFeed (processor));
    const juce::ScopedLock lock (processor.feedLock);
    EXPECT_EQ (processor.currentLoopSet->loops[0]->bars, 2);
}

//==============================================================================
TEST_F (LoopLibrary, AJobWhoseOwnerHasGoneAwayPublishesNothing)
{
    const auto files = writeLoops (folder, 40);
    GlimboProcessor processor;
    auto token = std::make_shared<int> (0);

    // The job runs against a token of its own that expires while (or before) it reads.
    FeedFolderTask task { &processor, token, files, 124.0 };
    // The lambda captures a copy of the task; the test's own token is the only other owner.
    std::thread job ([task] { task(); });
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // Expiring the token after about 5 ms lands while the job reads 40 files, or before it starts.
    token.reset();
    job.join();
    // Delivers anything the job may have posted, so a publisher that ignored the expired owner
    // would show up below.
    pumpMessages (100);

    EXPECT_EQ (processor.feedLoopCount(), 0);
    EXPECT_TRUE (feedFilesOf (processor).isEmpty());
    EXPECT_EQ (processor.feedPlayer.set.load(), nullptr);
}

TEST_F (LoopLibrary, APublisherWhoseOwnerHasGoneAwayDoesNothing)
{
    GlimboProcessor processor;
    auto set = std::make_shared<glb::LoopSet>();
    set->loops.push_back (std::make_shared<glb::Loop>());
    // The token dies at the end of the inner scope, so this weak_ptr is already expired.
    std::weak_ptr<int> expired;
    {
        auto token = std::make_shared<int> (0);
        expired = token;
    }

    // The flag is set by hand; a publisher with its owner gone must not end the load either.
    processor.feedLoading = true;
    // A temporary publisher is called directly on this thread rather than posted.
    LoopSetPublisher { &processor, expired, set, { "/nowhere/loop.wav" } }();

    EXPECT_EQ (processor.feedLoopCount(), 0);
    EXPECT_EQ (processor.feedPlayer.set.load(), nullptr);
    EXPECT_TRUE (processor.feedLoading.load());
}

TEST_F (LoopLibrary, DestroyingTheProcessorDuringALoadIsSafe)
{
    const auto files = writeLoops (folder, 100);

    // The processor lives in memory the test keeps: once it is destroyed the bytes are painted,
    // and anything published to it afterwards would show as changed paint.
    constexpr auto size = sizeof (GlimboProcessor);
    constexpr auto alignment = std::align_val_t (alignof (GlimboProcessor));
    // Raw aligned memory that outlives each processor built into it.
    auto* memory = static_cast<unsigned char*> (::operator new (size, alignment));
    constexpr unsigned char paint = 0xA5;

    const auto few = writeLoops (folder.getChildFile ("few"), 2);

    // Destroyed while the job reads (after 0, 10 and 40 ms), and after the job has posted its
    // set but before the message thread has delivered it (-1).
    for (const auto waitMs : { 0, 10, 40, -1 })
    {
        // Each round builds a new processor in the same memory with placement new.
        auto* processor = new (memory) GlimboProcessor();
        if (waitMs >= 0)
        {
            processor->startFeedLoad (files);
            std::this_thread::sleep_for (std::chrono::milliseconds (waitMs));
        }
        else
        {
            processor->startFeedLoad (few);
            // In the -1 case the pool is empty once the job has posted its set, and nothing has
            // pumped messages yet.
            while (processor->jobPool.getNumJobs() > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        // The destructor runs explicitly; the memory is then painted so any later write shows as a
        // changed byte.
        processor->~GlimboProcessor();
        std::memset (memory, paint, size);

        // Any publisher already posted must find its owner gone.
        pumpMessages (50);
        const auto untouched = std::all_of (memory, memory + size, [] (unsigned char b) { return b == paint; });
        EXPECT_TRUE (untouched) << "after " << waitMs << " ms";
    }

    ::operator delete (memory, alignment);
}

TEST_F (LoopLibrary, RefusesALoopWhosePathHoldsALineBreakAndSaysSo)
{
    // The saved state joins loop paths with line breaks: such a loop would come back as two
    // paths that name nothing. Other control characters cannot be read back from XML at all.
    // Such loops are left out of the load, and the user is told.
    const auto loops = folder.getChildFile ("loops");
    ASSERT_TRUE (loops.createDirectory().wasOk());
    const auto good = writeLoop (loops.getChildFile ("good.wav"), 1);
    // A loop inside the chosen folder whose file name holds a line break.
    const auto brokenInFolder = writeLoop (loops.getChildFile ("two\nlines.wav"), 2);
    const auto chosenBroken = writeLoop (folder.getChildFile ("kick\n.wav"), 3);
    // A chosen file whose name holds a control character other than a line break.
    const auto chosenControl = writeLoop (folder.getChildFile ("snare\x01.wav"), 5);
    const auto chosenGood = writeLoop (folder.getChildFile ("chosen.wav"), 4);
    ASSERT_TRUE (brokenInFolder.existsAsFile());
    ASSERT_TRUE (chosenBroken.existsAsFile());
    ASSERT_TRUE (chosenControl.existsAsFile());

    juce::StringArray refused;
    // Refused paths come in list order, with a folder's own refusals at the folder's place: the
    // chosen broken file, then the one inside the folder, then the control-character file.
    const auto expanded = expandFeedFolders ({ chosenBroken, loops, chosenGood, chosenControl }, &refused);
    EXPECT_EQ (pathsOf (expanded), pathsOf ({ good, chosenGood }));
    EXPECT_EQ (refused, pathsOf ({ chosenBroken, brokenInFolder, chosenControl }));

    GlimboProcessor processor;
    juce::StringArray told;
    int tellings = 0;
    // Called with the refused paths of one load.
    processor.refusedFeedFiles = [&] (const juce::StringArray& paths)
    {
        told = paths;
        ++tellings;
    };

    processor.startFeedLoad ({ chosenBroken, loops, chosenGood, chosenControl });
    ASSERT_TRUE (waitForFeed (processor));
    // One load with three refused names gives a single call listing all three.
    EXPECT_EQ (tellings, 1);
    EXPECT_EQ (told, pathsOf ({ chosenBroken, brokenInFolder, chosenControl }));
    EXPECT_EQ (feedFilesOf (processor), pathsOf ({ good, chosenGood }));

    // What is saved comes back as the same loops.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // The saved attribute joins the kept loop paths with line breaks, so splitting it into lines
    // gives the two good paths back.
    EXPECT_EQ (juce::StringArray::fromLines (xml->getStringAttribute ("matningsfiler")), pathsOf ({ good, chosenGood }));

    // A load without such names tells nothing.
    processor.startFeedLoad ({ chosenGood });
    ASSERT_TRUE (waitForFeed (processor));
    // The count stays at 1, so a load with nothing refused makes no call.
    EXPECT_EQ (tellings, 1);
}

TEST (FeedLoadCount, ABeginIsNeverLostToALoadEndingOnAnotherThread)
{
    // A restore starts its load on the host's thread while a load ends on the message thread.
    // Each thread checks, between its own begin and end, that the loading count and flag still
    // hold its begin: an end that wiped the count to 0 would drop the other thread's load.
    GlimboProcessor processor;
    // Many rounds make it likely that the two threads' begins and ends interleave.
    constexpr int rounds = 200000;
    std::atomic<int> lost { 0 };
    std::atomic<bool> go { false };

    // Both threads run the same loop of begins and ends.
    const auto loads = [&]
    {
        while (! go.load())
            std::this_thread::yield();

        for (int i = 0; i < rounds; ++i)
        {
            processor.beginFeedLoad();
            // Between its own begin and end, a thread must always see the flag set and at least
            // one running load.
            if (! processor.feedLoading.load() || processor.runningFeedLoads.load() < 1)
                ++lost;
            processor.endFeedLoad();
        }
    };

    std::thread host (loads), message (loads);
    // Released only once both threads exist, so they start their rounds together.
    go = true;
    host.join();
    message.join();

    EXPECT_EQ (lost.load(), 0);
    // Every begin was matched by an end, so the count returns to 0 and the flag is down.
    EXPECT_EQ (processor.runningFeedLoads.load(), 0);
    EXPECT_FALSE (processor.feedLoading.load());
}
