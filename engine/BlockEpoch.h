#pragma once

#include <atomic>
#include <cstdint>

/** Tells the message thread when the audio thread can no longer hold something that has been
    taken out of its reach, without the audio thread ever waiting.

    The audio thread brackets each block that reads shared data with `enter` and `leave` (an
    atomic increment each; the count is odd while a block is inside) and reads the shared
    pointer only after `enter`. The message thread first takes the data out of the pointer,
    then calls `markNow`; once `hasPassed` the mark, every block that could have read the old
    data has left, and it may be freed. */
class BlockEpoch
{
public:
    /** Audio thread, before the block reads the shared pointer. */
    void enter() noexcept { count.fetch_add (1); }
    /** Audio thread, after the block's last use of what it read. */
    void leave() noexcept { count.fetch_add (1); }

    /** Message thread, after the data has been taken out of the audio thread's reach: the
        count at which the block running now (if any) has left. */
    std::uint64_t markNow() const noexcept
    {
        const auto now = count.load();
        return now + (now & 1u);
    }

    /** Message thread: true once no block that began before the mark is still running. */
    bool hasPassed (std::uint64_t mark) const noexcept { return count.load() >= mark; }

    /** Audio thread: enter and leave around one scope. */
    struct ScopedBlock
    {
        explicit ScopedBlock (BlockEpoch& e) noexcept : epoch (e) { epoch.enter(); }
        ~ScopedBlock() { epoch.leave(); }

        BlockEpoch& epoch;

        ScopedBlock (const ScopedBlock&) = delete;
        ScopedBlock& operator= (const ScopedBlock&) = delete;
    };

private:
    // Sequentially consistent throughout: the audio thread's enter must be ordered before its
    // read of the pointer, and the message thread's change of the pointer before its markNow.
    std::atomic<std::uint64_t> count { 0 };
};
