#pragma once

#include "engine/Loop.h"
#include <juce_core/juce_core.h>
#include <memory>

/** Reads one audio file (WAV, AIFF, FLAC, Ogg Vorbis or MP3) into a levelled, faded and analysed
    loop: at most its first 40 s, with the bar count guessed against hostTempo (BPM).

    Returns null when the file cannot be used: no reader for it, a sample rate outside
    8 kHz..768 kHz, shorter than 0.4 s, data missing from the file, or a level that is silent or
    not a finite number. Touches no shared state and may allocate; called on the pool thread. */
std::shared_ptr<glb::Loop> loadLoop (const juce::File& file, double hostTempo);
