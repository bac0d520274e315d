#pragma once

/** The heard beat that a section follows from sample to sample: the host's while it plays. While
    it stands, most hosts report one position block after block; taken as it is, everything that
    follows the beat would go back to that position at every block edge (a bend or a filter sweep
    jumping back, a grid step replayed). The beat then runs on from where the host stopped, at
    the host's tempo, as if it went on playing.

    Audio thread: `startBlock` once per block, then `next` once for each of its samples. `stop`
    also on the host thread while no block runs. */
class HeardBeatClock
{
public:
    /** Block prologue: whether the host plays, the heard beat the host gives for the block's
        first sample and the block's tempo in beats per sample. */
    void startBlock (bool hostPlays, double firstHeardBeat, double beatsPerSample) noexcept
    {
        // The clock moves on by the block that has just ended, at that block's tempo.
        if (running)
            blockStartBeat += (double) blockSamples * blockBeatsPerSample;

        blockSamples = 0;
        blockBeatsPerSample = beatsPerSample;
        playing = hostPlays;

        if (playing)
        {
            running = false;
        }
        else if (! running)
        {
            blockStartBeat = firstHeardBeat;
            running = true;
        }
    }

    /** The heard beat of the block's next sample, given the one the host's position makes. */
    double next (double hostHeardBeat) noexcept
    {
        const auto beat = playing ? hostHeardBeat : blockStartBeat + (double) blockSamples * blockBeatsPerSample;
        ++blockSamples;
        return beat;
    }

    /** The clock stops: the next standing block starts it from the host's position. */
    void stop() noexcept
    {
        running = false;
        blockSamples = 0;
    }

private:
    double blockStartBeat = 0.0;        // while running: the heard beat of the block's first sample
    double blockBeatsPerSample = 0.0;
    int blockSamples = 0;               // samples of the block so far
    bool playing = true;                // until a block says otherwise, the host's beat is followed
    bool running = false;
};
