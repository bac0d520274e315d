#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace glb
{
/** A record the audio thread copies at block start while other threads may replace it.

    Two halves and the atomic index of the one being read. `publish` fills the spare half and
    flips the index; its lock keeps two publishers from filling the same half, and it waits for
    an audio-thread copy of the spare half (picked up just before the previous flip) to end
    before overwriting it, so no copy is ever torn. `read` never locks, allocates or waits. */
template <typename Record>
class DoubleBufferedRecord
{
public:
    /** Any thread but the audio thread; may wait briefly for a copy of a few hundred bytes. */
    void publish (const Record& next)
    {
        const std::lock_guard<std::mutex> lock (publishLock);
        const auto spare = 1 - (index.load() & 1);

        while (copying.load())
            std::this_thread::yield();

        halves[spare] = next;
        index.exchange (spare);
    }

    /** Audio thread: a whole copy of the latest publication. */
    Record read() const noexcept
    {
        // The flag tells a publisher that this half is being copied.
        copying.store (true);
        const auto copy = halves[index.load() & 1];
        copying.store (false);
        return copy;
    }

private:
    Record halves[2] {};
    std::atomic<int> index { 0 };
    std::mutex publishLock;
    mutable std::atomic<bool> copying { false };
};
} // namespace glb
