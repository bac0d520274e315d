#include "DesktopWindows.h"
#include "EditorTestSupport.h"
#include "editor/GlimboContent.h"
#include "editor/Palette.h"
#include "files/SharedRing.h"
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

using namespace editorTest;

namespace
{
juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** Writes a 16-bit stereo WAV file of these samples (the same on both channels). */
void writeWav (const juce::File& file, const std::vector<float>& samples, double sampleRate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);

    juce::AudioBuffer<float> buffer (2, (int) samples.size());
    buffer.copyFrom (0, 0, samples.data(), (int) samples.size());
    buffer.copyFrom (1, 0, samples.data(), (int) samples.size());
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** Two bars at 120 BPM with a decaying click on every eighth note. */
std::vector<float> clickLoop (double sampleRate)
{
    const auto length = (int) (4.0 * sampleRate);
    const auto eighth = (int) (0.25 * sampleRate);
    std::vector<float> samples ((size_t) length, 0.0f);
    juce::Random random (17);

    for (int start = 0; start < length; start += eighth)
        for (int i = 0; i < (int) (0.03 * sampleRate) && start + i < length; ++i)
            samples[(size_t) (start + i)] = 0.8f * std::exp (-(float) i / (float) (0.004 * sampleRate))
                                          * (random.nextFloat() * 2.0f - 1.0f);

    return samples;
}

struct WavInfo
{
    int bits = 0;
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 length = 0;
    juce::AudioBuffer<float> audio;
};

WavInfo readWav (const juce::File& file)
{
    WavInfo info;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

    if (reader != nullptr)
    {
        info.bits = (int) reader->bitsPerSample;
        info.channels = (int) reader->numChannels;
        info.sampleRate = reader->sampleRate;
        info.length = reader->lengthInSamples;
        info.audio.setSize (info.channels, (int) info.length);
        reader->read (&info.audio, 0, (int) info.length, 0, true, true);
    }

    return info;
}

/** The sample recorded as frame n in the backup tests: a ramp that repeats every 1000 frames. */
float rampAt (std::uint64_t n)
{
    return 0.5f * (float) (n % 1000) / 1000.0f;
}

/** For one scope no file of this process may grow past a size, as on a full disk: a write
    beyond it fails (the signal it would raise is ignored meanwhile). */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (juce::int64 bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limited { (rlim_t) bytes, saved.rlim_max };
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};

/** Every name in a folder, hidden ones included. */
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (entry.getFileName());

    names.sort (false);
    return names;
}

class ContentFiles : public ::testing::Test
{
protected:
    std::unique_ptr<GlimboContent> build (bool english = false)
    {
        ScopedLanguage language (english);
        auto content = std::make_unique<GlimboContent> (processor);
        sprak::translateTree (content.get());
        content->setBounds (0, 0, 900, 680);
        return content;
    }

    /** Pumps the message loop until the condition holds or five seconds have passed. */
    template <typename Condition>
    static bool waitFor (Condition condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return true;
    }

    /** The first component of type T in any window on the desktop, or null. */
    template <typename T>
    static T* findOnDesktop()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            std::vector<juce::Component*> pending { desktop.getComponent (i) };

            while (! pending.empty())
            {
                auto* component = pending.back();
                pending.pop_back();

                if (auto* found = dynamic_cast<T*> (component))
                    return found;

                for (auto* child : component->getChildren())
                    pending.push_back (child);
            }
        }

        return nullptr;
    }

    /** The names the open file browser lists, once it has read its folder. */
    static std::set<std::string> namesTheOpenBrowserLists()
    {
        std::set<std::string> listed;
        juce::DirectoryContentsList* list = nullptr;

        waitFor ([&list]
        {
            if (auto* display = findOnDesktop<juce::DirectoryContentsDisplayComponent>())
                list = &display->directoryContentsList;

            return list != nullptr && ! list->isStillLoading();
        });

        if (list != nullptr)
            for (int i = 0; i < list->getNumFiles(); ++i)
                listed.insert (list->getFile (i).getFileName().toStdString());

        return listed;
    }

    /** Files named with exactly these bytes in the folder. */
    static void createFilesNamed (const juce::File& folder, const std::vector<std::string>& names)
    {
        for (const auto& name : names)
        {
            const auto path = std::string (folder.getFullPathName().toRawUTF8()) + "/" + name;
            const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE (descriptor, 0) << path;
            ::close (descriptor);
        }
    }

    static void removeFilesNamed (const juce::File& folder, const std::vector<std::string>& names)
    {
        for (const auto& name : names)
            ::unlink ((std::string (folder.getFullPathName().toRawUTF8()) + "/" + name).c_str());
        folder.deleteRecursively();
    }

    GlimboProcessor processor;
};
} // namespace

