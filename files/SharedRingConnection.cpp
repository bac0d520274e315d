#include "files/SharedRingConnection.h"
#include "files/SharedRing.h"

SharedRingConnection::SharedRingConnection (Receiver receiverToUse)
    : receiver (std::move (receiverToUse))
{
}

SharedRingConnection::~SharedRingConnection()
{
    stopRetrying();
}

void SharedRingConnection::stopRetrying()
{
    stopRequested.store (true);

    if (retry.joinable())
        retry.join();

    stopRequested.store (false);
}

void SharedRingConnection::handOver (std::unique_ptr<SharedRingMapping> mapped)
{
    // Every slot is brought into memory first, so the audio thread's first writes do not fault
    // whichever slot "slingakanal" chooses.
    for (int s = 0; s < SharedRing::slotCount; ++s)
        touchSharedRingSlot (*mapped, s);

    mapping = std::move (mapped);
    connected.store (true, std::memory_order_release);

    if (receiver != nullptr)
        receiver (mapping->getData());
}

void SharedRingConnection::connect()
{
    // A retry still running hands the ring over itself; a finished one is joined first.
    if (retrying.load (std::memory_order_acquire) || isConnected())
        return;

    if (retry.joinable())
        retry.join();

    std::unique_ptr<SharedRingMapping> mapped;
    const auto result = tryOpenSharedRing (mapped);

    if (result == SharedRingOpen::mapped)
    {
        handOver (std::move (mapped));
        return;
    }

    // Another process holds the lock (most likely building the ring): the ring comes later,
    // from a thread that may wait for it.
    if (result == SharedRingOpen::lockedElsewhere)
    {
        retrying.store (true, std::memory_order_release);
        retry = std::thread ([this]
        {
            std::unique_ptr<SharedRingMapping> later;

            if (openSharedRingWhenFree (later, [this] { return ! stopRequested.load(); }))
                handOver (std::move (later));

            retrying.store (false, std::memory_order_release);
        });
    }
}
