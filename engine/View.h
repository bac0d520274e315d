#pragma once

#include <cstdint>

namespace glb
{
/** The five classes a hit is sorted into, in the order of the throw switches and of the hit
    colours. */
enum class HitClass : int
{
    klick = 0,
    tick = 1,
    rost = 2,
    ton = 3,
    brus = 4
};

constexpr int numHitClasses = 5;

/** Where the freeze stands: capturing, waiting for a unit boundary, looping, fading out. */
enum class FreezeState : int
{
    idle = 0,
    armed = 1,
    frozen = 2,
    releasing = 3
};

/** One entry of the hit log shown on the dial (16 bytes). Positions and lengths in beats. */
struct DialEvent
{
    float beat = 0.0f;          // beat position of the hit
    float length = 0.0f;        // retime shift in beats
    std::uint8_t kind = 0;      // a HitClass
    std::uint8_t accent = 0;    // kick guard held the hit in place
    std::uint8_t thrown = 0;    // the hit opened a throw
    std::uint8_t ghost = 0;     // a ghost note rather than a played hit
    float amount = 0.0f;        // level, linear
};

static_assert (sizeof (DialEvent) == 16, "a hit-log entry is 16 bytes");

constexpr int hitLogSize = 48;

/** What the editor shows of the engine: published by the audio thread at the end of every
    block under the engine's sequence counter, copied by the editor's timer. Both sides copy the
    shared view word by word with relaxed atomics (`storeWords`, `loadWords`), as it is read
    while it may be written. Levels are linear amplitudes (1 = full scale), beats are quarter
    notes. A default-constructed view is all zero. */
struct View
{
    DialEvent events[hitLogSize] {};
    int eventIndex = 0;         // the slot the next hit-log entry will take
    float beat = 0.0f;          // beat leaving the engine's delay lines at the end of the block
    float inputLevel = 0.0f;
    float outputLevel = 0.0f;
    float freezeLevel = 0.0f;   // 0..1
    int freezeState = 0;        // a FreezeState
    float macro[6] {};          // swing, tapeBreath, throw, room, ring, ice
    bool playing = false;
    bool ringActive = false;
};
} // namespace glb