TEST (ContentBackup, HoldsTheNewestTwoMinutesAsTwentyFourBitStereo)
{
    struct Case
    {
        double seconds;          // recorded
        juce::int64 expected;    // frames in the backup
    };

    constexpr double rate = 8000.0;
    const Case cases[] { { 130.0, 960000 }, { 0.5, 4000 } };
    const auto folder = home().getChildFile ("backup-test");

    for (const auto& c : cases)
    {
        GuldHistory history;
        history.allocate (rate, 3);
        const auto frames = (std::uint64_t) (c.seconds * rate);

        for (std::uint64_t n = 0; n < frames; ++n)
            history.write (rampAt (n), -rampAt (n), true);

        const auto file = GlimboContent::writeBackup (history, folder);
        ASSERT_TRUE (file.existsAsFile()) << c.seconds;
        EXPECT_EQ (file, folder.getChildFile ("GLIMBO reserv.wav"));

        const auto info = readWav (file);
        EXPECT_EQ (info.bits, 24);
        EXPECT_EQ (info.channels, 2);
        EXPECT_EQ (info.sampleRate, rate);
        ASSERT_EQ (info.length, c.expected) << c.seconds;

        // The file ends with the newest frame and starts where the two minutes begin.
        const auto first = frames - (std::uint64_t) c.expected;

        for (const auto offset : { (juce::int64) 0, (juce::int64) 1, c.expected / 2, c.expected - 1 })
        {
            const auto n = first + (std::uint64_t) offset;
            EXPECT_NEAR (info.audio.getSample (0, (int) offset), rampAt (n), 1.0e-4f) << offset;
            EXPECT_NEAR (info.audio.getSample (1, (int) offset), -rampAt (n), 1.0e-4f) << offset;
        }
    }

    // Each save replaces the one before: one file in the folder.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (ContentBackup, NothingRecordedWritesNothing)
{
    const auto folder = home().getChildFile ("backup-empty");

    GuldHistory unsized;
    EXPECT_EQ (GlimboContent::writeBackup (unsized, folder), juce::File());

    GuldHistory silent;
    silent.allocate (8000.0, 1);
    silent.write (0.0f, 0.0f, false);    // silence while stopped is not recorded
    EXPECT_EQ (GlimboContent::writeBackup (silent, folder), juce::File());

    silent.write (0.5f, 0.5f, false);
    EXPECT_EQ (GlimboContent::writeBackup (silent, juce::File()), juce::File());

    EXPECT_FALSE (folder.exists());
}

namespace
{
void recordSeconds (GuldHistory& history, double seconds)
{
    const auto frames = (std::uint64_t) (seconds * history.sampleRate);
    for (std::uint64_t n = 0; n < frames; ++n)
        history.write (rampAt (n), -rampAt (n), true);
}
} // namespace

TEST (ContentBackup, ALinkAtTheBackupsNameIsReplacedNeverWrittenThrough)
{
    // A dangling link does not exist as a file, so nothing looks in the way of the save; written
    // through, it would create its target outside the folder. The hidden name is the one earlier
    // versions wrote the backup under before renaming it.
    for (const auto* name : { "GLIMBO reserv.wav", ".GLIMBO reserv.wav.part" })
    {
        SCOPED_TRACE (name);
        const auto folder = home().getChildFile ("backup-link");
        const auto outside = home().getChildFile ("backup-outside");
        folder.deleteRecursively();
        outside.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (outside.createDirectory());

        const auto victim = outside.getChildFile ("victim.wav");
        ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), folder.getChildFile (name).getFullPathName().toRawUTF8()), 0);

        GuldHistory history;
        history.allocate (8000.0, 1);
        recordSeconds (history, 0.5);

        const auto file = GlimboContent::writeBackup (history, folder);
        EXPECT_EQ (file, folder.getChildFile ("GLIMBO reserv.wav"));
        EXPECT_FALSE (victim.exists());
        EXPECT_FALSE (file.isSymbolicLink());
        EXPECT_EQ (readWav (file).length, 4000);

        folder.deleteRecursively();
        outside.deleteRecursively();
    }
}

