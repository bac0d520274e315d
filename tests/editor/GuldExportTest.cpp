/*
 * Tests exporting the held recording. The timeline writes its selection as a timestamped WAV under
 * the user's music folder, and writeGuldMidi writes notes as a MIDI file. Also covered: names
 * chosen on clashes, choosing the music folder from XDG settings and the environment, and
 * revealing the result in a file manager. TimelineFixture supplies a history filled by recordRamp
 * and a timeline whose selection and button the tests drive. GuldExportTest swaps opl::revealHook
 * for a recorder in each test, restores it after, and deletes the export tree. Further cases check
 * that an existing file, a dangling link or a file-size limit never loses or redirects data.
 */
#include "GuldTestSupport.h"
#include "editor/GuldExport.h"
#include "editor/UserFolders.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace editorTest;
using namespace guldTest;

namespace
{
// Split so that no question marks run into a dash.
const juce::String timestampPattern ("????" "-" "??" "-" "??" " ??.??.??");

juce::File home()              { return juce::File (juce::String::fromUTF8 (std::getenv ("HOME"))); }
juce::File musicFolder()       { return home().getChildFile ("Music"); }
// The folder the export is expected in when no XDG music folder is configured.
juce::File exportFolder()      { return musicFolder().getChildFile ("Trolvik").getChildFile ("GLIMBO GULD"); }

juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

/** Sets or clears an environment variable for one scope. */
class ScopedEnvironment
{
public:
    // The old value is copied at once, since the pointer from getenv may not survive the setenv
    // that follows.
    ScopedEnvironment (const char* nameToSet, const juce::String& value) : name (nameToSet)
    {
        if (const auto* old = std::getenv (name))
            saved = std::string (old);

        setenv (name, value.toRawUTF8(), 1);
    }

    // Restores the prior state exactly: the saved value, or no variable if none was set.
    ~ScopedEnvironment()
    {
        if (saved.has_value())
            setenv (name, saved->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

/** The timeline fixture with a Music folder in the temporary HOME and the file manager
    replaced by a recorder. */
class GuldExportTest : public TimelineFixture
{
protected:
    void SetUp() override
    {
        musicFolder().createDirectory();
        savedReveal = opl::revealHook();
        // Each file the export would open in a file manager is recorded instead.
        opl::revealHook() = [this] (const juce::File& file) { revealed.add (file); };
    }

    void TearDown() override
    {
        opl::revealHook() = savedReveal;
        // Removes the whole tree above the export folder, so the next test starts with no export
        // folder; Music itself stays.
        musicFolder().getChildFile ("Trolvik").deleteRecursively();
    }

    void select (uint64_t start, uint64_t end)
    {
        timeline.userSelection = true;
        timeline.selectionStart = start;
        timeline.selectionEnd = end;
    }

    void clickWav()
    {
        auto& button = timeline.wavButton;
        // Starts at the same point as the 20-pixel drag used elsewhere, so only the distance moved
        // decides between click and drag.
        gesture (button, { 20.0f, 10.0f }, { { 23.0f, 14.0f } });   // 5 px: still a click
    }

    juce::Array<juce::File> revealed;
    opl::RevealFunction savedReveal;
};

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes ownership of the FileInputStream (second argument true); null is returned
    // when the file is not a readable WAV.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (new juce::FileInputStream (file), true));
}
} // namespace

//==============================================================================
TEST_F (GuldExportTest, AClickWritesTheHeldSelectionAsOne24BitStereoFileAndConfirmsIt)
{
    recordRamp (history, 10000);
    // Frames 1000 up to 5000 give 4000 frames of audio.
    select (1000, 5000);
    clickWav();

    const auto files = filesIn (exportFolder());
    ASSERT_EQ (files.size(), 1);
    const auto file = files[0];
    EXPECT_TRUE (file.getFileName().matchesWildcard ("GLIMBO GULD " + timestampPattern + ".wav", false)) << file.getFileName();

    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, rate);
    ASSERT_EQ (reader->lengthInSamples, 4000);

