#include "processor/FeedJobs.h"
#include "processor/JobStop.h"
#include "files/FolderListing.h"
#include "files/LoopLoader.h"
#include "processor/GlimboProcessor.h"
#include "common/OutsideXml.h"
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace
{
/** The newest published sets the library keeps; an older one is retired, and freed once no
    block of the player can hold it. */
constexpr size_t keptLoopSets = 4;

/** Below this the feed counts as off, and loading loops turns it fully up. */
constexpr float feedOffLevel = 0.01f;
constexpr float feedOnLevel = 1.0f;

const char* const feedExtensions[] = { "wav", "aif", "aiff", "flac", "mp3", "ogg" };

/** The extensions are ASCII, so a name's bytes are checked before the name is decoded. */
bool isFeedAudioFileName (std::string_view name)
{
    const auto dot = name.rfind ('.');
    if (dot == std::string_view::npos)
        return false;

    const auto extension = name.substr (dot + 1);
    for (const std::string_view known : feedExtensions)
        if (std::equal (extension.begin(), extension.end(), known.begin(), known.end(),
                        [] (char a, char b) { return (a >= 'A' && a <= 'Z' ? (char) (a - 'A' + 'a') : a) == b; }))
            return true;
    return false;
}

bool isCancelled (const FeedLoadCancel& cancelled)
{
    return cancelled != nullptr && cancelled->load();
}

/** A file the decoder cannot hold in memory is skipped like any other unusable file. The load
    itself stops between reads once the job is asked to. */
std::shared_ptr<glb::Loop> loadLoopOrSkip (const juce::File& file, double tempo, const std::weak_ptr<int>& alive,
                                           const FeedLoadCancel& cancelled)
{
    try
    {
        return loadLoop (file, tempo, [&] { return stopRequested (alive) || isCancelled (cancelled); });
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

/** The saved state joins the feed's paths with line breaks, so a path holding one would come
    back as two paths that name nothing. JUCE writes the other control characters, U+FFFE,
    U+FFFF and surrogates as references XML cannot carry, which would cost the state; and bytes
    that are not UTF-8 it reads as other characters, so the path would come back as another. */
bool savesAsOnePath (std::string_view bytes)
{
    return outsidexml::isXmlText (bytes)
        && std::none_of (bytes.begin(), bytes.end(), [] (char c) { return (unsigned char) c < 0x20 || c == 0x7f; });
}

/** Only loops with samples in both channels reach the player. */
bool isPlayable (const glb::Loop* loop)
{
    return loop != nullptr && ! loop->left.empty() && loop->left.size() == loop->right.size();
}
} // namespace

juce::Array<juce::File> expandFeedFolders (const juce::Array<juce::File>& filesAndFolders, juce::StringArray* refused)
{
    juce::Array<juce::File> files;

    // A refused path's bytes that are not UTF-8 are shown as U+FFFD, which also tells why.
    const auto shown = [] (const std::string& path)
    {
        return juce::String::fromUTF8 (path.data(), (int) path.size());
    };

    for (const auto& item : filesAndFolders)
    {
        if (! item.isDirectory())
        {
            const std::string path (item.getFullPathName().toRawUTF8());
            if (savesAsOnePath (path))
                files.add (item);
            else if (refused != nullptr)
                refused->add (shown (path));
            continue;
        }

        const auto folderPath = item.getFullPathName().toStdString();
        const auto separator = folderPath.empty() || folderPath.back() != '/' ? "/" : "";
        juce::Array<juce::File> children;
        juce::StringArray refusedHere;

        for (const auto& name : glb::listVisibleFileNames (item))
        {
            if (! isFeedAudioFileName (name))
                continue;

            const auto path = folderPath + separator + name;
            if (savesAsOnePath (path))
                children.add (juce::File (juce::String::fromUTF8 (path.data(), (int) path.size())));
            else
                refusedHere.add (shown (path));
        }

        std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileName().compareNatural (b.getFileName()) < 0;
        });
        files.addArray (children);

        if (refused != nullptr)
        {
            refusedHere.sortNatural();
            refused->addArray (refusedHere);
        }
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

        // Cleared meanwhile: what was loaded is dropped, and only the end of the load is posted.
        if (isCancelled (cancelled))
            break;

        auto loop = loadLoopOrSkip (file, tempo, alive, cancelled);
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

    juce::MessageManager::callAsync (LoopSetPublisher { processor, alive, std::move (set), std::move (paths),
                                                        restoreGeneration, cancelled });
}

void LoopSetPublisher::publishLoopSet() const
{
    const auto token = alive.lock();
    if (token == nullptr || processor == nullptr || set == nullptr)
        return;

    auto& p = *processor;
    const auto restoring = restoreGeneration != userFeedLoad;

    {
        const juce::ScopedLock lock (p.feedLock);

        // A newer load, a restore or RENSA came after this load began: its loops never arrive.
        // The check and the hand-over share the lock that every replacement takes. A restore's
        // count was given up when it was replaced; a user's load ends here.
        if (isCancelled (cancelled) || (restoring && p.restoreGeneration.load() != restoreGeneration))
        {
            if (! restoring)
                p.endFeedLoad();
            return;
        }

        if (restoring)
        {
            p.restoredFeedFiles.clear();
            p.restorePending = false;
        }

        p.loopSetKeepAlive.push_back (set);
        if (p.loopSetKeepAlive.size() > keptLoopSets)
        {
            p.retiredLoopSets.retire (std::move (p.loopSetKeepAlive.front()));
            p.loopSetKeepAlive.erase (p.loopSetKeepAlive.begin());
        }

        p.retiredLoopSets.releaseUnused (p.feedPlayer);

        p.currentLoopSet = set;
        p.feedFiles = paths;
    }

    // The set is owned above before the audio thread can see its address.
    const auto hasLoops = ! set->loops.empty();
    p.feedPlayer.handOver (hasLoops ? set.get() : nullptr);

    // A restored project comes back as it was saved; the raise is for the user's own loads.
    if (! restoring && hasLoops && p.parameters.getRawParameterValue ("matning")->load() < feedOffLevel)
        p.setParameterPlain ("matning", feedOnLevel);

    p.endFeedLoad();
}

void GlimboProcessor::beginFeedLoad() noexcept
{
    const juce::ScopedLock lock (feedLoadCountLock);
    runningFeedLoads.store (runningFeedLoads.load() + 1);
    feedLoading.exchange (true);
}

void GlimboProcessor::endFeedLoad() noexcept
{
    // The flag stays up until the last load started has arrived or been given up. An end
    // without a begin leaves the count at 0.
    const juce::ScopedLock lock (feedLoadCountLock);
    const auto left = juce::jmax (0, runningFeedLoads.load() - 1);
    runningFeedLoads.store (left);
    if (left == 0)
        feedLoading.exchange (false);
}

void GlimboProcessor::cancelPendingRestore() noexcept
{
    ++restoreGeneration;
    restoredFeedFiles.clear();

    if (restorePending)
    {
        restorePending = false;
        endFeedLoad();
    }
}

void GlimboProcessor::cancelEarlierFeedLoads()
{
    feedLoadCancel->store (true);
    feedLoadCancel = std::make_shared<std::atomic<bool>> (false);
    cancelPendingRestore();
}

void GlimboProcessor::startFeedLoad (const juce::Array<juce::File>& filesAndFolders)
{
    // A cancelled chooser hands over nothing, and that leaves the feed as it is.
    if (filesAndFolders.isEmpty())
        return;

    // Up before a pending restore lets go of its count, so the flag never drops in between.
    beginFeedLoad();

    // The user's choice replaces whatever an earlier load or a restored project still has to
    // load.
    FeedLoadCancel cancel;
    {
        const juce::ScopedLock lock (feedLock);
        cancelEarlierFeedLoads();
        cancel = feedLoadCancel;
    }

    juce::StringArray refused;
    auto files = expandFeedFolders (filesAndFolders, &refused);
    if (! refused.isEmpty() && refusedFeedFiles != nullptr)
        refusedFeedFiles (refused);

    // The host tempo of the last block guesses the bar counts of the new loops.
    FeedFolderTask task { this, aliveToken, std::move (files), engine.getHistory().tempo.load(), userFeedLoad,
                          std::move (cancel) };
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

    // Loads still running or queued stop, and their loops never arrive, those of a restored
    // project included.
    const juce::ScopedLock lock (feedLock);
    cancelEarlierFeedLoads();
    currentLoopSet.reset();
    feedFiles.clear();
    retiredLoopSets.releaseUnused (feedPlayer);
}
