#include "engine/sections/RingWriter.h"
#include <cmath>

namespace
{
/** A change of the send takes at least this long, so a small block cannot make it a click. */
constexpr float shortestSendGlideSeconds = 0.003f;
} // namespace

static_assert (glb::IsSection<RingWriter>::value);

void RingWriter::prepare (const SectionSetup& setup) noexcept
{
    const auto fs = setup.sampleRate;
    sampleRate = (float) fs;
    slot = 0;
    ratio = SharedRing::ratioFor (fs);
    shortestGlide = (int) std::lround (shortestSendGlideSeconds * sampleRate);
    sendGlide.reset (shortestGlide);
}

void RingWriter::reset() noexcept
{
    accumulator = 0.0;
    sendLevel = 0.0f;
    sendGlide.reset (shortestGlide);
}

void RingWriter::configure (const Settings& settings) noexcept
{
    slot = juce::jlimit (0, SharedRing::slotCount - 1, settings.slot);
    ratio = SharedRing::ratioFor ((double) sampleRate);

    // A ring handed over meanwhile is taken up between blocks, never within one.
    blockRing = handed.load (std::memory_order_acquire);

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
