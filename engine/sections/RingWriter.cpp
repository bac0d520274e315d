#include "engine/sections/RingWriter.h"

RingWriter::~RingWriter()
{
    stopRetrying();
}

void RingWriter::stopRetrying()
{
    stopRequested.store (true);

    if (retry.joinable())
        retry.join();

    stopRequested.store (false);
}

void RingWriter::publish (std::unique_ptr<SharedRingMapping> mapping)
{
    // Every slot is brought into memory first, so the audio thread's first writes do not fault
    // whichever slot "slingakanal" chooses.
    for (int s = 0; s < SharedRing::slotCount; ++s)
        touchSharedRingSlot (*mapping, s);

    file = std::move (mapping);
    published.store (file.get(), std::memory_order_release);
}

static_assert (glb::IsSection<RingWriter>::value);

void RingWriter::prepare (const SectionSetup& setup)
{
    const auto fs = setup.sampleRate;
    sampleRate = (float) fs;
    slot = 0;
    ratio = SharedRing::ratioFor (fs);

    // A retry still running will publish the ring itself; a finished one is joined first.
    if (retrying.load (std::memory_order_acquire) || published.load (std::memory_order_acquire) != nullptr)
        return;

    if (retry.joinable())
        retry.join();

    std::unique_ptr<SharedRingMapping> mapping;
    const auto result = tryOpenSharedRing (mapping);

    if (result == SharedRingOpen::mapped)
    {
        publish (std::move (mapping));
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
                publish (std::move (later));

            retrying.store (false, std::memory_order_release);
        });
    }
}

void RingWriter::reset() noexcept
{
    accumulator = 0.0;
    sendLevel = 0.0f;
    sendGlide = BlockGlide {};
}

void RingWriter::configure (const Settings& settings) noexcept
{
    slot = juce::jlimit (0, SharedRing::slotCount - 1, settings.slot);
    ratio = SharedRing::ratioFor ((double) sampleRate);

    // A ring that a retry mapped meanwhile is taken up between blocks, never within one.
    if (blockRing == nullptr)
        if (auto* ring = published.load (std::memory_order_acquire))
            blockRing = ring->getData();

    // A closed send glides to silence, so a send that closes fades out before writing stops and
    // one that opens fades in.
    sendLevel = settings.send;
    sendGlide.setTarget (isActive() ? settings.send : 0.0f, settings.numSamples);
}

void RingWriter::write (float left, float right) noexcept
{
    // While the send is closed the accumulator keeps its fraction.
    if (isWriting())
    {
        const auto level = sendGlide.next();
        SharedRing::writeSample (blockRing, slot, left * level, right * level, ratio, accumulator);
    }
}

void RingWriter::finishBlock() noexcept
{
    if (isWriting())
        SharedRing::stamp (blockRing, slot);
}

bool RingWriter::isWriting() const noexcept
{
    return blockRing != nullptr && (isActive() || sendGlide.isMoving());
}

bool RingWriter::isActive() const noexcept
{
    return blockRing != nullptr && sendLevel > SharedRing::minimumSend;
}
