#pragma once

#include "files/SharedRingMapping.h"
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

/** The program's hold on the shared ring file: opens and maps "plomsan.ring" (see
    `tryOpenSharedRing`) and hands the start of the mapping, every slot initialised and every
    page present, to a receiver: the engine's ring writer, which writes into it.

    The host's thread never waits for another process: while another process holds the ring's
    lock, `connect` returns at once and a thread of the connection's own tries again until it
    maps the ring, then hands it over from that thread. The ring stays mapped until the
    connection goes; whoever received it must have stopped writing by then.

    Threads: constructed and destroyed on the message thread; `connect` on the host's thread while
    no block runs; `isConnected` and `getRing` on any thread. The destructor stops a retry that
    still runs and waits for its thread to end: the retry looks for the stop between tries, so
    the wait is for the try under way. While another process holds the lock a try returns at
    once; once the lock is free, the try that takes it may have to build the ring, writing
    its 30 MB and syncing them to disk, and then touches every page of the mapping and hands
    it over (together a fraction of a second on a local disk). */
class SharedRingConnection
{
public:
    /** Receives the start of the mapped ring (`SharedRing::fileSize` bytes), once, on the thread of
        `connect` or on the retry thread. */
    using Receiver = std::function<void (void* ring)>;

    explicit SharedRingConnection (Receiver receiver);
    ~SharedRingConnection();

    /** Maps the ring and hands it over, unless it is mapped already or a retry is on its way. An
        open that failed for another reason than the lock is tried again at the next call. */
    void connect();

    /** The ring has been handed over. */
    bool isConnected() const noexcept { return connected.load (std::memory_order_acquire); }

    /** The start of the mapped ring, null until it is handed over. */
    void* getRing() const noexcept { return isConnected() ? mapping->getData() : nullptr; }

private:
    /** Makes the mapping the connection's and hands it over; on the host's thread in connect or
        on the retry thread. */
    void handOver (std::unique_ptr<SharedRingMapping> mapped);
    void stopRetrying();

    const Receiver receiver;

    // Set once, by connect or by the retry thread, never by both (connect leaves it alone while a
    // retry runs); other threads see it only after `connected`.
    std::unique_ptr<SharedRingMapping> mapping;
    std::atomic<bool> connected { false };

    std::thread retry;
    std::atomic<bool> retrying { false };
    std::atomic<bool> stopRequested { false };

    JUCE_DECLARE_NON_COPYABLE (SharedRingConnection)
};
