#pragma once

#include "engine/FeedPlayer.h"
#include "engine/Loop.h"
#include <cstdint>
#include <memory>
#include <vector>

/** Loop sets the library has let go of but that a block of the feed player may still be
    reading. Each is freed only once it is out of the player's set pointer and every block that
    could have read it before has left, never by count or by time: however many sets arrive
    during one block (loads finishing while the audio thread is preempted, an offline render
    with long blocks), the set that block plays stays alive until it ends.

    Message thread, under the processor's feedLock; the sets are freed on that thread. */
class RetiredLoopSets
{
public:
    /** Takes a set out of the library's hands. */
    void retire (std::shared_ptr<glb::LoopSet> set);

    /** Frees every retired set that no block of the player can hold any more. */
    void releaseUnused (const FeedPlayer& player);

    /** Sets waiting for the blocks that may hold them. */
    size_t size() const noexcept { return sets.size(); }

private:
    struct Retired
    {
        std::shared_ptr<glb::LoopSet> set;
        /** Set once the set was seen out of the player's pointer. */
        bool marked = false;
        /** With marked: the player's block count from which on no block can hold the set. */
        std::uint64_t freeAt = 0;
    };

    std::vector<Retired> sets;
};