    juce::AudioBuffer<float> audio (2, 4000);
    reader->read (&audio, 0, 4000, 0, true, true);
    // A tolerance of one 16-bit step, far wider than the rounding of a 24-bit file.
    const auto step = 1.0f / 32767.0f;

    // Every seventh frame is compared, which still spans the whole selection.
    for (int i = 0; i < 4000; i += 7)
    {
        EXPECT_NEAR (audio.getSample (0, i), rampLeft (1000 + (uint64_t) i), step) << i;
        // The right channel must hold the left ramp scaled by -0.5, as it was recorded.
        EXPECT_NEAR (audio.getSample (1, i), -0.5f * rampLeft (1000 + (uint64_t) i), step) << i;
    }

    EXPECT_EQ (timeline.statusMessage, "Sparad: " + file.getFileName());
    // 10 ms after statusTime, the info line still shows the status message.
    EXPECT_EQ (timeline.infoLineText (timeline.statusTime + 10), timeline.statusMessage);
    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0], file);
}

TEST_F (GuldExportTest, TheConfirmationIsInEnglishWhileEnglishIsActive)
{
    ScopedLanguage english (true);
    recordRamp (history, 3000);
    select (0, 3000);
    clickWav();

    const auto files = filesIn (exportFolder());
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (timeline.statusMessage, "Saved: " + files[0].getFileName());
}

TEST_F (GuldExportTest, TwoExportsInTheSameSecondKeepBothFiles)
{
    recordRamp (history, 3000);
    select (0, 3000);

    // Both exports fall in one second and so share a timestamp; the second must take a new name
    // rather than overwrite the first.
    const auto first = timeline.exportWav();
    const auto second = timeline.exportWav();

    ASSERT_TRUE (first.existsAsFile());
    ASSERT_TRUE (second.existsAsFile());
    EXPECT_NE (first, second);
    EXPECT_EQ (filesIn (exportFolder()).size(), 2);
    // 3000 stereo 24-bit frames are 18000 bytes of audio, so a file cut short would fall below
    // 9000.
    EXPECT_GT (first.getSize(), 9000);
}

TEST (GuldExportNames, AClashAppendsACountToTheName)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("guld-clash");
    const juce::String base ("GLIMBO GULD 2026-05-01 21.07.33");
    // Returns a function from clash count to file: 0 gives the plain name, and n gives " (n + 1)",
    // so the numbering starts at 2.
    const auto names = opl::exportFileNames (folder, base, ".wav");

    EXPECT_EQ (names (0), folder.getChildFile (base + ".wav"));
    EXPECT_EQ (names (1), folder.getChildFile (base + " (2).wav"));
    EXPECT_EQ (names (2), folder.getChildFile (base + " (3).wav"));
    EXPECT_EQ (opl::exportFileNames (folder, base, ".mid") (0), folder.getChildFile (base + ".mid"));
}

TEST (GuldExportNames, TimestampIsLocalTimeWithDotsForClockSeparators)
{
    const auto stamp = opl::timestampString();
    EXPECT_TRUE (stamp.matchesWildcard (timestampPattern, false)) << stamp;
    // Only year and month are compared, so a day that changes between the two calls cannot fail
    // it.
    EXPECT_TRUE (stamp.startsWith (juce::Time::getCurrentTime().formatted ("%Y-%m-")));
}

