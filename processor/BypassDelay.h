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
    while the effect runs on; once it is faded out, the effect runs on unheard while its own
    input fades to silence, and then stops. So what its delay lines hold always ends softly, and
    the input it hears when it starts again rises softly from silence: nothing they replay
    later has a seam with the new audio, which would click.

    Out of bypass the effect first hears fresh input, with the delayed input still playing,
    until none of its taps reaches back to before the restart: a whole latency, the rise of its
    input and `lateTapSamples` (how much further back than the latency the effect may read).
    An effect that never ran since `prepare` or `reset` holds only silence, so it hears its input
    whole at once and is heard after one latency. A switch back during a fade turns it round
    where it stands; one while the effect's input fades starts the wait anew. Once a fade is
    done, the bypassed output is the delayed input and the processed output the effect's, each
    exactly. The first block after `prepare` or `reset` starts settled in its own state.

    `prepare` (host thread, audio stopped) is the only call that allocates; `reset` runs on the
    host's thread while the callback lock keeps blocks out; everything else runs on the audio
    thread. Channels 0 and 1 are delayed; a mono bus uses channel 0. */
class BypassDelay
{
public:
    void prepare (int latencySamples, int fadeSamples, int lateTapSamples = 0)
    {
        delay = juce::jmax (1, latencySamples);
        for (auto& ring : rings)
            ring.allocate (delay);

        fadeLength = juce::jmax (1, fadeSamples);
        fadeGains.resize ((size_t) fadeLength + 1);
        for (int p = 0; p <= fadeLength; ++p)
            fadeGains[(size_t) p] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * p / fadeLength));

        restartWait = delay + fadeLength + juce::jmax (0, lateTapSamples);
        // The longest blended head: a whole wait and a whole fade.
        const auto longestHead = (size_t) (restartWait + fadeLength);
        for (auto& head : delayedHead)
            head.assign (longestHead, 0.0f);
        wetHead.assign (longestHead, 0.0f);
        inputHead.assign (longestHead, 0.0f);

        reset();
    }

    /** Host's thread, from prepare or under the callback lock while no block runs: silences
        the delayed input and forgets any fade; allocates nothing. */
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
        ran = false;
        position = fadeLength;
        input = fadeLength;
        heard = wait = delay;
    }

    /** Audio thread, at the start of a block of n samples that the host wants processed or
        bypassed: how many samples at its head are still blended (0 once the switch is done),
        with the gains of each of them. The effect must run over at least these. */
    int fadeAhead (bool processing, int n) noexcept
    {
        if (! settled)
        {
            position = input = processing ? fadeLength : 0;
            heard = wait = delay;
            settled = true;
        }

        // Starting again from a stop, or from an input already fading: the wait begins anew.
        if (processing && position == 0 && input < fadeLength)
        {
            heard = 0;
            wait = ran ? restartWait : delay;
            if (! ran)
                input = fadeLength;
        }

        const auto fading = juce::jmin (n, processing ? (wait - heard) + (fadeLength - position) : position + input);

        for (int i = 0; i < fading; ++i)
        {
            if (! processing)
            {
                if (position > 0)
                    --position;
                else
                    --input;
            }
            else if (heard < wait)
            {
                ++heard;
                input = juce::jmin (fadeLength, input + 1);
            }
            else
            {
                ++position;
            }

            wetHead[(size_t) i] = fadeGains[(size_t) position];
            inputHead[(size_t) i] = fadeGains[(size_t) input];
        }

        ran = ran || processing || fading > 0;
        return fading;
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

    /** Audio thread, just before the effect hears the block: shapes its input over the first
        `fading` samples as it fades out after a switch into bypass or rises after a restart. */
    void fadeEffectInput (juce::AudioBuffer<float>& buffer, int fading) const noexcept
    {
        for (int c = 0; c < channelsOf (buffer); ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            for (int i = 0; i < fading; ++i)
                samples[i] *= inputHead[(size_t) i];
        }
    }

    /** Audio thread, after the effect has run: blends the first `fading` samples of its output
        with the delayed input that `record` kept. */
    void crossfade (juce::AudioBuffer<float>& buffer, int fading) const noexcept
    {
        for (int c = 0; c < channelsOf (buffer); ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            for (int i = 0; i < fading; ++i)
            {
                const auto wetGain = wetHead[(size_t) i];
                samples[i] = samples[i] * wetGain + delayedHead[c][(size_t) i] * (1.0f - wetGain);
            }
        }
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
        gain is its complement, so the two always sum to one. Also the gain of the effect's
        input at each step of its own fade. */
    std::vector<float> fadeGains = { 0.0f, 1.0f };
    /** Of a blended block's head: the delayed input per channel, the wet gain and the gain of
        the effect's input at each sample. */
    std::vector<float> delayedHead[2];
    std::vector<float> wetHead, inputHead;
    int fadeLength = 1;
    /** Where the fade stands: 0 bypassed, fadeLength processing. */
    int position = 1;
    /** Where the effect's input stands: 0 silent (the effect stopped once position is 0 too),
        fadeLength whole. It falls only once position is 0 and is whole whenever position is
        above 0. */
    int input = 1;
    /** Samples the effect has heard since it last started, up to `wait`. */
    int heard = 1;
    /** What the effect must hear before it is heard: `delay` after a start from silence,
        `restartWait` after a stop. */
    int wait = 1;
    int restartWait = 1;
    /** True once the effect has run since prepare or reset, so its lines hold earlier audio. */
    bool ran = false;
    /** False until the first block after prepare or reset has named its state. */
    bool settled = false;
};
