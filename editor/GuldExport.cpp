#include "editor/GuldExport.h"
#include "editor/GuldTimeline.h"
#include "editor/UserFolders.h"
#include "files/GuldWav.h"
#include "language/Language.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <cerrno>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace opl
{
namespace
{
constexpr const char* makerFolderName = "Trolvik";
constexpr const char* timestampPattern = "%Y-%m-%d %H.%M.%S";

constexpr int ticksPerQuarter = 960;
constexpr double ticksPerSixteenth = ticksPerQuarter / 4.0;
constexpr double heldPartOfLength = 0.9;
constexpr double shortestNoteTicks = 30.0;
constexpr int midiFileFormat = 1;
constexpr int midiChannels = 16;

// Far beyond any real export; keeps a folder full of clashes from looping for ever.
constexpr int mostNameVariants = 10000;

juce::String exportBaseName (const juce::String& sourceName)
{
    return sourceName + " GULD " + timestampString();
}

/** Puts "could not save" in the timeline's info line for as long as a confirmation stays. */
void showExportFailed (GuldTimeline& timeline)
{
    timeline.statusMessage = sprak::translateLiteral ("Kunde inte spara");
    timeline.statusTime = juce::Time::getMillisecondCounter();
    timeline.repaint();
}
} // namespace

//==============================================================================
juce::File guldFolder (const juce::String& sourceName)
{
    const auto base = userMusicFolder();

    // A folder built on an empty base would land somewhere relative to the working directory.
    if (base == juce::File())
        return {};

    const auto folder = base.getChildFile (makerFolderName).getChildFile (sourceName + " GULD");
    folder.createDirectory();
    return folder;
}

juce::String timestampString()
{
    return juce::Time::getCurrentTime().formatted (timestampPattern);
}

glb::NameSequence exportFileNames (const juce::File& folder, const juce::String& baseName, const juce::String& extension)
{
    return [folder, baseName, extension] (int index)
    {
        if (index == 0)
            return folder.getChildFile (baseName + extension);

        if (index < mostNameVariants)
            return folder.getChildFile (baseName + " (" + juce::String (index + 1) + ")" + extension);

        return juce::File();
    };
}

//==============================================================================
namespace
{
/** The notes as a MIDI file, or nothing when no note falls on a track. */
std::optional<juce::MidiFile> guldMidi (const std::vector<GuldNote>& notes, uint64_t firstFrame, double sampleRate,
                                        double tempo, const std::function<juce::String (int)>& trackName, int trackCount)
{
    if (! (sampleRate > 0.0) || ! (tempo > 0.0))
        return std::nullopt;

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);

    juce::MidiMessageSequence timing;
    timing.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / tempo)), 0.0);
    timing.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    midi.addTrack (timing);

    const auto ticksPerFrame = tempo * ticksPerQuarter / 60.0 / sampleRate;
    bool anyNote = false;

    for (int track = 0; track < trackCount; ++track)
    {
        juce::MidiMessageSequence sequence;
        const auto name = trackName ? trackName (track) : defaultTrackName (track);
        sequence.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0.0);

        const auto channel = track % midiChannels + 1;

        for (const auto& note : notes)
        {
            if ((int) note.track != track)
                continue;

            const auto key = note.note & 0x7f;
            const auto velocity = note.velocity < 0 ? (juce::uint8) 127 : (juce::uint8) note.velocity;
            const auto offset = note.samplePos > firstFrame ? note.samplePos - firstFrame : (uint64_t) 0;
            const auto onTick = (double) offset * ticksPerFrame;
            const auto offTick = onTick + juce::jmax ((double) note.length * ticksPerSixteenth * heldPartOfLength,
                                                      shortestNoteTicks);

            sequence.addEvent (juce::MidiMessage::noteOn (channel, key, velocity), onTick);
            sequence.addEvent (juce::MidiMessage::noteOff (channel, key, (juce::uint8) 0), offTick);
            anyNote = true;
        }

        sequence.updateMatchedPairs();
        midi.addTrack (sequence);
    }

    if (! anyNote)
        return std::nullopt;

    return midi;
}

/** Writes the file into a hidden file beside `file` and hands it to `place`, which puts it where
    it belongs and says where; an empty File when anything failed (a file cut short is worse than
    none: the host would take it for the whole selection). */
juce::File writeMidiFile (const juce::MidiFile& midi, const juce::File& file,
                          const std::function<juce::File (glb::AtomicFileWriter&)>& place)
{
    glb::AtomicFileWriter writer (file);

    if (! writer.isOpen() || ! midi.writeTo (writer.getStream(), midiFileFormat))
        return {};

    return place (writer);
}
} // namespace

