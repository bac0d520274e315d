#include "processor/GlimboProcessor.h"
#include "engine/LoopAnalysis.h"
#include <new>

// The loops of a restored project. Their bar counts are guessed against the host's tempo, so
// they are loaded once a block has told it, and they come back without raising "matning": the
// saved value stands (the automatic raise is for a user's own load).

namespace
{
// The newest published loop sets stay alive, so a set the audio thread may still be playing is
// never freed under it.
constexpr size_t keptLoopSets = 4;

// How often a restore that waits for the host's first block looks again.
constexpr int firstBlockPollMs = 20;

/** The engine publishes a snapshot after every block it processes; until the first one, the
    tempo it reports is only the start-up value. */
bool blockHasRun (const GlimboProcessor& processor)
{
    return processor.engine.viewSequence.load() != 0;
}

double currentTempo (const GlimboProcessor& processor)
{
    return processor.engine.history.tempo.load();
}

/** Carries a restored project's loop set to the message thread. It is published like a set
    the user loads, except that "matning" is left alone: the saved value stands. A newer
    restore makes it stale. */
struct RestoredLoopSetPublisher
{
    GlimboProcessor* processor;
    std::weak_ptr<int> alive;
    int generation;
    std::shared_ptr<glb::LoopSet> set;
    juce::StringArray paths;

    void operator()() const
    {
        if (alive.expired() || processor->restoreGeneration.load() != generation)
            return;

        auto& p = *processor;
        {
            const juce::ScopedLock lock (p.feedLock);
            p.restoredFeedFiles.clear();
            p.loopSetKeepAlive.push_back (set);
            if (p.loopSetKeepAlive.size() > keptLoopSets)
                p.loopSetKeepAlive.erase (p.loopSetKeepAlive.begin());
            p.currentLoopSet = set;
            p.feedFiles = paths;
        }

        // The set is owned above before the audio thread can see its address.
        p.feedPlayer.set.exchange (set->loops.empty() ? nullptr : set.get());
        p.feedPlayer.requestReset();
    }
};

bool stopRequested (const std::weak_ptr<int>& alive)
{
    if (alive.expired())
        return true;
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        return job->shouldExit();
    return false;
}

/** The pool-thread job that loads a restored project's loop files, one after the other. */
struct RestoredFeedTask
{
    GlimboProcessor* processor;
    std::weak_ptr<int> alive;
    int generation;
    juce::Array<juce::File> files;
    double tempo;

    void operator()() const
    {
        auto set = std::make_shared<glb::LoopSet>();
        juce::StringArray paths;

        for (const auto& file : files)
        {
            if (stopRequested (alive))
                return;

            std::shared_ptr<glb::Loop> loop;
            try
            {
                loop = loadLoop (file, tempo);
            }
            catch (const std::bad_alloc&)
            {
                loop = nullptr;
            }

            if (loop != nullptr && ! loop->left.empty() && loop->left.size() == loop->right.size())
            {
                set->loops.push_back (std::move (loop));
                paths.add (file.getFullPathName());
            }
        }

        if (stopRequested (alive))
            return;

        juce::MessageManager::callAsync (RestoredLoopSetPublisher { processor, alive, generation, std::move (set), std::move (paths) });
    }
};

/** Message thread: waits for the host's first block, then loads the loops of a restored
    project against the tempo that block reported. Gives way to a newer restore. */
void startRestoredFeedWhenTempoKnown (GlimboProcessor* processor, std::weak_ptr<int> alive, int generation)
{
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
    {
        const juce::ScopedLock lock (processor->feedLock);
        for (const auto& path : processor->restoredFeedFiles)
            files.add (juce::File (path));
    }

    if (! files.isEmpty())
        processor->jobPool.addJob (RestoredFeedTask { processor, alive, generation, files, currentTempo (*processor) });
}
} // namespace

void GlimboProcessor::startFeedRestore (const juce::StringArray& paths)
{
    // Every restore replaces what an earlier one still has to load.
    const auto generation = ++restoreGeneration;
    {
        const juce::ScopedLock lock (feedLock);
        restoredFeedFiles = paths;
    }

    if (paths.isEmpty())
        return;

    std::weak_ptr<int> alive = aliveToken;
    juce::MessageManager::callAsync ([this, alive, generation]
    {
        startRestoredFeedWhenTempoKnown (this, alive, generation);
    });
}
