#pragma once

#include "engine/SnapshotWords.h"
#include <atomic>

namespace glb
{
/** Attempts one snapshot read makes before it gives up for this turn. */
constexpr int snapshotReadAttempts = 4;

/** Reads a record that another thread publishes under a sequence counter (odd while it is
    being written, incremented again once the record is complete), without locking or waiting.

    Each attempt loads the counter, copies the record when the counter is even, and keeps the
    copy only when the counter is unchanged afterwards. The copy is word by word with relaxed
    atomic loads (the writer stores with `storeWords`), so reading while the writer writes is
    defined; the acquire fence between the copy and the second load makes sure no word of the
    copy can come from a write that the second load does not see, so a torn copy is always
    caught. At most snapshotReadAttempts attempts; the first consistent copy goes to `receive`
    and the function returns true, otherwise it returns false and `receive` is not called. The
    copy lives on the stack; nothing is allocated.

    `Counter` is anything with `load (std::memory_order)` returning an integer, normally a
    std::atomic<int>. Any thread; meant for the message thread reading the audio thread's view. */
template <typename Record, typename Counter, typename Receiver>
bool readSnapshot (const Counter& sequence, const Record& source, Receiver&& receive)
{
    static_assert (copiesAsWords<Record>, "the record is copied as whole words");

    for (int attempt = 0; attempt < snapshotReadAttempts; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_seq_cst);

        if ((before & 1) != 0)
            continue;

        Record copy;
        loadWords (source, copy);
        std::atomic_thread_fence (std::memory_order_acquire);

        if (sequence.load (std::memory_order_seq_cst) == before)
        {
            receive (static_cast<const Record&> (copy));
            return true;
        }
    }

    return false;
}

/** A record one thread publishes and another copies out, guarded by a sequence counter.

    `publish` is for the single writer (the audio thread): it never locks, allocates or waits.
    `tryRead` is for the reader (the message thread): it makes at most snapshotReadAttempts
    attempts and reports whether it got a whole record. */
template <typename Record>
class SeqLockSnapshot
{
public:
    static_assert (copiesAsWords<Record>, "the record is copied as whole words");

    void publish (const Record& next) noexcept
    {
        // Odd while writing. The fence keeps the stores below from becoming visible before the
        // odd count, so a reader that sees an unchanged even count around its copy has a whole
        // record.
        sequence.fetch_add (1);
        std::atomic_thread_fence (std::memory_order_release);

        storeWords (record, next);

        sequence.fetch_add (1);
    }

    /** Hands the first whole copy to `receive`; false (and `receive` not called) if none. */
    template <typename Receiver>
    bool tryRead (Receiver&& receive) const
    {
        return readSnapshot (sequence, record, std::forward<Receiver> (receive));
    }

    /** Copies a whole record into `copy`; false, with `copy` untouched, if none was had. */
    bool tryRead (Record& copy) const
    {
        return tryRead ([&copy] (const Record& whole) { copy = whole; });
    }

    /** Twice the number of completed publications (odd while one is under way); 0 before the
        first. */
    int publications() const noexcept     { return sequence.load(); }

private:
    friend struct SeqLockSnapshotAccess;    // lets tests hold a publication half-done

    Record record {};
    std::atomic<int> sequence { 0 };
};
} // namespace glb
