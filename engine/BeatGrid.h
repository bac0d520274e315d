#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

/** The beat grid's arithmetic, shared by every part of the engine that counts bars, beats and
    sixteenths. Positions may be negative (a host may start before bar 1), so divisions and
    remainders round towards minus infinity. Any thread. */
namespace glb
{
constexpr double beatsPerBar = 4.0;

/** A step (or sample) not yet seen: no grid position ever equals it. */
constexpr std::int64_t noStep = std::numeric_limits<std::int64_t>::min();

/** The whole number at or below x, held within the range of std::int64_t: a host may report any
    position, and a cast of a double beyond that range is undefined. NaN gives the lowest value. */
inline std::int64_t floorToInt64 (double x) noexcept
{
    // 2^63 is exact as a double; every double below it and at or above -2^63 converts.
    constexpr double limit = 9223372036854775808.0;

    if (! (x >= -limit))
        return std::numeric_limits<std::int64_t>::min();

    if (x >= limit)
        return std::numeric_limits<std::int64_t>::max();

    return (std::int64_t) std::floor (x);
}

/** a / b rounded towards minus infinity. */
inline std::int64_t floorDivide (std::int64_t a, std::int64_t b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

/** a modulo b in [0, b) for b > 0, also for negative a. */
inline int positiveModulo (std::int64_t a, int b) noexcept
{
    const auto r = (int) (a % b);
    return r < 0 ? r + b : r;
}
} // namespace glb