TEST (ContentBackup, UnderAFileSizeLimitNothingIsSavedAndNothingLeft)
{
    // With the signal's default action, as in a host: a write past the limit ends the process.
    const auto folder = home().getChildFile ("backup-limit");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("GLIMBO reserv.wav").replaceWithText ("older backup"));

    GuldHistory history;
    history.allocate (8000.0, 1);
    recordSeconds (history, 10.0);   // about 480 kB of 24-bit stereo

    rlimit original {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &original), 0);
    rlimit limited = original;
    limited.rlim_cur = 100'000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    const auto file = GlimboContent::writeBackup (history, folder);
    setrlimit (RLIMIT_FSIZE, &original);

    EXPECT_EQ (file, juce::File());
    EXPECT_EQ (namesIn (folder), juce::StringArray ("GLIMBO reserv.wav")) << "no partial file is left";
    EXPECT_EQ (folder.getChildFile ("GLIMBO reserv.wav").loadFileAsString(), "older backup");
    folder.deleteRecursively();
}

TEST_F (ContentFiles, SaveToBloskReportsWhatHappenedInTheStatusLine)
{
    const juce::Rectangle<int> statusArea { 484, 356, 200, 14 };
    const auto target = sharedRingFolder().getChildFile (GlimboContent::backupFileName);
    target.deleteFile();

    for (const bool english : { false, true })
    {
        ScopedLanguage language (english);
        auto content = build (english);
        content->saveBackupNow();

        EXPECT_EQ (content->statusMessage, english ? juce::String ("Nothing to save yet") : utf8 ("Inget att spara än"));
        EXPECT_LT (juce::Time::getMillisecondCounter() - content->statusTime, 1000u);
        EXPECT_FALSE (target.exists());

        auto image = blankImage (900, 680);
        {
            juce::Graphics g (image);
            content->paint (g);
        }

        EXPECT_GT (countPixels (image, statusArea, Palette::accent, 30), 5);

        // Three seconds later the line is gone.
        content->statusTime -= 3001;
        image = blankImage (900, 680);
        {
            juce::Graphics g (image);
            content->paint (g);
        }

        EXPECT_EQ (countPixels (image, statusArea, Palette::accent, 30), 0);
    }

    // Once the engine has played something, the last stretch is saved for BLOSK.
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (3);

    for (int b = 0; b < 20; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));

        processor.processBlock (block, midi);
    }

    ASSERT_GT (processor.engine.getHistory().written.load(), 0u);

    auto content = build (false);
    content->saveBackupNow();
    EXPECT_EQ (content->statusMessage, "Sparat till BLOSK");
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (readWav (target).length, (juce::int64) processor.engine.getHistory().written.load());

    processor.releaseResources();
}

