#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Steinberg
{
class FUnknown;
}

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
    reach the beat clocks.

    `inputAhead` is how many samples the audio of the block lies after the position the host
    reports (see `hostReportsOutputPosition`): the host's beat is moved on by that many samples
    at its tempo, at the rate `sampleRate`. The processor's own running beat is never moved.
    Audio thread. */
Transport readTransport (juce::AudioPlayHead* playHead, double ownBeatPosition, int inputAhead = 0,
                         double sampleRate = 0.0);

/** Whether the host of this name reports to a plug-in the position of the audio the plug-in hands
    back rather than of the audio it is given, so that the position lags the input by the
    plug-in's latency.

    Ardour does: it runs each plug-in of a track at the track's position less the latency of the
    plug-ins up to and including it, and tells the plug-in that position, so that what comes out
    lines up with the timeline. Mixbus is built on Ardour and does the same. JUCE's own hosting,
    Carla, Qtractor and the others tell the position of the input, which the engine's beat
    assumes. Any thread. */
bool hostReportsOutputPosition (const juce::String& hostName);

/** The name a VST3 host gives for itself through its IHostApplication (empty when `host` offers
    none). Not on the audio thread. */
juce::String vst3HostName (Steinberg::FUnknown* host);

/** Calls fn (offset, length) for each chunk of at most maxChunk samples that covers n samples. */
template <typename Fn>
void forEachChunk (int n, int maxChunk, Fn&& fn)
{
    for (int offset = 0; offset < n; offset += maxChunk)
        fn (offset, std::min (n - offset, maxChunk));
}