TEST_F (GuldExportTest, NothingHeldWritesNothingAndShowsNothing)
{
    // capacity + 5000 frames wrap the history, so the first 5000 frames are no longer held.
    recordRamp (history, capacity + 5000);   // frames 0 .. 4999 are overwritten

    struct Case { const char* what; uint64_t start, end; };

    // Three selections with nothing held: zero length, wholly overwritten, and wholly after the
    // last recorded frame.
    for (const auto& c : { Case { "empty", 3000, 3000 }, Case { "overwritten", 0, 5000 }, Case { "not yet recorded", capacity + 6000, capacity + 9000 } })
    {
        select (c.start, c.end);
        clickWav();
        // A drag on the button must not export either.
        gesture (timeline.wavButton, { 20.0f, 10.0f }, { { 40.0f, 10.0f } });   // a drag

        EXPECT_FALSE (timeline.exportWav().exists()) << c.what;
        // Not even the folder is created when there is nothing to write.
        EXPECT_FALSE (exportFolder().exists()) << c.what << ": no folder either";
        EXPECT_TRUE (timeline.statusMessage.isEmpty()) << c.what;
        EXPECT_TRUE (revealed.isEmpty()) << c.what;
    }
}

TEST_F (GuldExportTest, AnExportThatCannotBeWrittenSaysSo)
{
    // A file where the maker's folder belongs: the export folder cannot be made.
    const auto blocker = musicFolder().getChildFile ("Trolvik");
    // A plain file at the name of the folder above the export folder makes creating the export
    // folder fail.
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    recordRamp (history, 3000);
    select (0, 3000);

    struct Case
    {
        const char* what;
        bool english, drag;
        const char* shown;
    };

    for (const auto& c : { Case { "click", false, false, "Kunde inte spara" },
                           Case { "click in English", true, false, "Could not save" },
                           Case { "drag", false, true, "Kunde inte spara" } })
    {
        ScopedLanguage language (c.english);
        timeline.statusMessage.clear();

        if (c.drag)
            gesture (timeline.wavButton, { 20.0f, 10.0f }, { { 40.0f, 10.0f } });
        else
            clickWav();

        EXPECT_EQ (timeline.statusMessage, juce::String (c.shown)) << c.what;
        // The info line shows the failure text right away.
        EXPECT_EQ (timeline.infoLineText (juce::Time::getMillisecondCounter()), juce::String (c.shown)) << c.what;
        EXPECT_TRUE (revealed.isEmpty()) << c.what;
        // The blocking file keeps its contents after each attempt.
        EXPECT_EQ (blocker.loadFileAsString(), "not a folder") << c.what;
    }
}

TEST_F (GuldExportTest, ADanglingLinkAtTheExportsNameIsLeftAndNeverFollowed)
{
    // The name is free as far as a look at it can tell; written through, the link would create
    // its target outside the folder. Links wait at the names of this second and the next two;
    // like any file at an export's name they stay, and the export takes the next name.
    const auto outside = home().getChildFile ("export-outside");
    outside.deleteRecursively();
    ASSERT_TRUE (outside.createDirectory());
    const auto folder = opl::guldFolder ("GLIMBO");
    ASSERT_TRUE (folder.isDirectory());

    const auto now = juce::Time::getCurrentTime();
    // Links are made for this second and the next two, so whichever of those seconds the export
    // runs in, it meets a link at its timestamp name.
    for (int second = 0; second < 3; ++second)
    {
        const auto name = "GLIMBO GULD " + (now + juce::RelativeTime::seconds (second)).formatted ("%Y-%m-%d %H.%M.%S") + ".wav";
        const auto victim = outside.getChildFile (juce::String (second) + ".wav");
        // Each link points at a missing file in outside; writing through it would create that
        // file.
        ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), folder.getChildFile (name).getFullPathName().toRawUTF8()), 0);
    }

    recordRamp (history, 3000);
    select (0, 3000);
    const auto file = timeline.exportWav();

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), folder);
    EXPECT_FALSE (file.isSymbolicLink());
    EXPECT_EQ (openWav (file)->lengthInSamples, 3000);
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFiles), 0) << "nothing was created where a link points";
    // The links stay untouched and the export takes another name: three links plus one file.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 4) << "the three links and the export";
    outside.deleteRecursively();
}

