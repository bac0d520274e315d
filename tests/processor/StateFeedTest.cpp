/*
 * Tests how the processor brings back its feed of loop files from saved state. setStateInformation
 * records the saved paths in restoredFeedFiles and raises feedLoading, but nothing loads until the
 * host's first processed block supplies a tempo. Only then is a job queued on jobPool that reads
 * the files into feedFiles and currentLoopSet. The tests cover a newer restore, a user's
 * startFeedLoad or clearFeed superseding a restore that is still waiting, the 128-file cap,
 * destruction mid-restore, and a restore racing a user load. The helpers read and write feedFiles
 * under feedLock, the same lock the processor's own code takes.
 */
#include "GrooveTestAudio.h"
#include <sys/stat.h>

using namespace groovetest;

namespace
{
// A 3 s loop is 1 bar at 80 BPM or 2 bars at 160 BPM: which one depends on the host's tempo.
constexpr double loopRate = 48000.0;
// 3 s at 48 kHz, that is 144000 samples.
constexpr int loopLength = 3 * 48000;
// A 4/4 bar at 90 BPM lasts about 2.67 s and two bars about 5.33 s, so reading the 3 s loop as 1
// bar is the closer fit.
constexpr double slowHost = 90.0;     // nearer 80: 1 bar
constexpr int barsAtSlowHost = 1;

juce::File writeLoop (const juce::File& folder, const juce::String& name)
{
    std::vector<Click> clicks;
    // The step is 144000 / 8 = 18000 samples, giving eight clicks at 0, 18000, ..., 126000, each
    // of amplitude 0.6.
    for (int p = 0; p < loopLength; p += loopLength / 8)
        clicks.push_back ({ p, 0.6f });
    const auto track = clickTrack (loopLength, clicks);
    const auto file = folder.getChildFile (name);
    // The same track is written to both channels, so the file is stereo.
    writeWav (file, loopRate, { track, track });
    return file;
}

juce::MemoryBlock saveState (GlimboProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Copies the list while holding feedLock, so the processor's threads cannot replace it mid-copy.
juce::StringArray feedFilesOf (GlimboProcessor& processor)
{
    const juce::ScopedLock lock (processor.feedLock);
    return processor.feedFiles;
}

void setFeedFiles (GlimboProcessor& processor, const juce::StringArray& paths)
{
    const juce::ScopedLock lock (processor.feedLock);
    processor.feedFiles = paths;
}

// Returns the bar count the processor chose for each loop in the current set, or an empty vector
// when no set has arrived yet.
std::vector<int> loopBars (GlimboProcessor& processor)
{
    std::vector<int> bars;
    const juce::ScopedLock lock (processor.feedLock);
    if (processor.currentLoopSet != nullptr)
        for (const auto& loop : processor.currentLoopSet->loops)
            bars.push_back (loop->bars);
    return bars;
}
} // namespace

TEST (StateFeed, RestoredLoopsLoadAtTheHostTempoWithoutRaisingTheFeed)
{
    const auto folder = freshFolder();
    const auto first = writeLoop (folder, "first.wav");
    const auto gone = writeLoop (folder, "gone.wav");
    const auto third = writeLoop (folder, "third.flac.wav");

    const auto pipe = folder.getChildFile ("pipe.wav");
    // A named pipe whose name ends in .wav is put among the saved paths. The expected survivors
    // show that a restore drops it, just as it drops the deleted file.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // Every parameter away from its default but the feed level, which stays off so that a
    // raise would show, and the history length, kept short for the test's memory.
    GlimboProcessor source;
    // Each ranged parameter is moved to the side of its normalised range away from its default, so
    // any parameter that fails to restore shows up in the saved bytes.
    for (auto* parameter : source.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
    source.setParameterPlain ("matning", 0.0f);
    source.setParameterPlain ("guldmin", 0.0f);
    source.currentPreset = 21;
    GrooveTemplate groove {};
    // The velocities rise from 0.3 at step 0 to 0.9 at step 15, so every step differs from the
    // others.
    for (int k = 0; k < 16; ++k)
        groove.velocity[k] = 0.3f + 0.04f * (float) k;
    {
        // Written under customGrooveLock, the lock that guards customGroove and hasCustomGroove.
        const juce::ScopedLock lock (source.customGrooveLock);
        source.customGroove = groove;
        source.hasCustomGroove = true;
    }

    ASSERT_EQ (plainValue (source, "matning"), 0.0f);
    const juce::StringArray savedPaths { first.getFullPathName(), gone.getFullPathName(),
                                         pipe.getFullPathName(), third.getFullPathName() };
    setFeedFiles (source, savedPaths);
    // This block names all four paths, including the file about to be deleted and the pipe.
    const auto saved = saveState (source);

    ASSERT_TRUE (gone.deleteFile());
    const juce::StringArray survivors { first.getFullPathName(), third.getFullPathName() };
    setFeedFiles (source, survivors);
    // What a save should read once the restore has settled: the same state, but with only the two
    // surviving loops.
    const auto expectedAfterRestore = saveState (source);

    struct Case
    {
        const char* name;
        bool blockBeforeRestore;
    };

    // The two orders a host may use: restoring before any audio block, or restoring while it is
    // already processing.
    const Case cases[] = {
        { "restored before the host's first block", false },
        { "restored while the host runs", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GlimboProcessor restored;
        SteadyTempoPlayHead host (slowHost);
        if (c.blockBeforeRestore)
            runOneBlock (restored, host);

        restored.setStateInformation (saved.getData(), (int) saved.getSize());

        if (! c.blockBeforeRestore)
        {
            // Without a block the tempo is unknown: nothing loads yet, but a save made now
            // still carries the loops the project will play.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
            EXPECT_TRUE (feedFilesOf (restored).isEmpty());
            EXPECT_EQ (saveState (restored), expectedAfterRestore);

            runOneBlock (restored, host);
        }

        // pumpUntil runs the message loop until the loops arrive, and finishJobs then lets the
        // pool's jobs finish before the checks.
        ASSERT_TRUE (pumpUntil ([&] { return feedFilesOf (restored).size() == survivors.size(); }));
        finishJobs (restored);

        EXPECT_EQ (feedFilesOf (restored), survivors);
        // Both loops must have been cut at the host's 90 BPM, one bar each.
        EXPECT_EQ (loopBars (restored), std::vector<int> (2, barsAtSlowHost));
        EXPECT_EQ (restored.feedLoopCount(), 2);
        EXPECT_EQ (plainValue (restored, "matning"), 0.0f) << "a restore keeps the saved feed level";
        EXPECT_EQ (restored.currentPreset.load(), 21);
        EXPECT_EQ (saveState (restored), expectedAfterRestore) << "parameters, preset, groove and loops";
        // Two saves in a row must match, so saving has no effect on the state it writes.
        EXPECT_EQ (saveState (restored), saveState (restored));
    }
}

TEST (StateFeed, ANewerRestoreReplacesOneStillWaiting)
{
    const auto folder = freshFolder();
    const auto older = writeLoop (folder, "older.wav");
    const auto newer = writeLoop (folder, "newer.wav");

    GlimboProcessor source;
    setFeedFiles (source, juce::StringArray (older.getFullPathName()));
    const auto olderState = saveState (source);
    setFeedFiles (source, juce::StringArray (newer.getFullPathName()));
    const auto newerState = saveState (source);

    GlimboProcessor restored;
    restored.setStateInformation (olderState.getData(), (int) olderState.getSize());
    // Both restores happen before any block, so the older one is still waiting when the newer one
    // arrives; only the newer paths may load.
    restored.setStateInformation (newerState.getData(), (int) newerState.getSize());

    SteadyTempoPlayHead host (slowHost);
    runOneBlock (restored, host);
    ASSERT_TRUE (pumpUntil ([&] { return ! feedFilesOf (restored).isEmpty(); }));
    finishJobs (restored);

    EXPECT_EQ (feedFilesOf (restored), juce::StringArray (newer.getFullPathName()));
}

TEST (StateFeed, AUsersLoadReplacesARestoreStillWaiting)
{
    const auto folder = freshFolder();
    const auto saved = writeLoop (folder, "saved.wav");
    const auto chosen = writeLoop (folder, "chosen.wav");

    GlimboProcessor source;
    setFeedFiles (source, juce::StringArray (saved.getFullPathName()));
    const auto state = saveState (source);

    // The project is restored, then the user loads other loops before the host's first block:
    // the restore must not overwrite the user's choice when it finally runs.
    GlimboProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    restored.startFeedLoad (juce::Array<juce::File> { chosen });
    // The user's load must finish before the first block, so that the waiting restore is the only
    // thing left to run afterwards.
    ASSERT_TRUE (pumpUntil ([&] { return ! restored.feedLoading.load(); }));

    SteadyTempoPlayHead host (slowHost);
    runOneBlock (restored, host);
    // Extra rounds of the message loop give a leftover restore every chance to run and overwrite
    // the user's choice.
    for (int i = 0; i < 10; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    finishJobs (restored);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (feedFilesOf (restored), juce::StringArray (chosen.getFullPathName()));
    const auto again = saveState (restored);
    // The restored path must not reappear anywhere in a later save.
    EXPECT_FALSE (again.toString().contains ("saved.wav"));
}

TEST (StateFeed, AtMost128LoopFilesAreTaken)
{
    const auto folder = freshFolder();
    const auto loop = writeLoop (folder, "loop.wav");

    // The same existing file named 130 times still stops at 128.
    juce::StringArray paths;
    // 130 entries, two more than the cap.
    for (int i = 0; i < 130; ++i)
        paths.add (loop.getFullPathName());

    GlimboProcessor source;
    setFeedFiles (source, paths);
    const auto saved = saveState (source);

    GlimboProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    const juce::ScopedLock lock (restored.feedLock);
    // The cap applies at setStateInformation itself: no block is run, so this is the list the
    // restore will wait to load.
    EXPECT_EQ (restored.restoredFeedFiles.size(), 128);
}

TEST (StateFeed, DestroyingTheProcessorWhileARestoreWaitsOrLoadsIsClean)
{
    const auto folder = freshFolder();
    juce::StringArray paths;
    for (int i = 0; i < 6; ++i)
        paths.add (writeLoop (folder, "loop" + juce::String (i) + ".wav").getFullPathName());

    GlimboProcessor source;
    setFeedFiles (source, paths);
    const auto saved = saveState (source);

    // false destroys the processor while the restore still waits for a tempo; true destroys it
    // after a block, when the restore's load can already be queued or running.
    for (const bool withBlock : { false, true })
    {
        SCOPED_TRACE (withBlock);
        auto restored = std::make_unique<GlimboProcessor>();
        SteadyTempoPlayHead host (slowHost);
        if (withBlock)
            runOneBlock (*restored, host);

        restored->setStateInformation (saved.getData(), (int) saved.getSize());
        // withBlock allows 30 rather than 5, so that the case with a known tempo can get its load
        // going before the reset.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (withBlock ? 30 : 5);
        restored.reset();
        // Pumping after the reset lets any message still queued for the destroyed processor be
        // delivered. The test makes no checks, so it passes as long as nothing crashes.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
}

namespace
{
juce::StringArray restoredFilesOf (GlimboProcessor& processor)
{
    const juce::ScopedLock lock (processor.feedLock);
    return processor.restoredFeedFiles;
}

// Reads the matningsfiler attribute from a fresh save. The "(no state)" marker never equals "", so
// an unreadable block fails the checks that expect an empty list.
juce::String savedFeedFiles (GlimboProcessor& processor)
{
    const auto block = saveState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? xml->getStringAttribute ("matningsfiler") : "(no state)";
}
} // namespace

TEST (StateFeed, RensaCancelsARestoreWhoseLoopsHaveNotArrived)
{
    const auto folder = freshFolder();
    const auto saved = writeLoop (folder, "saved.wav");

    GlimboProcessor source;
    setFeedFiles (source, juce::StringArray (saved.getFullPathName()));
    const auto state = saveState (source);

    struct Case
    {
        const char* name;
        bool loadStarted;   // the host's first block has come and the restore's job is queued
    };
    const Case cases[] = { { "while the restore waits for the first block", false },
                           { "while the restore's loops load", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GlimboProcessor restored;
        SteadyTempoPlayHead host (slowHost);
        restored.setStateInformation (state.getData(), (int) state.getSize());

        // A job that holds the pool, so the restore's own job waits behind it.
        std::atomic<bool> release { false };
        // This job spins until release is set, so release has to become true before finishJobs or
        // the pool would never drain.
        restored.jobPool.addJob ([&release] { while (! release.load()) juce::Thread::sleep (1); });

        if (c.loadStarted)
        {
            // The restore sees the first block on the message thread and queues its job.
            runOneBlock (restored, host);
            // Two jobs means the blocker plus the restore's own queued job.
            ASSERT_TRUE (pumpUntil ([&] { return restored.jobPool.getNumJobs() == 2; }));
        }

        // RENSA happens while the restore's job is queued but has not run; releasing the pool
        // straight afterwards lets that job run if clearFeed failed to cancel it.
        restored.clearFeed();
        release = true;
        EXPECT_EQ (savedFeedFiles (restored), "") << "a save right after RENSA";
        EXPECT_FALSE (restored.feedLoading.load());

        // A further block and more pumping give a cancelled restore every chance to come back.
        runOneBlock (restored, host);
        for (int i = 0; i < 5; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        finishJobs (restored);

        EXPECT_EQ (restored.feedLoopCount(), 0);
        // The audio side must hold no loop set either, not just the message-side lists.
        EXPECT_EQ (restored.feedPlayer.set.load(), nullptr);
        EXPECT_TRUE (feedFilesOf (restored).isEmpty());
        EXPECT_EQ (savedFeedFiles (restored), "");
        EXPECT_FALSE (restored.feedLoading.load());
    }
}

TEST (StateFeed, ARestoresLoopsShowAsLoadingUntilTheyArrive)
{
    const auto folder = freshFolder();
    const auto saved = writeLoop (folder, "saved.wav");

    GlimboProcessor source;
    setFeedFiles (source, juce::StringArray (saved.getFullPathName()));
    const auto state = saveState (source);

    GlimboProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    // feedLoading is raised by setStateInformation itself, before any block supplies a tempo.
    EXPECT_TRUE (restored.feedLoading.load()) << "right after the restore";

    SteadyTempoPlayHead host (slowHost);
    runOneBlock (restored, host);
    ASSERT_TRUE (pumpUntil ([&] { return restored.feedLoopCount() == 1; }));
    EXPECT_FALSE (restored.feedLoading.load()) << "once the loops are in";

    // A restore without loops has nothing to load; one replaced by the user's load lets go.
    GlimboProcessor empty;
    GlimboProcessor plain;
    const auto nothing = saveState (plain);
    // The state comes from a default processor with no feed files, so there is nothing to wait for
    // and feedLoading stays down.
    empty.setStateInformation (nothing.getData(), (int) nothing.getSize());
    EXPECT_FALSE (empty.feedLoading.load());

    GlimboProcessor replaced;
    replaced.setStateInformation (state.getData(), (int) state.getSize());
    // The user's load names a missing file: loading must still end even though nothing loads.
    replaced.startFeedLoad (juce::Array<juce::File> { folder.getChildFile ("missing.wav") });
    ASSERT_TRUE (pumpUntil ([&] { return ! replaced.feedLoading.load(); }));
    finishJobs (replaced);
    EXPECT_FALSE (replaced.feedLoading.load());

    // The replaced restore stops waiting for a first block: nothing of it is left pending.
    pumpUntil ([] { return false; }, 5 * 20);
}

TEST (StateFeed, ARestoreAndAUsersLoadAtOnceLeaveNoPathsBehind)
{
    // A host restores on its own thread while the user loads loops on the message thread. The
    // test holds the feed lock while the restore starts, and runs the user's load in that
    // moment (the lock lets its holder in again): the load falls between whatever the restore
    // did before it waited for the lock and what it does under it. Once everything has settled,
    // no restored path may be left to be saved in place of the user's loops.
    const juce::StringArray restoredPaths ("/nowhere/restored.wav");
    // Neither path exists, so nothing can load; only the bookkeeping of which paths remain is
    // checked.
    const juce::Array<juce::File> chosen { juce::File ("/nowhere/chosen.wav") };

    GlimboProcessor processor;
    std::unique_ptr<std::thread> restore;
    {
        // feedLock can be entered again by the thread that holds it, so startFeedLoad below can
        // take it on this thread while the restore thread stays blocked.
        const juce::ScopedLock hold (processor.feedLock);
        const auto generation = processor.restoreGeneration.load();
        restore = std::make_unique<std::thread> ([&] { processor.startFeedRestore (restoredPaths); });

        // Give the restore time to reach the lock (a restore that bumps its generation first
        // shows it has).
        waitWithoutDelivering ([&] { return processor.restoreGeneration.load() != generation; }, 200);
        processor.startFeedLoad (chosen);
    }
    // The lock is released at the closing brace above, which lets the blocked restore carry on;
    // join waits for it to return.
    restore->join();

    SteadyTempoPlayHead host (slowHost);
    runOneBlock (processor, host);
    for (int i = 0; i < 5; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    finishJobs (processor);
    ASSERT_TRUE (pumpUntil ([&] { return ! processor.feedLoading.load(); }));

    // Neither the pending restore list nor a save may still hold the restored path. The save is
    // empty because the user's chosen file does not exist either.
    EXPECT_TRUE (restoredFilesOf (processor).isEmpty());
    EXPECT_EQ (savedFeedFiles (processor), "");
}

TEST (StateFeed, ALongLoopListIsReadOnlyAsFarAsAFeedHoldsLoops)
{
    const auto folder = freshFolder();
    const auto a = folder.getChildFile ("a.wav"), b = folder.getChildFile ("b.wav"), late = folder.getChildFile ("late.wav");
    // The files hold only "x" and are not audio. restoredFeedFiles is checked right after
    // setStateInformation, before any load, so only whether each file exists matters here.
    ASSERT_TRUE (a.replaceWithText ("x") && b.replaceWithText ("x") && late.replaceWithText ("x"));

    // Short, so that 560,000 lines of it make a list of 7 MB.
    const juce::String missing ("/m/x.wav");
    // The missing path must really be absent, or the cases below would keep it.
    ASSERT_FALSE (juce::File (missing).exists());

    const auto lines = [] (const juce::String& path, int count)
    {
        juce::StringArray repeated;
        repeated.ensureStorageAllocated (count);
        for (int i = 0; i < count; ++i)
            repeated.add (path);
        return repeated;
    };
    const auto joined = [] (std::initializer_list<juce::StringArray> parts)
    {
        juce::StringArray all;
        for (const auto& part : parts)
            all.addArray (part);
        return all;
    };

    struct Case
    {
        const char* name;
        juce::StringArray saved;
        juce::StringArray restored;
    };

    const Case cases[] = {
        { "the loops, then 560,000 lines naming a missing loop",
          joined ({ { a.getFullPathName(), missing, b.getFullPathName() }, lines (missing, 560000) }),
          { a.getFullPathName(), b.getFullPathName() } },
        { "more loops than a feed holds, then the missing loop",
          joined ({ lines (a.getFullPathName(), 200), lines (missing, 560000) }),
          lines (a.getFullPathName(), 128) },
        { "a loop on the last line a feed holds", joined ({ lines (missing, 127), { late.getFullPathName() } }),
          { late.getFullPathName() } },
        { "a loop past the last line a feed holds is never looked at",
          joined ({ lines (missing, 128), { late.getFullPathName() } }), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GlimboProcessor source;
        // The mix value is checked after the restore, to show that the rest of the state still
        // restores alongside a huge list.
        source.parameters.getParameter ("mix")->setValueNotifyingHost (0.33f);
        setFeedFiles (source, c.saved);
        const auto saved = saveState (source);
        // The save of a 560,000-line list has to stay under 8 MB.
        ASSERT_LT (saved.getSize(), 8u * 1024 * 1024);

        GlimboProcessor restored;
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (restoredFilesOf (restored), c.restored);
        EXPECT_FLOAT_EQ (plainValue (restored, "mix"), plainValue (source, "mix"));
    }

    // Removes the test files and the folder created for this test.
    folder.deleteRecursively();
}
