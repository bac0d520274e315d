#include "processor/FeedJobs.h"
#include "processor/JobStop.h"
#include "engine/LoopAnalysis.h"
#include "processor/GlimboProcessor.h"
#include <algorithm>
#include <new>

namespace
{
/** The newest published sets that stay alive, so a set the audio thread may still be playing
    is never freed under it. */
constexpr size_t keptLoopSets = 4;

/** Below this the feed counts as off, and loading loops turns it fully up. */
constexpr float feedOffLevel = 0.01f;
constexpr float feedOnLevel = 1.0f;

const char* const feedExtensions[] = { "wav", "aif", "aiff", "flac", "mp3", "ogg" };

bool isFeedAudioFile (const juce::File& file)
{
    const auto extension = file.getFileExtension().trimCharactersAtStart (".").toLowerCase();
    for (const auto* known : feedExtensions)
        if (extension == known)
            return true;
    return false;
}

/** A file the decoder cannot hold in memory is skipped like any other unusable file. The load
    itself stops between reads once the job is asked to. */
std::shared_ptr<glb::Loop> loadLoopOrSkip (const juce::File& file, double tempo, const std::weak_ptr<int>& alive)
{
    try
    {
        return loadLoop (file, tempo, [&alive] { return stopRequested (alive); });
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

/** Only loops with samples in both channels reach the player. */
bool isPlayable (const glb::Loop* loop)
{
    return loop != nullptr && ! loop->left.empty() && loop->left.size() == loop->right.size();
}
} // namespace

juce::Array<juce::File> expandFeedFolders (const juce::Array<juce::File>& filesAndFolders)
{
    juce::Array<juce::File> files;

    for (const auto& item : filesAndFolders)
    {
        if (! item.isDirectory())
        {
            files.add (item);
            continue;
        }

        auto children = item.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*");
        std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileName().compareNatural (b.getFileName()) < 0;
        });

        for (const auto& child : children)
            if (isFeedAudioFile (child))
                files.add (child);
    }

    return files;
}

void FeedFolderTask::loadFeedFolderJob() const
{
    auto set = std::make_shared<glb::LoopSet>();
    set->loops.reserve ((size_t) juce::jmin (files.size(), maxFeedLoops));
    juce::StringArray paths;

    for (const auto& file : files)
    {
        if (stopRequested (alive))
            return;

        auto loop = loadLoopOrSkip (file, tempo, alive);
        if (isPlayable (loop.get()))
        {
            set->loops.push_back (std::move (loop));
            paths.add (file.getFullPathName());
        }

        if ((int) set->loops.size() >= maxFeedLoops)
            break;
    }

    if (stopRequested (alive))
        return;

    juce::MessageManager::callAsync (LoopSetPublisher { processor, alive, std::move (set), std::move (paths), restoreGeneration });
}

void LoopSetPublisher::publishLoopSet() const
{
    const auto token = alive.lock();
    if (token == nullptr || processor == nullptr || set == nullptr)
        return;

    auto& p = *processor;
    const auto restoring = restoreGeneration != userFeedLoad;

    if (restoring && p.restoreGeneration.load() != restoreGeneration)
        return;

    {
        const juce::ScopedLock lock (p.feedLock);
        if (restoring)
            p.restoredFeedFiles.clear();

        p.loopSetKeepAlive.push_back (set);
        if (p.loopSetKeepAlive.size() > keptLoopSets)
            p.loopSetKeepAlive.erase (p.loopSetKeepAlive.begin());

        p.currentLoopSet = set;
        p.feedFiles = paths;
    }

    // The set is owned above before the audio thread can see its address.
    const auto hasLoops = ! set->loops.empty();
    p.feedPlayer.set.exchange (hasLoops ? set.get() : nullptr);
    p.feedPlayer.requestReset();

    // A restored project comes back as it was saved; the rest is for the user's own loads.
    if (restoring)
        return;

    if (hasLoops && p.parameters.getRawParameterValue ("matning")->load() < feedOffLevel)
        p.setParameterPlain ("matning", feedOnLevel);

    // Loads run one after another; the flag stays up until the last one started has arrived.
    if (p.runningFeedLoads.fetch_sub (1) <= 1)
    {
        p.runningFeedLoads.exchange (0);
        p.feedLoading.exchange (false);
    }
}

void GlimboProcessor::startFeedLoad (const juce::Array<juce::File>& filesAndFolders)
{
    // A cancelled chooser hands over nothing, and that leaves the feed as it is.
    if (filesAndFolders.isEmpty())
        return;

    // The user's choice replaces whatever a restored project still has to load.
    ++restoreGeneration;
    {
        const juce::ScopedLock lock (feedLock);
        restoredFeedFiles.clear();
    }

    // The host tempo of the last block guesses the bar counts of the new loops.
    FeedFolderTask task { this, aliveToken, expandFeedFolders (filesAndFolders), engine.history.tempo.load() };

    runningFeedLoads.fetch_add (1);
    feedLoading.exchange (true);
    jobPool.addJob (std::function<void()> (std::move (task)));
}

int GlimboProcessor::feedLoopCount()
{
    const juce::ScopedLock lock (feedLock);
    return currentLoopSet != nullptr ? (int) currentLoopSet->loops.size() : 0;
}

juce::String GlimboProcessor::feedLoopName (int index)
{
    const juce::ScopedLock lock (feedLock);
    if (currentLoopSet == nullptr || index < 0 || index >= (int) currentLoopSet->loops.size())
        return {};
    return currentLoopSet->loops[(size_t) index]->name;
}

void GlimboProcessor::clearFeed()
{
    // The player lets go of the set before the set is released.
    feedPlayer.set.exchange (nullptr);

    const juce::ScopedLock lock (feedLock);
    currentLoopSet.reset();
    feedFiles.clear();
}