TEST_F (GuldExportTest, ASelectionReachingBeforeTheOldestFrameExportsOnlyTheHeldPart)
{
    // After the wrap, frames 0 to 4999 are gone, so of the selection 3000 to 8000 only frames 5000
    // to 7999 are held. That is 3000 frames, and the first one is frame 5000.
    recordRamp (history, capacity + 5000);
    select (3000, 8000);

    const auto file = timeline.exportWav();
    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 3000);

    juce::AudioBuffer<float> audio (2, 1);
    reader->read (&audio, 0, 1, 0, true, true);
    EXPECT_NEAR (audio.getSample (0, 0), rampLeft (5000), 1.0f / 32767.0f);
}

TEST_F (GuldExportTest, AnExportAfterANewSizingTakesTheNewRecordingsLatestBars)
{
    recordRamp (history, 20000);
    select (15000, 20000);

    // allocate restarts frame numbering, so the selection 15000 to 20000 no longer refers to held
    // audio. The export takes the 2000 frames held and clears the user selection.
    history.allocate (rate, 2);              // a new prepare: frame numbers start again
    recordRamp (history, 2000);

    const auto file = timeline.exportWav();
    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 2000);
    EXPECT_FALSE (timeline.userSelection);
}

//==============================================================================
namespace
{
struct ReadMidi
{
    juce::MidiFile file;
    // Stays -1 until readFrom reports the file's format.
    int format = -1;
};

ReadMidi readMidi (const juce::File& file)
{
    ReadMidi result;
    juce::FileInputStream in (file);
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value; a failed read returns an empty file.
    EXPECT_TRUE (result.file.readFrom (in, false, &result.format));
    return result;
}

std::vector<juce::MidiMessage> eventsOf (const juce::MidiMessageSequence& track,
                                         const std::function<bool (const juce::MidiMessage&)>& kind)
{
    std::vector<juce::MidiMessage> found;

    for (const auto* holder : track)
        if (kind (holder->message))
            found.push_back (holder->message);

    return found;
}

juce::File midiTarget()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("guld-notes.mid");
}
} // namespace

