#pragma once

#include "engine/dsp/DelayRing.h"
#include "processor/CleanInput.h"
#include <juce_audio_basics/juce_audio_basics.h>

/** The host's bypass path: the input delayed by the latency the processor reports, through the
    same kind of delay ring the engine's dry path uses, so that a bypass toggle changes the sound
    and never the timing. Every processed block is recorded too (`record`), so the ring always
    holds the recent input and a switch into bypass plays on without a gap.

    `prepare` (host thread, audio stopped) is the only call that allocates; `record` and
    `process` run on the audio thread. Channels 0 and 1 are delayed; a mono bus uses channel 0. */
class BypassDelay
{
public:
    void prepare (int latencySamples)
    {
        delay = juce::jmax (1, latencySamples);
        for (auto& ring : rings)
            ring.allocate (delay);
    }

    /** Audio thread: remembers the block's input without changing it. */
    void record (const juce::AudioBuffer<float>& buffer) noexcept
    {
        for (int c = 0; c < channelsOf (buffer); ++c)
        {
            const auto* samples = buffer.getReadPointer (c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                rings[c].push (cleanSample (samples[i]));
        }
    }

    /** Audio thread: replaces the block by its input from `delay` samples earlier. */
    void process (juce::AudioBuffer<float>& buffer) noexcept
    {
        for (int c = 0; c < channelsOf (buffer); ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Tapped before the push: the sample pushed exactly `delay` samples earlier.
                const auto delayed = rings[c].tap (delay);
                rings[c].push (cleanSample (samples[i]));
                samples[i] = delayed;
            }
        }
    }

private:
    static int channelsOf (const juce::AudioBuffer<float>& buffer) noexcept
    {
        return juce::jmin (2, buffer.getNumChannels());
    }

    DelayRing rings[2];
    int delay = 1;
};
