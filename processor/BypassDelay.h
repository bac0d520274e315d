#pragma once

#include "engine/dsp/DelayRing.h"
#include "processor/CleanInput.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

/** The host's bypass path: the input delayed by the latency the processor reports, through the
    same kind of delay ring the engine's dry path uses, so that a bypass toggle changes the sound
    and never the timing. Every processed block is recorded too (`record`), so the ring always
    holds the recent input and a switch into bypass plays on without a gap.

    A switch either way crossfades between the delayed input and the effect's output with
    equal gains (a raised cosine of `fadeSamples`). Into bypass the fade starts at the switch,
    while the effect runs on. Out of bypass the effect first hears a whole latency of fresh
    input, with the delayed input still playing: until then its delay lines would replay
    audio from before it stopped, whose seam with the new audio clicks. A switch back during
    a fade turns it round where it stands. Once a fade is done, the bypassed output is the
    delayed input and the processed output the effect's, each exactly. The first block after
    `prepare` or `reset` starts settled in its own state.

    `prepare` (host thread, audio stopped) is the only call that allocates; `reset` runs on the
    host's thread while the callback lock keeps blocks out; everything else runs on the audio
    thread. Channels 0 and 1 are delayed; a mono bus uses channel 0. */
class BypassDelay
{
public:
    void prepare (int latencySamples, int fadeSamples)
    {
        delay = juce::jmax (1, latencySamples);
        for (auto& ring : rings)
            ring.allocate (delay);

        fadeLength = juce::jmax (1, fadeSamples);
        fadeGains.resize ((size_t) fadeLength + 1);
        for (int p = 0; p <= fadeLength; ++p)
            fadeGains[(size_t) p] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * p / fadeLength));
        for (auto& head : delayedHead)
            head.assign ((size_t) (delay + fadeLength), 0.0f);

        reset();
    }

    /** Audio thread: silences the delayed input and forgets any fade; allocates nothing. */
    void reset() noexcept
    {
        for (auto& ring : rings)
        {
            std::fill (ring.data.begin(), ring.data.end(), 0.0f);
            ring.index = 0;
        }
        for (auto& head : delayedHead)
            std::fill (head.begin(), head.end(), 0.0f);

        settled = false;
        position = fadeLength;
        heard = delay;
    }

    /** Audio thread, at the start of a block of n samples that the host wants processed or
        bypassed: how many samples at its head are still blended (0 once the switch is done).
        The effect must run over at least these. */
    int fadeAhead (bool processing, int n) noexcept
    {
        if (! settled)
        {
            position = processing ? fadeLength : 0;
            heard = processing ? delay : 0;
            settled = true;
        }
        return juce::jmin (n, processing ? (delay - heard) + (fadeLength - position) : position);
    }

    /** Audio thread, before the effect runs over the first `numSamples` of the block:
        remembers that input without changing it, and keeps the delayed input of the first
        `fading` samples for `crossfade`. */
    void record (const juce::AudioBuffer<float>& buffer, int numSamples, int fading) noexcept
    {
        jassert (fading <= numSamples);
        for (int c = 0; c < channelsOf (buffer); ++c)
        {
            const auto* samples = buffer.getReadPointer (c);
            auto& ring = rings[c];
            for (int i = 0; i < fading; ++i)
            {
                // Tapped before the push: the sample pushed exactly `delay` samples earlier.
                delayedHead[c][(size_t) i] = ring.tap (delay);
                ring.push (cleanSample (samples[i]));
            }
            for (int i = fading; i < numSamples; ++i)
                ring.push (cleanSample (samples[i]));
        }
    }

    /** Audio thread, after the effect has run: blends the first `fading` samples of its output
        with the delayed input that `record` kept, one step per sample towards `processing`. */
    void crossfade (juce::AudioBuffer<float>& buffer, int fading, bool processing) noexcept
    {
        auto p = position;
        auto h = heard;
        for (int c = 0; c < channelsOf (buffer); ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            p = position;
            h = heard;
            for (int i = 0; i < fading; ++i)
            {
                if (! processing)
                    --p;
                else if (h < delay)
                    ++h;
                else
                    ++p;

                const auto wetGain = fadeGains[(size_t) p];
                samples[i] = samples[i] * wetGain + delayedHead[c][(size_t) i] * (1.0f - wetGain);
            }
        }
        position = p;
        // Faded out: the effect stops here and must hear a fresh latency's worth before it is
        // heard again.
        heard = processing || position > 0 ? h : 0;
    }

    /** Audio thread: replaces the block from `start` on by its input from `delay` samples
        earlier. */
    void process (juce::AudioBuffer<float>& buffer, int start = 0) noexcept
    {
        for (int c = 0; c < channelsOf (buffer); ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            for (int i = start; i < buffer.getNumSamples(); ++i)
            {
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

    /** The wet gain at each fade position 0 (bypassed) .. fadeLength (processing); the dry
        gain is its complement, so the two always sum to one. */
    std::vector<float> fadeGains = { 0.0f, 1.0f };
    /** The delayed input of a blended block's head, per channel: room for a whole latency and
        a whole fade. */
    std::vector<float> delayedHead[2];
    int fadeLength = 1;
    /** Where the fade stands: 0 bypassed, fadeLength processing. */
    int position = 1;
    /** Samples the effect has run since it last stopped, up to `delay`: its output holds
        nothing from before the stop only once it has heard a whole latency. */
    int heard = 1;
    /** False until the first block after prepare or reset has named its state. */
    bool settled = false;
};