TEST (GuldMidi, WritesTempoMeterNamedTracksAndTimedNotes)
{
    // Two sixteenths at 120 BPM and 48 kHz: 6000 frames apart, 240 ticks.
    const std::vector<GuldNote> notes { { 1000, 0, 60, 100, 1 }, { 7000, 0, 62, 90, 1 }, { 7000, 1, 200, -5, 0 } };
    const auto target = midiTarget();

    // Start frame 1000, 48 kHz, 120 BPM and two note tracks; the result is false when nothing was
    // written.
    ASSERT_TRUE (opl::writeGuldMidi (target, notes, 1000, 48000.0, 120.0, opl::defaultTrackName, 2));
    const auto read = readMidi (target);

    EXPECT_EQ (read.format, 1);
    // 960 ticks per quarter note.
    EXPECT_EQ (read.file.getTimeFormat(), 960);
    ASSERT_EQ (read.file.getNumTracks(), 3);

    // Track 0 holds only timing events; note tracks follow from index 1.
    const auto& timing = *read.file.getTrack (0);
    const auto tempos = eventsOf (timing, [] (const juce::MidiMessage& m) { return m.isTempoMetaEvent(); });
    ASSERT_EQ (tempos.size(), 1u);
    EXPECT_EQ (tempos[0].getTimeStamp(), 0.0);
    // 120 BPM is 0.5 seconds per quarter note.
    EXPECT_NEAR (tempos[0].getTempoSecondsPerQuarterNote(), 0.5, 1e-9);

    const auto meters = eventsOf (timing, [] (const juce::MidiMessage& m) { return m.isTimeSignatureMetaEvent(); });
    ASSERT_EQ (meters.size(), 1u);
    // The whole time-signature meta event is compared byte for byte.
    const juce::uint8 fourFour[] = { 0xff, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60 };
    ASSERT_EQ (meters[0].getRawDataSize(), 7);
    EXPECT_EQ (std::memcmp (meters[0].getRawData(), fourFour, 7), 0);

    struct Expected { int track; juce::String name; int channel; std::vector<std::array<int, 4>> notes; };  // on, off, key, velocity

    const Expected expected[] =
    {
        { 1, juce::String::fromUTF8 ("Spår 1"), 1, { { 0, 216, 60, 100 }, { 240, 456, 62, 90 } } },
        { 2, juce::String::fromUTF8 ("Spår 2"), 2, { { 240, 270, 200 & 0x7f, 127 } } },   // length 0 lasts 30 ticks
    };

    for (const auto& e : expected)
    {
        const auto& track = *read.file.getTrack (e.track);
        const auto names = eventsOf (track, [] (const juce::MidiMessage& m) { return m.isTrackNameEvent(); });
        ASSERT_EQ (names.size(), 1u);
        EXPECT_EQ (names[0].getTextFromTextMetaEvent(), e.name);
        EXPECT_EQ (names[0].getTimeStamp(), 0.0);

        const auto ons = eventsOf (track, [] (const juce::MidiMessage& m) { return m.isNoteOn(); });
        const auto offs = eventsOf (track, [] (const juce::MidiMessage& m) { return m.isNoteOff(); });
        ASSERT_EQ (ons.size(), e.notes.size()) << e.track;
        ASSERT_EQ (offs.size(), e.notes.size()) << e.track;

        // Note-ons and note-offs are paired by their order in the track, which for these notes is
        // also time order.
        for (size_t i = 0; i < e.notes.size(); ++i)
        {
            EXPECT_EQ (ons[i].getTimeStamp(), e.notes[i][0]) << e.track << "/" << i;
            EXPECT_EQ (offs[i].getTimeStamp(), e.notes[i][1]) << e.track << "/" << i;
            EXPECT_EQ (ons[i].getNoteNumber(), e.notes[i][2]);
            EXPECT_EQ (offs[i].getNoteNumber(), e.notes[i][2]);
            EXPECT_EQ (ons[i].getVelocity(), e.notes[i][3]);
            EXPECT_EQ (ons[i].getChannel(), e.channel);
            EXPECT_EQ (offs[i].getChannel(), e.channel);
        }
    }

    target.deleteFile();
}

TEST (GuldMidi, WritesNothingWithoutANoteOnItsTracks)
{
    const auto target = midiTarget();
    // An older file at the target must survive every write that is refused.
    target.replaceWithText ("an older file stays when nothing is written");

    struct Case { const char* what; std::vector<GuldNote> notes; int tracks; };

    // Three ways to have no note to write: an empty list, notes only on track 3 when two tracks
    // exist, and zero tracks.
    for (const auto& c : { Case { "no notes", {}, 2 }, Case { "notes beyond the tracks", { { 10, 3, 60, 100, 1 } }, 2 },
                           Case { "no tracks", { { 10, 0, 60, 100, 1 } }, 0 } })
    {
        EXPECT_FALSE (opl::writeGuldMidi (target, c.notes, 0, 48000.0, 124.0, opl::defaultTrackName, c.tracks)) << c.what;
        EXPECT_EQ (target.loadFileAsString(), "an older file stays when nothing is written") << c.what;
    }

    target.deleteFile();
}

// The MIDI file is written as every other file is: beside its name, renamed into place.
TEST (GuldMidi, ADanglingLinkAtTheNameIsReplacedNotFollowed)
{
    const auto target = midiTarget();
    const auto victim = target.getSiblingFile ("midi-victim.mid");
    target.deleteFile();
    // The target name now holds a link to a file that does not exist.
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (opl::writeGuldMidi (target, { { 0, 0, 60, 100, 1 } }, 0, 48000.0, 120.0, opl::defaultTrackName, 1));

    EXPECT_FALSE (target.isSymbolicLink());
    EXPECT_FALSE (victim.exists()) << "nothing was created where the link points";
    // Two tracks: the timing track and the one note track.
    EXPECT_EQ (readMidi (target).file.getNumTracks(), 2);
    target.deleteFile();
}

