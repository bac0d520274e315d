#pragma once

#include "engine/Loop.h"
#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>

class GlimboProcessor;

/** The most loops a feed set holds; further files are not opened. */
constexpr int maxFeedLoops = 128;

/** Marks a feed load that the user started, as opposed to the loops of a restored project. */
constexpr int userFeedLoad = -1;

/** Set once a newer load, a restore or RENSA has replaced the load: it stops at its next step
    and its loops never arrive. Shared by every load started since the last replacement; null
    for a load nothing can cancel. */
using FeedLoadCancel = std::shared_ptr<const std::atomic<bool>>;

/** Loads and analyses the feed's files into a new loop set on the pool thread and posts it to
    the message thread. It reads only its own fields and makes new objects; it stops at the next
    step (a file, a copied or read chunk, a decoded piece, an analysis), posting nothing, once
    the processor's alive token has expired or the pool asks its job to stop; once a newer
    load, a restore or RENSA has cancelled it, it stops too and posts only the end of the load
    (a queued load cancelled before it ran opens no file). */
struct FeedFolderTask
{
    GlimboProcessor* processor = nullptr;
    std::weak_ptr<int> alive;
    /** The files to load, in order (folders already expanded). */
    juce::Array<juce::File> files;
    /** BPM, for guessing each loop's bar count. */
    double tempo = 124.0;
    /** userFeedLoad, or the restore whose loops these are. */
    int restoreGeneration = userFeedLoad;
    FeedLoadCancel cancelled = nullptr;

    /** Pool thread. */
    void loadFeedFolderJob() const;
    void operator()() const { loadFeedFolderJob(); }
};

/** Carries a finished loop set to the message thread and hands it to the processor and the
    feed player. Does nothing once the processor's alive token has expired, nor for a restore
    that a newer restore, a user's load or RENSA has replaced; of a user's load that was
    cancelled it only ends the load (the loading flag drops). A user's load turns a silent feed
    up; a restored project keeps its saved "matning". */
struct LoopSetPublisher
{
    GlimboProcessor* processor = nullptr;
    std::weak_ptr<int> alive;
    std::shared_ptr<glb::LoopSet> set;
    /** Full paths of the loops in set, in the same order. */
    juce::StringArray paths;
    /** userFeedLoad, or the restore whose loops these are. */
    int restoreGeneration = userFeedLoad;
    FeedLoadCancel cancelled = nullptr;

    /** Message thread. */
    void publishLoopSet() const;
    void operator()() const { publishLoopSet(); }
};

/** Replaces every folder in the list by the audio files directly inside it (.wav, .aif, .aiff,
    .flac, .mp3, .ogg in any letter case, hidden files left out), sorted by name; files stay
    as they are, in the list's order. A file whose path the saved state cannot carry back is
    left out and its path added to `refused` (when given): the state separates loop paths by
    line breaks, so a path holding a control character or one that is not text XML carries
    (bytes that are not UTF-8, U+FFFE, U+FFFF) would not come back as the same loop. */
juce::Array<juce::File> expandFeedFolders (const juce::Array<juce::File>& filesAndFolders,
                                           juce::StringArray* refused = nullptr);
