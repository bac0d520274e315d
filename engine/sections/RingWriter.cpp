#include "engine/sections/RingWriter.h"

void RingWriter::prepare (double fs)
{
    sampleRate = (float) fs;
    mapped = openSharedRing (file);

    // Every slot is brought into memory here, so the audio thread's first writes do not fault
    // whichever slot "slingakanal" chooses once the blocks start.
    if (mapped)
        for (int s = 0; s < SharedRing::slotCount; ++s)
            touchSharedRingSlot (*file, s);

    slot = 0;
    ratio = SharedRing::ratioFor (fs);
}

void RingWriter::beginBlock (int chosenSlot, float send) noexcept
{
    slot = juce::jlimit (0, SharedRing::slotCount - 1, chosenSlot);
    ratio = SharedRing::ratioFor ((double) sampleRate);
    sendLevel = send;
}

void RingWriter::write (float left, float right) noexcept
{
    // While the send is closed the accumulator keeps its fraction.
    if (isActive() && file != nullptr)
        SharedRing::writeSample (file->getData(), slot, left * sendLevel, right * sendLevel, ratio, accumulator);
}

void RingWriter::finishBlock() noexcept
{
    if (isActive() && file != nullptr)
        SharedRing::stamp (file->getData(), slot);
}

bool RingWriter::isActive() const noexcept
{
    return mapped && sendLevel > SharedRing::minimumSend;
}
