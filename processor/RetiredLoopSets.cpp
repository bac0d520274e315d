#include "processor/RetiredLoopSets.h"
#include <algorithm>

void RetiredLoopSets::retire (std::shared_ptr<glb::LoopSet> set)
{
    if (set != nullptr)
        sets.push_back ({ std::move (set), false, 0 });
}

void RetiredLoopSets::releaseUnused (const FeedPlayer& player)
{
    const auto* playing = player.set.load();

    for (auto& retired : sets)
    {
        // Marked only once the set is out of the pointer: a block that starts later cannot
        // read it, and the mark waits for the one that may be running now.
        if (! retired.marked && retired.set.get() != playing)
        {
            retired.freeAt = player.blocks.markNow();
            retired.marked = true;
        }
    }

    const auto unused = [&player] (const Retired& retired)
    {
        return retired.marked && player.blocks.hasPassed (retired.freeAt);
    };

    sets.erase (std::remove_if (sets.begin(), sets.end(), unused), sets.end());
}
