#pragma once

#include "engine/SharedRingLayout.h"
#include "engine/dsp/BlockGlide.h"
#include "engine/sections/SectionSetup.h"
#include <atomic>

/** The writer of the shared ring file that the sibling program reads: the engine's output, at
    the block's send level, converted to the ring's 48 kHz into the chosen slot.

    The writer opens no file: it writes into a mapping of the whole ring that it is handed
    (`attach`), from any thread, through an atomic pointer; the audio thread takes it up at the
    next block start, never within a block. Until then the writer writes nothing.

    Threads: `prepare` and `reset` on the host thread while no block runs; `attach` on any
    thread; the block calls on the audio thread. */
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

    /** Sets the conversion and the send's shortest glide for the rate; a ring handed over stays. */
    void prepare (const SectionSetup& setup) noexcept;

    /** Forgets the send and the conversion's fraction, as after construction; the ring handed over
        stays, and what it holds stays as it is. */
    void reset() noexcept;

    /** The ring takes a copy of the output; it holds nothing back. */
    int latencySamples() const noexcept { return 0; }

    /** Any thread: the ring to write into, the start of a mapping of `SharedRing::fileSize` bytes
        whose pages are present. It must stay mapped for as long as blocks may run. */
    void attach (void* ring) noexcept { handed.store (ring, std::memory_order_release); }

    /** Block prologue: the slot and the send level of the block. */
    void configure (const Settings& settings) noexcept;

    /** Per sample, after the limiter: writes the output pair while the send is open or still
        closing. */
    void write (float left, float right) noexcept;

    /** Block epilogue: the slot's time stamp. */
    void finishBlock() noexcept;

    /** A ring is in use and the block's send is open (shown in the snapshot). */
    bool isActive() const noexcept;

private:
    /** Samples go into the file: the send is open, or has just closed and is fading out. */
    bool isWriting() const noexcept;

    // Written by whoever hands the ring over, read by the audio thread at block starts.
    std::atomic<void*> handed { nullptr };

    // Audio thread only, apart from prepare and reset.
    void* blockRing = nullptr;      // the ring this block writes into, null while there is none
    float sampleRate = 48000.0f;
    int slot = 0;
    double ratio = 1.0;
    double accumulator = 0.0;
    float sendLevel = 0.0f;
    int shortestGlide = 1;          // samples
    BlockGlide sendGlide;           // the level the samples are written at
};