// Past the process's file-size limit the write must fail, not end the host with SIGXFSZ; the
// write runs in a child process so that the signal, should it come, ends only the child.
TEST (GuldMidi, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile)
{
    const auto target = midiTarget();
    ASSERT_TRUE (target.replaceWithText ("older"));

    // Two tracks of some 30 KB each: the second is written wholly past the limit.
    std::vector<GuldNote> notes;
    // 8000 notes, one every 1000 frames, alternating between the two tracks, with keys 36 to 83.
    for (uint64_t i = 0; i < 8000; ++i)
        notes.push_back ({ i * 1000, (uint8_t) (i % 2), (uint8_t) (36 + i % 48), 100, 1 });

    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        ::alarm (10);
        // No core dumps, and files are capped at 4096 bytes, less than one track.
        const rlimit noCore { 0, 0 }, small { 4096, 4096 };
        ::setrlimit (RLIMIT_CORE, &noCore);
        ::setrlimit (RLIMIT_FSIZE, &small);

        // Exit code 0 means a refused write, 1 a claimed success, and 2 that writeGuldMidi threw.
        int code = 2;
        try
        {
            code = opl::writeGuldMidi (target, notes, 0, 48000.0, 120.0, opl::defaultTrackName, 2) ? 1 : 0;
        }
        catch (...) {}

        ::_exit (code);
    }

    int status = 0;
    // waitpid is called again whenever it fails, for instance when a signal interrupts it.
    while (::waitpid (child, &status, 0) < 0) {}

    ASSERT_FALSE (WIFSIGNALED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the write claimed success";
    EXPECT_EQ (target.loadFileAsString(), "older");
    // No hidden partial file matching ".guld-notes.mid.*" may remain after the failed write.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".guld-notes.mid.*"), 0)
        << "a hidden file was left behind";
    target.deleteFile();
}

TEST_F (GuldExportTest, MidiExportWithoutNotesMakesTheFolderButNoFile)
{
    recordRamp (history, 3000);
    select (0, 3000);

    // An empty juce::File reports that no MIDI was written, although the folder is still made.
    EXPECT_EQ (timeline.exportMidi(), juce::File());
    EXPECT_TRUE (exportFolder().isDirectory());
    EXPECT_TRUE (filesIn (exportFolder()).isEmpty());
}

