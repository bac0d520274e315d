#pragma once

#include <type_traits>
#include <utility>

/** What every section of the chain is prepared with: the rate, the largest block, and the frame
    the engine runs on.

    Every section has the same shape:
    - `prepare (const SectionSetup&)`: host thread, while no block runs; may allocate; sizes what
      depends on the rate and the frame and leaves nothing sounding. What a section carries
      across a second prepare (a clock, a phase) its own prepare says.
    - `reset()`: host thread, while no block runs; silences everything that sounds, allocates
      nothing.
    - `latencySamples()`: how many samples the section holds back the signal that goes on down the
      chain; the engine's latency is their sum. A path a section keeps beside the chain (the
      input split's dry path and low band) is held to meet the chain at the mix and adds
      nothing.
    - `configure (const Settings&)`: audio thread, once per block, with the section's own settings
      (where it has any), built by the engine from `EngineSettings`.
    - then its per-sample calls.
    The engine keeps its sections in one list in the chain's order, which drives prepare, reset
    and the latency sum. */
struct SectionSetup
{
    double sampleRate = 48000.0;    // Hz
    int maximumBlockSize = 0;       // samples; 0 when the host did not say

    // The frame: the high band is held baseDelay samples, so that a hit can be moved up to
    // maxShift samples either way before it is heard; the tape holds it tapeDelay more.
    int baseDelay = 0;
    int tapeDelay = 0;
    int maxShift = 0;
};

namespace glb
{
/** True when T has the section contract's `prepare`, `reset` and `latencySamples`. */
template <typename T, typename = void>
struct IsSection : std::false_type {};

template <typename T>
struct IsSection<T, std::void_t<decltype (std::declval<T&>().prepare (std::declval<const SectionSetup&>())),
                                decltype (std::declval<T&>().reset()),
                                decltype (int { std::declval<const T&>().latencySamples() })>>
    : std::bool_constant<noexcept (std::declval<T&>().reset())
                         && noexcept (std::declval<const T&>().latencySamples())> {};
} // namespace glb