bool writeGuldMidi (const juce::File& file, const std::vector<GuldNote>& notes, uint64_t firstFrame,
                    double sampleRate, double tempo, const std::function<juce::String (int)>& trackName,
                    int trackCount)
{
    const auto midi = guldMidi (notes, firstFrame, sampleRate, tempo, trackName, trackCount);

    return midi.has_value()
        && writeMidiFile (*midi, file, [&] (glb::AtomicFileWriter& writer) { return writer.commit() ? file : juce::File(); })
               != juce::File();
}

juce::File exportGuldMidi (const glb::NameSequence& names, const std::vector<GuldNote>& notes, uint64_t firstFrame,
                           double sampleRate, double tempo, const std::function<juce::String (int)>& trackName,
                           int trackCount)
{
    const auto first = names ? names (0) : juce::File();
    const auto midi = guldMidi (notes, firstFrame, sampleRate, tempo, trackName, trackCount);

    if (first == juce::File() || ! midi.has_value())
        return {};

    return writeMidiFile (*midi, first, [&] (glb::AtomicFileWriter& writer) { return writer.commitAsNew (names); });
}

//==============================================================================
RevealFunction& revealHook()
{
    static RevealFunction hook = &revealInFileManager;
    return hook;
}

void revealInFileManager (const juce::File& file)
{
    const auto folder = file.isDirectory() ? file : file.getParentDirectory();
    const auto path = folder.getFullPathName().toStdString();

    if (path.empty() || ! folder.isDirectory())
        return;

    // Everything the child processes use is prepared before forking.
    const char* program = "xdg-open";
    char* const arguments[] = { const_cast<char*> (program), const_cast<char*> (path.c_str()), nullptr };
    const auto highestDescriptor = (int) juce::jlimit (3L, 65536L, sysconf (_SC_OPEN_MAX));

    const auto child = fork();

    if (child == 0)
    {
        // The middle process leaves at once: xdg-open is then adopted by init and never stays
        // behind as an unreaped child of the host.
        setsid();

        if (fork() == 0)
        {
            // The host's open files are none of the file manager's business.
            for (int descriptor = 3; descriptor < highestDescriptor; ++descriptor)
                close (descriptor);

            execvp (program, arguments);
            _exit (127);
        }

        _exit (0);
    }

    if (child > 0)
        while (waitpid (child, nullptr, 0) < 0 && errno == EINTR) {}
}

//==============================================================================
juce::File GuldTimeline::exportWav()
{
    if (history == nullptr)
        return {};

    checkHistoryContinuity();

    if (history->heldCount (selectionStart, selectionEnd) == 0)
        return {};

    const auto folder = guldFolder (sourceName);

    // Streamed from the history chunk by chunk: a long selection is never copied whole. The name
    // is taken only when the file is placed: another instance may export in the same second.
    const auto file = folder == juce::File()
                        ? juce::File()
                        : exportHistoryWavFile (exportFileNames (folder, exportBaseName (sourceName), ".wav"),
                                                *history, selectionStart, selectionEnd);

    if (file != juce::File())
        return file;

    // There was something to save: a click or a drag that silently produced nothing would
    // leave the user believing it worked.
    showExportFailed (*this);
    return {};
}

juce::File GuldTimeline::exportMidi()
{
    if (history == nullptr)
        return {};

    checkHistoryContinuity();

    const auto notes = history->eventsInRange (selectionStart, selectionEnd);
    const auto folder = guldFolder (sourceName);

    if (folder == juce::File())
        return {};

    double rate = 0.0;
    {
        const juce::ScopedLock sl (history->sizingLock);
        rate = history->sampleRate;
    }

    return exportGuldMidi (exportFileNames (folder, exportBaseName (sourceName), ".mid"), notes, selectionStart,
                           rate, history->tempo.load(), trackName, trackCount);
}

juce::File GuldTimeline::wavFileProvider()
{
    return exportWav();
}

juce::File GuldTimeline::midiFileProvider()
{
    return exportMidi();
}

void GuldTimeline::savedByClick (const juce::File& file)
{
    showSaved (file);
}

void GuldTimeline::showSaved (const juce::File& file)
{
    statusMessage = sprak::translate ("Sparad: ") + file.getFileName();
    statusTime = juce::Time::getMillisecondCounter();

    if (auto& reveal = revealHook())
        reveal (file);

    repaint();
}
} // namespace opl
