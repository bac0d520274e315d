#include "processor/GlimboProcessor.h"
#include "processor/FeedJobs.h"

// The loops of a restored project. Their bar counts are guessed against the host's tempo, so
// they are loaded once a block has told it, and they come back without raising "matning": the
// saved value stands (the automatic raise is for a user's own load).

namespace
{
// How often a restore that waits for the host's first block looks again.
constexpr int firstBlockPollMs = 20;

/** The engine publishes a snapshot after every block it processes; until the first one, the
    tempo it reports is only the start-up value. */
bool blockHasRun (const GlimboProcessor& processor)
{
    return processor.engine.getView().publications() != 0;
}

/** Message thread: waits for the host's first block, then loads the loops of a restored
    project against the tempo that block reported. Gives way to a newer restore. */
void startRestoredFeedWhenTempoKnown (GlimboProcessor* processor, std::weak_ptr<int> alive, int generation)
{
    // A restore that RENSA, a newer restore or the user's own load replaced stops waiting.
    if (alive.expired() || processor->restoreGeneration.load() != generation)
        return;

    if (! blockHasRun (*processor))
    {
        juce::Timer::callAfterDelay (firstBlockPollMs, [processor, alive, generation]
        {
            startRestoredFeedWhenTempoKnown (processor, alive, generation);
        });
        return;
    }

    juce::Array<juce::File> files;
    FeedLoadCancel cancel;
    {
        const juce::ScopedLock lock (processor->feedLock);
        if (processor->restoreGeneration.load() != generation)
            return;

        for (const auto& path : processor->restoredFeedFiles)
            files.add (juce::File (path));
        cancel = processor->feedLoadCancel;
    }

    if (! files.isEmpty())
        processor->jobPool.addJob (std::function<void()> (FeedFolderTask { processor, alive, files,
                                                                          processor->engine.getHistory().tempo.load(),
                                                                          generation, std::move (cancel) }));
}
} // namespace

void GlimboProcessor::startFeedRestore (const juce::StringArray& paths)
{
    // The restore's loops count as loading from now on, as a load from the chooser does; up
    // before an earlier restore lets go of its count, so the flag never drops in between.
    if (! paths.isEmpty())
        beginFeedLoad();

    // Every restore replaces what an earlier restore still has to load, and one with loops
    // what a load the user started still has to: a load that runs stops at its next step,
    // queued ones before they open a file. A restore without loops leaves the feed as it is,
    // and so a load of the user's on its way. The generation and the list change together
    // under the lock, so a user's load or RENSA in between never leaves a dropped restore's
    // paths behind.
    int generation = 0;
    {
        const juce::ScopedLock lock (feedLock);
        if (paths.isEmpty() && ! restorePending)
            cancelPendingRestore();
        else
            cancelEarlierFeedLoads();
        generation = restoreGeneration.load();
        restoredFeedFiles = paths;
        restorePending = ! paths.isEmpty();
    }

    if (paths.isEmpty())
        return;

    std::weak_ptr<int> alive = aliveToken;
    juce::MessageManager::callAsync ([this, alive, generation]
    {
        startRestoredFeedWhenTempoKnown (this, alive, generation);
    });
}
