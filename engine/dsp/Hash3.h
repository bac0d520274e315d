#pragma once

#include <cstdint>

/** Repeatable random numbers: a pure 32-bit integer hash of three inputs and the draws built
    from it. Used on the audio thread (no state, no allocation); the same inputs give the same
    result on every instance and every run. */

/** The lowbias32 mixing rounds (all arithmetic modulo 2^32). */
inline constexpr std::uint32_t lowbias32 (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

/** The engine's fixed seed: every section that draws passes it to hash3 first. */
constexpr std::uint32_t engineSeed = 8275729u;

/** hash3 (seed, index, salt): the engine passes its fixed seed first, a step or bar index second
    and a constant naming the decision third. */
inline constexpr std::uint32_t hash3 (std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept
{
    constexpr std::uint32_t offsetKey = 0x632BE59Bu;
    constexpr std::uint32_t golden = 0x9E3779B9u;

    std::uint32_t h = lowbias32 (b + offsetKey) ^ (a * golden);
    h = (lowbias32 (h) * golden) ^ lowbias32 (c + offsetKey);
    return lowbias32 (h);
}

/** One xorshift32 step (x ^= x << 13; x ^= x >> 17; x ^= x << 5). Zero stays zero. */
inline constexpr std::uint32_t xorshift32 (std::uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

/** A float in [0, 1) from the top 24 bits of a hash or xorshift state. */
inline constexpr float rand01 (std::uint32_t h) noexcept
{
    return (float) (h >> 8) * (1.0f / 16777216.0f);
}

/** A float in [-1, 1) from the top 24 bits of a hash or xorshift state. */
inline constexpr float randBipolar (std::uint32_t h) noexcept
{
    return 2.0f * rand01 (h) - 1.0f;
}
