#pragma once

#include "engine/SharedRing.h"
#include "engine/dsp/BlockGlide.h"
#include <memory>

/** The writer of the shared ring file that the sibling program reads: the engine's output, at
    the block's send level, converted to the ring's 48 kHz into the chosen slot.

    Threads: `prepare` (which opens and maps the file) on the host thread while no block runs;
    everything else on the audio thread. The mapping is released when the writer goes. */
class RingWriter
{
public:
    /** Opens and maps the file when it is not yet (a failed open is tried again at the next
        prepare; an open file stays open for good) and sets the conversion for the rate (Hz). */
    void prepare (double sampleRate);

    /** Block prologue: the slot ("slingakanal") and the send level of the block, which the
        written samples reach over the block's numSamples. */
    void beginBlock (int slot, float send, int numSamples) noexcept;

    /** Per sample, after the limiter: writes the output pair while the send is open or still
        closing. */
    void write (float left, float right) noexcept;

    /** Block epilogue: the slot's time stamp. */
    void finishBlock() noexcept;

    /** The file is mapped and the block's send is open (shown in the snapshot). */
    bool isActive() const noexcept;

    bool isMapped() const noexcept { return mapped; }
    const juce::MemoryMappedFile* getFile() const noexcept { return file.get(); }

private:
    /** Samples go into the file: the send is open, or has just closed and is fading out. */
    bool isWriting() const noexcept;

    std::unique_ptr<juce::MemoryMappedFile> file;   // null while closed
    bool mapped = false;
    float sampleRate = 48000.0f;
    int slot = 0;
    double ratio = 1.0;
    double accumulator = 0.0;
    float sendLevel = 0.0f;
    BlockGlide sendGlide;               // the level the samples are written at
};