TEST_F (ContentFiles, AFailedSaveKeepsThePreviousBackupAndSaysSo)
{
    const auto folder = sharedRingFolder();
    const auto target = folder.getChildFile (GlimboContent::backupFileName);
    target.deleteRecursively();

    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);

    const auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));

            processor.processBlock (block, midi);
        }
    };

    play (20);

    // A folder where the backup belongs: nothing can be saved, and the line says so rather
    // than that there is nothing to save.
    ASSERT_TRUE (target.getChildFile ("inside").create());

    for (const bool english : { false, true })
    {
        ScopedLanguage language (english);
        const auto before = namesIn (folder);
        auto content = build (english);
        content->saveBackupNow();

        EXPECT_EQ (content->statusMessage, english ? juce::String ("Could not save") : juce::String ("Kunde inte spara"));
        EXPECT_TRUE (target.getChildFile ("inside").existsAsFile());
        EXPECT_EQ (namesIn (folder), before) << "nothing left behind";
    }

    ASSERT_TRUE (target.deleteRecursively());

    // A full disk: the backup BLOSK already has stays as it was.
    auto content = build();
    content->saveBackupNow();
    ASSERT_EQ (content->statusMessage, "Sparat till BLOSK");
    juce::MemoryBlock previous;
    ASSERT_TRUE (target.loadFileAsData (previous));

    play (20);
    const auto before = namesIn (folder);
    {
        ScopedFileSizeLimit diskFull (target.getSize() + 4096);
        content->saveBackupNow();
    }

    EXPECT_EQ (content->statusMessage, "Kunde inte spara");
    juce::MemoryBlock kept;
    ASSERT_TRUE (target.loadFileAsData (kept)) << "the previous backup is gone";
    EXPECT_TRUE (kept == previous) << "the previous backup was changed";
    EXPECT_EQ (namesIn (folder), before) << "nothing left behind";

    // With room again the next save replaces it.
    content->saveBackupNow();
    EXPECT_EQ (content->statusMessage, "Sparat till BLOSK");
    EXPECT_EQ (readWav (target).length, (juce::int64) processor.engine.getHistory().written.load());
    EXPECT_EQ (namesIn (folder), before);

    processor.releaseResources();
}

TEST_F (ContentFiles, ChoosersOpenInTheMusicFolderElseInTheHomeFolder)
{
    if (! desktopWindowsWork)
        GTEST_SKIP() << "needs an X display";

    // The folder a chooser's browser shows once it is open.
    const auto shownFolder = [] () -> juce::File
    {
        auto* browser = findOnDesktop<juce::FileBrowserComponent>();
        return browser != nullptr ? browser->getRoot() : juce::File();
    };

    const auto music = home().getChildFile ("Music");
    music.deleteRecursively();
    ASSERT_NE (juce::File::getCurrentWorkingDirectory(), home());

    for (const bool withMusic : { false, true })
    {
        if (withMusic)
        {
            ASSERT_TRUE (music.createDirectory());
        }

        const auto expected = withMusic ? music : home();
        auto content = build();

        content->chooseFeedFolder();
        EXPECT_EQ (shownFolder().getFullPathName(), expected.getFullPathName()) << "loops, Music folder " << (withMusic ? "present" : "missing");
        content->chooser.reset();

        content->chooseDrumLoop();
        EXPECT_EQ (shownFolder().getFullPathName(), expected.getFullPathName()) << "drum loop, Music folder " << (withMusic ? "present" : "missing");
        content->chooser.reset();
    }

    music.deleteRecursively();
}

TEST_F (ContentFiles, ChoosersListAFolderOfNamesThatAreNotUtf8)
{
    if (! desktopWindowsWork)
        GTEST_SKIP() << "needs an X display";

    // Latin-1 names, as old archives and zip files from other systems leave them. JUCE's browser
    // copied each past the end of the text it had made for it; now each byte that is not UTF-8
    // is shown as U+FFFD.
    const auto music = home().getChildFile ("Music");
    music.deleteRecursively();
    ASSERT_TRUE (music.createDirectory());

    const std::string replaced = "\xef\xbf\xbd";
    const std::pair<std::string, std::string> names[] = {   // as the disk holds it, as it is shown
        { "Voil\xe0 mon disque.wav", "Voil" + replaced + " mon disque.wav" },
        { "\x80" "break.aif", replaced + "break.aif" },
        { "\xc3\x85sa.flac", "\xc3\x85sa.flac" },
    };

    std::vector<std::string> bytes, shown;
    for (const auto& [onDisk, inBrowser] : names)
    {
        bytes.push_back (onDisk);
        shown.push_back (inBrowser);
    }
    createFilesNamed (music, bytes);
    const std::set<std::string> expected (shown.begin(), shown.end());


    auto content = build();

    content->chooseFeedFolder();
    EXPECT_EQ (namesTheOpenBrowserLists(), expected) << "loops";
    content->chooser.reset();

    content->chooseDrumLoop();
    EXPECT_EQ (namesTheOpenBrowserLists(), expected) << "drum loop";
    content->chooser.reset();

    removeFilesNamed (music, bytes);
}

