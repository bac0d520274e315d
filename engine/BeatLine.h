#pragma once

#include <algorithm>
#include <cmath>

/** The beat of every sample of a block, as the engine follows the host: the beat of sample i is
    `start + i * step`.

    While the host plays on, its position should carry on from block to block at its tempo, but
    it does not always: a host may report a ramp by the tempo it starts from while its position
    follows the ramp, and a tempo that changes within a block shows only in the next block's
    position. Taken as they are, such positions would step the beat at every block edge, and the
    tape's bar bend, the breathing phrase and the freeze's grid with it: a tick per block. So the
    beat carries on from where the last block left it and makes up the difference within the
    block, running at most half as fast again or half as slow, until it is back on the host's
    line. A position further off than a sixteenth (and half a block) is a relocation or a loop
    jump: the beat goes there at once, as it does when the host starts to play.

    Audio thread; `forget` also on the host thread while no block runs. */
class BeatLine
{
public:
    struct Line
    {
        double start = 0.0;     // beat of the block's first sample
        double step = 0.0;      // beats per sample
        bool carriesOn = false; // the host played on from the last block, without a jump
    };

    /** Block prologue: whether the host plays, the beat it gives for the block's first sample
        and its tempo in beats per sample. Returns the block's line: the host's own (the very
        same values) when its position carries on, within rounding, from the last block's. */
    Line startBlock (bool playing, double hostBeat, double beatsPerSample, int numSamples) noexcept
    {
        Line line { hostBeat, beatsPerSample, false };
        const auto n = (double) std::max (numSamples, 0);

        if (playing && following && n > 0.0)
        {
            // How far the beat the last block ran to lies from the host's.
            const auto behind = expected - hostBeat;
            line.carriesOn = std::abs (behind) <= jumpBeats + 0.5 * n * beatsPerSample;

            if (line.carriesOn && std::abs (behind) > roundingBeats)
            {
                const auto mostPerBlock = catchUpShare * n * beatsPerSample;
                const auto madeUp = std::clamp (behind, -mostPerBlock, mostPerBlock);
                line.start = expected;
                line.step = beatsPerSample - madeUp / n;
            }
        }

        following = playing;
        expected = line.start + n * line.step;
        return line;
    }

    /** The host's next position is taken as it comes, as after a relocation. */
    void forget() noexcept { following = false; }

    /** Differences below this are the rounding of the host's and the engine's sums. */
    static constexpr double roundingBeats = 1.0e-7;

    /** Beyond a sixteenth (plus half the block's advance) the host has jumped. */
    static constexpr double jumpBeats = 0.25;

    /** The most of a block's advance by which the beat may run ahead or lag while it catches up. */
    static constexpr double catchUpShare = 0.5;

private:
    double expected = 0.0;      // the beat the last block ran to
    bool following = false;     // the last block played, so a carried-on position is expected
};

/** How far the heard beat lies behind the input beat, in beats: the engine's delay at the tempo
    of the audio now heard. After a tempo change the audio heard for the next `delaySamples`
    was played at the old tempo, so the lag moves to the new tempo's value over that many
    samples rather than at once, which would step the heard beat. The lag of sample i is
    `start + i * step`.

    Audio thread; `forget` also on the host thread while no block runs. */
class HeardLag
{
public:
    struct Line
    {
        double start = 0.0;
        double step = 0.0;
    };

    /** Block prologue: the lag at the block's tempo, and whether the beat carries on from the
        last block (a relocated beat takes its lag at once). */
    Line startBlock (bool carriesOn, double targetLag, int numSamples, int delaySamples) noexcept
    {
        if (! carriesOn || ! known)
        {
            lag = target = targetLag;
            left = 0;
            known = true;
            return { targetLag, 0.0 };
        }

        if (targetLag != target)
        {
            target = targetLag;
            left = std::max (delaySamples, 1);
        }

        if (left <= 0 || numSamples <= 0)
            return { lag, 0.0 };

        // A share of what is left, so the lag moves evenly over the delay.
        const auto share = std::min (1.0, (double) numSamples / (double) left);
        const Line line { lag, (target - lag) * share / (double) numSamples };
        left -= numSamples;
        lag = left > 0 ? lag + (target - lag) * share : target;

        if (left <= 0)
            left = 0;

        return line;
    }

    /** The next block takes its lag at once. */
    void forget() noexcept { known = false; }

private:
    double lag = 0.0;           // at the next block's first sample
    double target = 0.0;
    int left = 0;               // samples until the lag reaches the target
    bool known = false;
};
