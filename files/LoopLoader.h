#pragma once

#include "engine/Loop.h"
#include "files/AudioFileGate.h"
#include <juce_core/juce_core.h>
#include <memory>

/** Reads one audio file (WAV, AIFF, FLAC or Ogg Vorbis) into a levelled, faded and analysed
    loop: at most its first 40 s, with the bar count guessed against hostTempo (BPM).

    Returns null when the file cannot be used: refused by glb::AudioFileGate (not a regular
    file, too large, damaged, an unsupported format such as MP3), shorter than 0.4 s, data
    missing from the file, a sample not finite or beyond glb::largestAudioSample, or a level
    that is silent. Also null when shouldStop says so between reads. Touches no shared state
    and may allocate; called on the pool thread. */
std::shared_ptr<glb::Loop> loadLoop (const juce::File& file, double hostTempo,
                                     const glb::StopCheck& shouldStop = {});
