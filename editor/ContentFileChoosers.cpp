#include "editor/GlimboContent.h"
#include "engine/SharedRing.h"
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

/** The Music folder, or an empty File (the chooser's own default) when there is none. */
juce::File musicFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return folder.isDirectory() ? folder : juce::File();
}
} // namespace

void GlimboContent::chooseFeedFolder()
{
    // The framework's own browser: the desktop's dialog cannot take files and folders at once.
    chooser = std::make_unique<juce::FileChooser> (sprak::translateLiteral ("Välj en mapp med ljud"), musicFolder(),
                                                   feedPatterns, false);
    chooser->launchAsync (feedChooserFlags, [this] (const juce::FileChooser& finished) { feedFolderChosen (finished); });
}

void GlimboContent::chooseDrumLoop()
{
    chooser = std::make_unique<juce::FileChooser> (sprak::translateLiteral ("Välj ett trumloop"), musicFolder(),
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

    const auto written = history.written.load (std::memory_order_acquire);
    const auto rate = history.sampleRate;

    if (written == 0 || history.capacity == 0 || ! (rate > 0.0))
        return {};

    const auto wanted = (std::uint64_t) std::llround (backupSeconds * rate);
    const auto from = written > wanted ? written - wanted : (std::uint64_t) 0;

    if (! folder.createDirectory())
        return {};

    // Streamed from the history in chunks rather than copied whole.
    const auto file = folder.getChildFile (backupFileName);
    return writeHistoryWavFile (file, history, from, written) ? file : juce::File();
}

void GlimboContent::saveBackupNow()
{
    const auto saved = writeBackup (processor.engine.history, sharedRingFolder());

    statusMessage = saved.existsAsFile() ? sprak::translateLiteral ("Sparat till BLOSK")
                                         : sprak::translateLiteral ("Inget att spara än");
    statusTime = juce::Time::getMillisecondCounter();
}
