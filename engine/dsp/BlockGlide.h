#pragma once

#include <algorithm>

/** A per-block value that scales the signal, moved in a straight line from one block's value to
    the next instead of jumping at the block edge (where a host's automation would buzz at the
    block rate). A new value is reached over the block, but over no less than the glide's minimum
    length, so a small block cannot turn a big change into a click.

    Once a glide has arrived, `next` returns exactly the block's value: a value held still scales
    the signal bit for bit as the plain value does. The first value after `reset` is taken at
    once. Audio thread only, after `reset` on the host thread while no block runs. */
class BlockGlide
{
public:
    /** Forgets the value: the next block's value is taken as it is. minimumLength in samples. */
    void reset (int minimumLength) noexcept
    {
        minimum = std::max (1, minimumLength);
        remaining = 0;
        primed = false;
    }

    /** Block start: heads for `value`, over numSamples samples or the minimum, whichever is longer. */
    void setTarget (float value, int numSamples) noexcept
    {
        if (! primed)
        {
            current = target = value;
            primed = true;
            return;
        }

        if (value == target)
            return;

        target = value;
        remaining = std::max (numSamples, minimum);
        step = (target - current) / (float) remaining;
    }

    /** Per sample: the value of this sample. */
    float next() noexcept
    {
        if (remaining > 0)
            current = --remaining > 0 ? current + step : target;

        return current;
    }

    /** The value is still on its way to the block's value. */
    bool isMoving() const noexcept { return remaining > 0; }

    /** The value of the sample last returned by `next` (or taken at once). */
    float getCurrent() const noexcept { return current; }

    float getTarget() const noexcept { return target; }

private:
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int remaining = 0;
    int minimum = 1;
    bool primed = false;
};
