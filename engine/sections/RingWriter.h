#pragma once

#include "files/SharedRing.h"
#include "engine/dsp/BlockGlide.h"
#include "engine/sections/SectionSetup.h"
#include <atomic>
#include <memory>
#include <thread>

/** The writer of the shared ring file that the sibling program reads: the engine's output, at
    the block's send level, converted to the ring's 48 kHz into the chosen slot.

    Threads: `prepare` and `reset` on the host thread while no block runs; the block calls on the
    audio thread. The host's thread never waits for another process: when another process holds the
    ring's lock, `prepare` leaves the ring off and a thread of the writer's own tries again until
    it maps the ring, then hands it to the audio thread through an atomic pointer (fully mapped
    and initialised before it is published). The mapping is released when the writer goes. */
class RingWriter
{
public:
    /** What the writer takes from a block. */
    struct Settings
    {
        int slot = 0;                   // "slingakanal"
        float send = 0.0f;              // the level the block's samples reach
        int numSamples = 0;             // the block's length, over which the level glides
    };

    RingWriter() = default;
    ~RingWriter();

    /** Opens and maps the file when it is not yet (a failed open is tried again at the next
        prepare; an open file stays open for good) and sets the conversion for the rate. */
    void prepare (const SectionSetup& setup);

    /** Forgets the send and the conversion's fraction, as after construction; the file stays open
        and mapped, and what it holds stays as it is. */
    void reset() noexcept;

    /** The ring takes a copy of the output; it holds nothing back. */
    int latencySamples() const noexcept { return 0; }

    /** Block prologue: the slot and the send level of the block. */
    void configure (const Settings& settings) noexcept;

    /** Per sample, after the limiter: writes the output pair while the send is open or still
        closing. */
    void write (float left, float right) noexcept;

    /** Block epilogue: the slot's time stamp. */
    void finishBlock() noexcept;

    /** The file is mapped and the block's send is open (shown in the snapshot). */
    bool isActive() const noexcept;

    /** Any thread. */
    bool isMapped() const noexcept { return published.load (std::memory_order_acquire) != nullptr; }
    const SharedRingMapping* getFile() const noexcept { return published.load (std::memory_order_acquire); }

private:
    /** Samples go into the file: the send is open, or has just closed and is fading out. */
    bool isWriting() const noexcept;

    /** Installs a mapping and publishes it; on the host thread in prepare or on the retry thread. */
    void publish (std::unique_ptr<SharedRingMapping> mapping);
    void stopRetrying();

    // Owned here; set in prepare or by the retry thread, never by both (prepare leaves it alone
    // while a retry runs), and read by the audio thread only through `published`.
    std::unique_ptr<SharedRingMapping> file;
    std::atomic<SharedRingMapping*> published { nullptr };

    std::thread retry;
    std::atomic<bool> retrying { false };
    std::atomic<bool> stopRequested { false };

    // Audio thread only, apart from prepare.
    void* blockRing = nullptr;      // the mapping this block writes into, null while closed
    float sampleRate = 48000.0f;
    int slot = 0;
    double ratio = 1.0;
    double accumulator = 0.0;
    float sendLevel = 0.0f;
    BlockGlide sendGlide;           // the level the samples are written at

    JUCE_DECLARE_NON_COPYABLE (RingWriter)
};
