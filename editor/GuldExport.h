#pragma once

#include "engine/GuldHistory.h"
#include "files/AtomicFileWriter.h"
#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>
#include <vector>

namespace opl
{
/** The export folder of a product: Music/Trolvik/<sourceName> GULD, created when missing.
    An empty File, and nothing created, when no Music or home folder is known. */
juce::File guldFolder (const juce::String& sourceName);

/** The current local time as "%Y-%m-%d %H.%M.%S", for file names. */
juce::String timestampString();

/** The names an export may take in `folder`: `baseName` + `extension`, then with " (2)",
    " (3)", … appended to the base name. An export takes the first that is free when it is
    placed, so an earlier export (which a host may still reference) is never replaced. */
glb::NameSequence exportFileNames (const juce::File& folder, const juce::String& baseName, const juce::String& extension);

/** Writes the notes as a Standard MIDI File (format 1, 960 ticks per quarter): track 0 holds
    the tempo (BPM) and 4/4, track k + 1 the notes of source track k named by `trackName`.
    Ticks count from `firstFrame` at `sampleRate`; a note lasts 90 % of its length in sixteenths
    and at least 30 ticks. Returns false, writing nothing, when no note falls on a track.
    Written beside the file and renamed over it when complete (see glb::AtomicFileWriter): a
    link at its name is replaced, never followed, and a write past the file-size limit fails
    instead of raising SIGXFSZ, leaving the old file. */
bool writeGuldMidi (const juce::File& file, const std::vector<GuldNote>& notes, uint64_t firstFrame,
                    double sampleRate, double tempo, const std::function<juce::String (int)>& trackName,
                    int trackCount);

/** As writeGuldMidi, for an export that must never replace a file: placed at the first of
    `names` free at that moment. Returns the file placed, or an empty File. */
juce::File exportGuldMidi (const glb::NameSequence& names, const std::vector<GuldNote>& notes, uint64_t firstFrame,
                           double sampleRate, double tempo, const std::function<juce::String (int)>& trackName,
                           int trackCount);

/** Shows a saved file to the user in the file manager. */
using RevealFunction = std::function<void (const juce::File&)>;

/** What showSaved uses to show a file; the default is revealInFileManager. Tests replace it. */
RevealFunction& revealHook();

/** Opens the file's folder in the desktop's file manager by starting xdg-open with the folder
    as its one argument: no shell sees the path, whatever characters it holds. Does not wait. */
void revealInFileManager (const juce::File& file);
} // namespace opl