TEST_F (ContentFiles, TheStandalonesStateChooserListsSuchAFolderToo)
{
    if (! desktopWindowsWork)
        GTEST_SKIP() << "needs an X display";

    // The standalone's Options menu saves and loads a state through a chooser made as JUCE's
    // standalone window makes it: the desktop's dialog preferred, JUCE's own browser where
    // neither zenity nor kdialog is installed (as here).
    const auto folder = home().getChildFile ("states");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const std::vector<std::string> bytes { "Voil\xe0 mon \xe9tat sauvegard\xe9.state", "\x80" "ancien r\xe9glage" };
    createFilesNamed (folder, bytes);
    const std::string replaced = "\xef\xbf\xbd";

    for (const auto flags : { juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles })
    {
        juce::FileChooser chooser ("Load a saved state", folder.getChildFile ("last.state"), "*");
        chooser.launchAsync (flags, [] (const juce::FileChooser&) {});
        EXPECT_EQ (namesTheOpenBrowserLists(), (std::set<std::string> { "Voil" + replaced + " mon " + replaced + "tat sauvegard" + replaced + ".state",
                                                                 replaced + "ancien r" + replaced + "glage" }))
            << "flags " << flags;
    }

    removeFilesNamed (folder, bytes);
}

TEST_F (ContentFiles, ChosenLoopsStartAFeedLoadAndACancelledChooserKeepsTheFeed)
{
    const auto folder = home().getChildFile ("chosen-loops");
    writeWav (folder.getChildFile ("groove.wav"), clickLoop (44100.0), 44100.0);

    auto content = build();

    content->feedFilesChosen ({});
    EXPECT_FALSE (processor.feedLoading.load());
    EXPECT_EQ (processor.jobPool.getNumJobs(), 0);

    content->feedFilesChosen ({ folder });
    EXPECT_TRUE (processor.feedLoading.load());
    ASSERT_TRUE (waitFor ([this] { return ! processor.feedLoading.load() && processor.runningFeedLoads.load() == 0; }));
    EXPECT_EQ (processor.feedLoopCount(), 1);
    EXPECT_EQ (processor.feedLoopName (0), "groove");

    // Cancelling the next chooser leaves that loop playing.
    content->feedFilesChosen ({});
    EXPECT_FALSE (processor.feedLoading.load());
    EXPECT_EQ (processor.feedLoopCount(), 1);
}

TEST_F (ContentFiles, OnlyAnExistingFileGoesToTheGrooveAnalysis)
{
    const auto folder = home().getChildFile ("drum-loops");
    const auto loop = folder.getChildFile ("break.wav");
    writeWav (loop, clickLoop (44100.0), 44100.0);

    auto content = build();
    auto* dna = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("dna"));
    ASSERT_NE (dna, nullptr);
    const auto custom = dna->choices.size() - 1;    // EGEN, the last choice
    ASSERT_NE (dna->getIndex(), custom);

    for (const auto& notAFile : { folder.getChildFile ("missing.wav"), folder, juce::File() })
    {
        content->drumLoopFileChosen (notAFile);
        EXPECT_EQ (processor.jobPool.getNumJobs(), 0) << notAFile.getFullPathName();
    }

    content->drumLoopFileChosen (loop);
    ASSERT_TRUE (waitFor ([&] { return dna->getIndex() == custom; }));
    EXPECT_EQ (content->dnaBox.getSelectedId(), custom + 1);
}
