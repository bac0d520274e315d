#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** What the processor takes from the host for one block. */
struct Transport
{
    double tempo = 124.0;   // BPM, held within 40..300
    double beat = 0.0;      // quarter notes, of the block's first sample
    bool playing = true;
};

/** Reads tempo, beat position and play state from the host's play head, falling back to 124 BPM,
    the processor's own running beat and "playing" where the host says nothing. Values a host
    should never send (NaN, infinities, a tempo of zero or less) count as absent, so they never
    reach the beat clocks. Audio thread. */
Transport readTransport (juce::AudioPlayHead* playHead, double ownBeatPosition);

/** Calls fn (offset, length) for each chunk of at most maxChunk samples that covers n samples. */
template <typename Fn>
void forEachChunk (int n, int maxChunk, Fn&& fn)
{
    for (int offset = 0; offset < n; offset += maxChunk)
        fn (offset, std::min (n - offset, maxChunk));
}
