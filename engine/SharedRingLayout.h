#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>

/** The first 64 bytes of each channel slot of the shared ring file, exactly as they lie in the
    file (little-endian). `framesWritten` is only ever changed atomically. */
struct RingSlotHeader
{
    char magic[4];            // "SMLP"
    uint32_t version;         // 1
    uint64_t framesWritten;   // frames ever written into the slot
    uint64_t lastWriteMs;     // end of the last block that wrote, ms since 1970-01-01 UTC
    uint8_t reserved[40];     // zero, never written
};

static_assert (sizeof (RingSlotHeader) == 64, "the slot header is 64 bytes in the file");

/** The shared ring file "plomsan.ring", from which the sibling program BLOSK fetches our output.
    Four channel slots of 7,680,064 bytes each: a `RingSlotHeader` followed by 960,000 stereo
    frames {float left, float right} at 48 kHz (20 s); the n-th frame ever written into a slot is
    at frame index n mod 960,000. Other processes map the same file, so its size never changes
    while it exists and only atomic stores advance the counters. The engine writes into a mapping
    it is handed; opening and mapping the file is `SharedRingConnection`'s (files/). */
struct SharedRing
{
    static constexpr juce::int64 fileSize = 30720256;
    static constexpr int slotCount = 4;
    static constexpr juce::int64 slotSize = 7680064;
    static constexpr juce::int64 headerSize = 64;
    static constexpr uint64_t framesPerSlot = 960000;
    static constexpr uint32_t version = 1;
    static constexpr double frameRate = 48000.0;

    /** Rates below this are converted as if they were this rate. */
    static constexpr double lowestSampleRate = 8000.0;

    /** The ring is written only while its send exceeds this. */
    static constexpr float minimumSend = 0.001f;

    static constexpr const char* fileName = "plomsan.ring";

    /** Ring frames per input sample at `sampleRate`: 48000 / max (sampleRate, 8000). */
    static double ratioFor (double sampleRate) noexcept
    {
        return frameRate / juce::jmax (sampleRate, lowestSampleRate);
    }

    static RingSlotHeader& header (void* base, int slot) noexcept
    {
        return *reinterpret_cast<RingSlotHeader*> (static_cast<char*> (base) + slot * slotSize);
    }

    static float* frames (void* base, int slot) noexcept
    {
        return reinterpret_cast<float*> (static_cast<char*> (base) + slot * slotSize + headerSize);
    }

    /** Audio thread: converts one output sample pair to the ring's 48 kHz by repeating or
        dropping whole samples, and appends the resulting frames to `slot`. Each frame is in place
        before the slot's counter is advanced past it with one aligned release store. */
    static void writeSample (void* base, int slot, float left, float right,
                             double ratio, double& accumulator) noexcept
    {
        accumulator += ratio;

        if (accumulator < 1.0)
            return;

        auto& head = header (base, slot);
        auto* const slotFrames = frames (base, slot);

        while (accumulator >= 1.0)
        {
            accumulator -= 1.0;
            const auto count = __atomic_load_n (&head.framesWritten, __ATOMIC_RELAXED);
            auto* const frame = slotFrames + 2 * (count % framesPerSlot);
            frame[0] = left;
            frame[1] = right;
            __atomic_store_n (&head.framesWritten, count + 1, __ATOMIC_RELEASE);
        }
    }

    /** Audio thread, once per block: the slot's time of the last write, in ms since 1970. */
    static void stamp (void* base, int slot) noexcept
    {
        __atomic_store_n (&header (base, slot).lastWriteMs,
                          (uint64_t) juce::Time::currentTimeMillis(), __ATOMIC_RELAXED);
    }
};
