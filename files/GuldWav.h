#pragma once

#include "engine/GuldHistory.h"
#include "files/AtomicFileWriter.h"
#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

/** Message thread: writes `left` and `right` as a 24-bit stereo WAV file at `sampleRate`,
    replacing any file of that name. Returns false, and leaves no file behind, when the input is
    empty (nothing is created or deleted then), the two channels differ in length, the file cannot
    be opened, or it could not be completely written. */
bool writeWavFile (const juce::File& file, const std::vector<float>& left,
                   const std::vector<float>& right, double sampleRate);

/** Message thread: writes the held frames of [from, to) of `history` as a 24-bit stereo WAV file
    at the history's rate, reading and writing in chunks so a long selection is never copied
    whole. The history cannot be resized while it runs. Frames overwritten before the first chunk
    is read are left out (the file starts with the oldest intact frame); should the recording
    overtake the export later on, nothing is kept and it returns false, as for any failure. */
bool writeHistoryWavFile (const juce::File& file, const GuldHistory& history, uint64_t from, uint64_t to);

/** Message thread: as writeHistoryWavFile, for an export that must never replace a file: the
    finished file is placed at the first of `names` that nothing occupies at that moment (another
    export of the same name may have appeared while this one was written). Returns the file
    placed, or an empty File on any failure. */
juce::File exportHistoryWavFile (const glb::NameSequence& names, const GuldHistory& history, uint64_t from, uint64_t to);
