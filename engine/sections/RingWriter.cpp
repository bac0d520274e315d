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

void RingWriter::beginBlock (int chosenSlot, float send, int numSamples) noexcept
{
    slot = juce::jlimit (0, SharedRing::slotCount - 1, chosenSlot);
    ratio = SharedRing::ratioFor ((double) sampleRate);

    // A closed send glides to silence, so a send that closes fades out before writing stops and
    // one that opens fades in.
    sendLevel = send;
    sendGlide.setTarget (isActive() ? send : 0.0f, numSamples);
}

void RingWriter::write (float left, float right) noexcept
{
    // While the send is closed the accumulator keeps its fraction.
    if (isWriting())
    {
        const auto level = sendGlide.next();
        SharedRing::writeSample (file->getData(), slot, left * level, right * level, ratio, accumulator);
    }
}

void RingWriter::finishBlock() noexcept
{
    if (isWriting())
        SharedRing::stamp (file->getData(), slot);
}

bool RingWriter::isWriting() const noexcept
{
    return mapped && file != nullptr && (isActive() || sendGlide.isMoving());
}

bool RingWriter::isActive() const noexcept
{
    return mapped && sendLevel > SharedRing::minimumSend;
}