//==============================================================================
TEST (GuldFolders, ReadsTheMusicFolderFromTheUserDirsLine)
{
    const juce::File base ("/home/someone");
    struct Case { const char* text; const char* expected; };

    // $HOME is replaced by base and an absolute quoted path is used as it stands. An unquoted
    // relative value, a missing key and empty text all give an empty path.
    const Case cases[] =
    {
        { "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "/home/someone/Musik" },
        { "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_MUSIC_DIR=\"/srv/music library\"\n", "/srv/music library" },
        { "XDG_MUSIC_DIR=relative/path\n", "" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (opl::xdgFolderFromUserDirs (c.text, "XDG_MUSIC_DIR", base).getFullPathName(), juce::String (c.expected)) << c.text;

    // An empty base yields an empty juce::File.
    EXPECT_EQ (opl::xdgFolderFromUserDirs ("XDG_MUSIC_DIR=\"$HOME/Musik\"", "XDG_MUSIC_DIR", juce::File()), juce::File())
        << "no home: nothing is built on an empty base";
}

TEST (GuldFolders, PrefersTheXdgMusicFolderThenMusicThenHome)
{
    const auto homeFolder = home();
    const auto configured = homeFolder.getChildFile ("Musik med mellanslag");
    const auto userDirs = homeFolder.getChildFile (".config/user-dirs.dirs");

    // The order checked below: the XDG_MUSIC_DIR variable, then user-dirs.dirs, then ~/Music, then
    // home.
    musicFolder().deleteRecursively();
    EXPECT_EQ (opl::userMusicFolder(), homeFolder) << "no Music folder: the home folder";

    musicFolder().createDirectory();
    EXPECT_EQ (opl::userMusicFolder(), musicFolder());

    configured.createDirectory();
    userDirs.getParentDirectory().createDirectory();
    userDirs.replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Musik med mellanslag\"\n");
    EXPECT_EQ (opl::userMusicFolder(), configured);
    // guldFolder also creates the export folder under the configured music folder.
    EXPECT_EQ (opl::guldFolder ("GLIMBO"), configured.getChildFile ("Trolvik/GLIMBO GULD"));
    EXPECT_TRUE (configured.getChildFile ("Trolvik/GLIMBO GULD").isDirectory());

    {
        const auto fromEnvironment = homeFolder.getChildFile ("env-music");
        fromEnvironment.createDirectory();
        ScopedEnvironment music ("XDG_MUSIC_DIR", fromEnvironment.getFullPathName());
        EXPECT_EQ (opl::userMusicFolder(), fromEnvironment);
        fromEnvironment.deleteRecursively();
    }

    userDirs.replaceWithText ("XDG_MUSIC_DIR=\"$HOME/gone\"\n");
    EXPECT_EQ (opl::userMusicFolder(), musicFolder()) << "a configured folder that is missing does not count";

    userDirs.deleteFile();
    configured.deleteRecursively();
}

TEST (GuldFolders, TheDefaultRevealStartsTheFileManagerWithoutAShell)
{
    // std::function::target returns the stored pointer only if the hook holds a plain function of
    // exactly that type; otherwise it returns null.
    const auto* target = opl::revealHook().target<void (*) (const juce::File&)>();
    ASSERT_NE (target, nullptr);
    EXPECT_EQ (*target, &opl::revealInFileManager);
}

TEST (GuldFolders, RevealOpensTheFoldersPathAsOneArgumentWhateverItHolds)
{
    // A stand-in xdg-open early in PATH writes down the arguments it was given.
    const auto temp = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("guld reveal");
    temp.deleteRecursively();
    const auto bin = temp.getChildFile ("bin");
    bin.createDirectory();
    const auto log = temp.getChildFile ("arguments.txt");
    const auto fake = bin.getChildFile ("xdg-open");
    // The script prints each argument in brackets on its own line into a .part file and then
    // renames it, so the log only appears once it is complete.
    fake.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + log.getFullPathName() + ".part\"\n"
                          "mv \"" + log.getFullPathName() + ".part\" \"" + log.getFullPathName() + "\"\n",
                          false, false, "\n");
    ASSERT_TRUE (fake.setExecutePermission (true));

    // The folder name holds quotes, $( ), a semicolon and non-ASCII letters; passed through a
    // shell, it would be split or would run touch x.
    const auto folder = temp.getChildFile (juce::String::fromUTF8 ("it's \"GLIMBO GULD\" $(touch x); ÅÄÖ"));
    folder.createDirectory();
    const auto file = folder.getChildFile ("GLIMBO GULD 2026-05-01 21.07.33.wav");
    file.replaceWithText ("audio");

    {
        ScopedEnvironment path ("PATH", bin.getFullPathName() + ":" + juce::String::fromUTF8 (std::getenv ("PATH")));
        // The changed PATH applies only during this call, so revealInFileManager must find the
        // script on it now.
        opl::revealInFileManager (file);
    }

    // Waits up to 200 x 10 ms, two seconds, for the script to write its log.
    for (int i = 0; i < 200 && ! log.existsAsFile(); ++i)
        juce::Thread::sleep (10);

    // The log must show exactly one argument, the folder's full path, not the file's.
    EXPECT_EQ (log.loadFileAsString(), "[" + folder.getFullPathName() + "]\n");
    // No file x exists, so $(touch x) was never run.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x").exists());

    temp.deleteRecursively();
}
