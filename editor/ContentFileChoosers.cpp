#include "editor/GlimboContent.h"
#include "editor/UserFolders.h"
#include "files/GuldWav.h"
#include "files/SharedRing.h"
#include "language/Language.h"
#include "processor/GlimboProcessor.h"
#include <cmath>

namespace
{
constexpr const char* feedPatterns = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg";
constexpr const char* drumLoopPatterns = "*.wav;*.aif;*.aiff;*.flac;*.mp3";

constexpr int feedChooserFlags = juce::FileBrowserComponent::openMode
                               | juce::FileBrowserComponent::canSelectFiles
                               | juce::FileBrowserComponent::canSelectDirectories
                               | juce::FileBrowserComponent::canSelectMultipleItems;

constexpr int drumLoopChooserFlags = juce::FileBrowserComponent::openMode
                                   | juce::FileBrowserComponent::canSelectFiles;

static_assert (feedChooserFlags == 29 && drumLoopChooserFlags == 5, "chooser flags as the framework numbers them");

/** True once the history has recorded something a backup could hold. */
bool hasSomethingToBackUp (const GuldHistory& history)
{
    const juce::ScopedLock lock (history.sizingLock);
    return history.written.load (std::memory_order_acquire) > 0 && history.capacity > 0 && history.sampleRate > 0.0;
}

/** The Music folder, else the home folder, as for the GULD export. Only without either is it
    an empty File, on which the chooser falls back to the working folder (often "/" in a host). */
juce::File chooserStartFolder()
{
    return opl::userMusicFolder();
}
} // namespace

void GlimboContent::chooseFeedFolder()
{
    // The framework's own browser: the desktop's dialog cannot take files and folders at once.
    chooser = std::make_unique<juce::FileChooser> (sprak::translateLiteral ("Välj en mapp med ljud"), chooserStartFolder(),
                                                   feedPatterns, false);
    chooser->launchAsync (feedChooserFlags, [this] (const juce::FileChooser& finished) { feedFolderChosen (finished); });
}

void GlimboContent::chooseDrumLoop()
{
    chooser = std::make_unique<juce::FileChooser> (sprak::translateLiteral ("Välj ett trumloop"), chooserStartFolder(),
                                                   drumLoopPatterns);
    chooser->launchAsync (drumLoopChooserFlags, [this] (const juce::FileChooser& finished) { drumLoopChosen (finished); });
}

void GlimboContent::feedFolderChosen (const juce::FileChooser& finished)
{
    feedFilesChosen (finished.getResults());
}

void GlimboContent::drumLoopChosen (const juce::FileChooser& finished)
{
    drumLoopFileChosen (finished.getResult());
}

void GlimboContent::feedFilesChosen (const juce::Array<juce::File>& filesAndFolders)
{
    // A cancelled chooser leaves the feed that is playing alone.
    if (filesAndFolders.isEmpty())
        return;

    processor.startFeedLoad (filesAndFolders);
}

void GlimboContent::drumLoopFileChosen (const juce::File& file)
{
    if (file.existsAsFile())
        processor.startGrooveJob (file);
}

//==============================================================================
juce::File GlimboContent::writeBackup (const GuldHistory& history, const juce::File& folder)
{
    if (folder == juce::File())
        return {};

    // Sizing must not replace the recording between measuring it and writing it.
    const juce::ScopedLock lock (history.sizingLock);

    if (! hasSomethingToBackUp (history))
        return {};

    const auto written = history.written.load (std::memory_order_acquire);
    const auto wanted = (std::uint64_t) std::llround (backupSeconds * history.sampleRate);
    const auto from = written > wanted ? written - wanted : (std::uint64_t) 0;

    if (! folder.createDirectory())
        return {};

    // A save that fails (a full disk, say) must not cost the backup BLOSK already has: the WAV
    // writer builds the new one in a hidden file and renames it over the old only when it is
    // complete (BLOSK never sees a half-written file, and a link at the name is replaced, never
    // written through). Streamed from the history in chunks rather than copied whole.
    const auto file = folder.getChildFile (backupFileName);

    if (writeHistoryWavFile (file, history, from, written))
        return file;

    return {};
}

void GlimboContent::saveBackupNow()
{
    const auto& history = processor.recentHistory();
    const auto saved = writeBackup (history, sharedRingFolder());

    if (saved.existsAsFile())
        statusMessage = sprak::translateLiteral ("Sparat till BLOSK");
    else if (hasSomethingToBackUp (history))
        statusMessage = sprak::translateLiteral ("Kunde inte spara");
    else
        statusMessage = sprak::translateLiteral ("Inget att spara än");
    statusTime = juce::Time::getMillisecondCounter();
}
