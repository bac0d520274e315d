#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/** A delay line of a power-of-two size (every position is reduced with the mask). `allocate`
    is the only call that allocates (prepare, host thread); push and the taps run on the audio
    thread.

    A reader that taps after pushing the current sample gets, for a distance d, the sample
    pushed d - 1 samples earlier (d = 1 is the current sample); a reader that taps before
    pushing gets the sample pushed d samples earlier. */
struct DelayRing
{
    std::vector<float> data;
    int index = 0;
    int mask = 0;

    /** Sizes the ring to the smallest power of two of at least n + 4 samples (1 when n + 4 <= 1),
        all zero, and restarts the write position. */
    void allocate (int n)
    {
        int size = 1;
        while (size < n + 4)
            size <<= 1;

        data.assign ((size_t) size, 0.0f);
        index = 0;
        mask = size - 1;
    }

    /** Silence in every slot and the write position back at the start, as `allocate` leaves the
        ring, without allocating. */
    void clear() noexcept
    {
        std::fill (data.begin(), data.end(), 0.0f);
        index = 0;
    }

    int size() const noexcept { return mask + 1; }

    void push (float x) noexcept
    {
        data[(size_t) index] = x;
        index = (index + 1) & mask;
    }

    /** The sample at an integer distance from the write position. */
    float tap (int distance) const noexcept
    {
        return data[(size_t) ((index - distance) & mask)];
    }

    /** std::floor, to the bit, without the library call: truncation corrected downwards for
        negative fractions, copysign for floor (-0) = -0. Outside +-2^30 (and for NaN) it is
        std::floor itself. */
    static float floorOf (float p) noexcept
    {
        constexpr float truncatable = 1073741824.0f;

        if (! (p > -truncatable && p < truncatable))
            return std::floor (p);

        const auto t = (float) (int) p;
        return t > p ? t - 1.0f : std::copysign (t, p);
    }

    /** Linear interpolation at a fractional distance from the write position. */
    float fractionalTap (float distance) const noexcept
    {
        const auto p = (float) index - distance;
        const auto floorP = floorOf (p);
        const auto i = (int) floorP;
        const auto f = p - floorP;
        const auto a = data[(size_t) (i & mask)];
        const auto b = data[(size_t) ((i + 1) & mask)];
        return a + (b - a) * f;
    }
};
