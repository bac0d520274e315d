#pragma once

#include <juce_core/juce_core.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

/** One note record of the history's note ring, kept for a MIDI export.
    `samplePos` is a frame number in the history's count; `length` is in sixteenths;
    a negative `velocity` means 127. */
struct GuldNote
{
    uint64_t samplePos = 0;
    uint8_t track = 0;
    uint8_t note = 0;
    int8_t velocity = 0;
    uint8_t length = 1;
};

/** The engine's record of its own limited output ("GULD"): the last 5, 10 or 20 minutes as
    16-bit stereo frames, one peak byte (0..255) per 1024 frames for the timeline's waveform,
    the current tempo in BPM and a ring of note records.

    Threads: `allocate` runs on the host thread while audio is stopped; `write` runs on the
    audio thread, once per sample; `read`, `eventsInRange` and the timeline's direct reads run on
    the message thread. The writer never locks: each frame is stored before `written` advances,
    and readers bound what they copy by `written` and `capacity`.

    Sizing replaces the arrays, so it must not overlap a message-thread reader: `allocate`,
    `read` and `eventsInRange` hold `sizingLock`, and a reader that looks at `peaks`, `capacity`
    or `sampleRate` directly holds it too. The audio thread never takes it (the host does not
    process while it prepares). */
class GuldHistory
{
public:
    GuldHistory() = default;

    /** Frames per peak byte. */
    static constexpr uint64_t framesPerPeak = 1024;

    /** Records in the note ring. */
    static constexpr uint64_t noteSlots = 65536;

    /** A frame is recorded while the output is louder than this (|L| + |R|), or while playing. */
    static constexpr float silenceThreshold = 1.0e-5f;

    /** Full scale of a 16-bit frame value. */
    static constexpr float frameScale = 32767.0f;

    /** Host thread, audio stopped: sizes the history for `minutes` (at least 1) of frames at
        `sampleRate`, rounded down to a multiple of 1024 frames. The recording is kept only when
        both the capacity and the rate are unchanged. When the frames cannot be allocated the
        history holds two minutes; when even that fails it holds nothing (capacity 0). */
    void allocate (double sampleRate, int minutes);

    /** Audio thread: records one limited output sample pair (values beyond ±1 are clamped)
        while `playing` or while the pair is not silent. */
    void write (float left, float right, bool playing) noexcept
    {
        if (capacity == 0 || ! (playing || std::abs (left) + std::abs (right) > silenceThreshold))
            return;

        const auto count = written.load (std::memory_order_relaxed);
        const auto slot = count % capacity;

        // Announce the frame before its slot changes: a reader can then tell afterwards whether
        // the oldest frame it copied was being replaced.
        storing.store (count + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        // Readers may copy this slot at the same moment (and then drop it): relaxed atomic
        // stores keep that crossing defined at the cost of a plain store.
        storeRelaxed (frames[(size_t) (2 * slot)], toFrameValue (left));
        storeRelaxed (frames[(size_t) (2 * slot + 1)], toFrameValue (right));

        blockPeak = std::max (blockPeak, std::max (std::abs (left), std::abs (right)));

        if (++blockCount == (int) framesPerPeak)
        {
            const auto peakSlots = capacity / framesPerPeak;
            storeRelaxed (peaks[(size_t) ((count / framesPerPeak) % peakSlots)], toPeakByte (blockPeak));
            blockPeak = 0.0f;
            blockCount = 0;
        }

        written.store (count + 1, std::memory_order_release);
    }

    /** Message thread: copies the frames [from, to) that are still held into `left` and `right`
        (resized to the count, in the range -1..1) and returns the count. Returns 0 and leaves the
        vectors untouched when nothing of the range is held. Frames that the writer overwrote
        while the copy ran are dropped from the front, so the copy never starts with newer audio. */
    uint64_t read (uint64_t from, uint64_t to, std::vector<float>& left, std::vector<float>& right) const;

    /** Message thread: the largest peak (0..1) of the peak blocks that [from, to) touches.
        Only blocks that are complete and still wholly held count; the block being filled (whose
        byte still belongs to the oldest block) and a block whose first frames were overwritten
        count 0. */
    float peakOver (uint64_t from, uint64_t to) const;

    /** Message thread: the part [start, end) of [from, to) that is held now; start >= end when
        none of it is. */
    std::pair<uint64_t, uint64_t> heldRange (uint64_t from, uint64_t to) const;

    /** Message thread: how many frames of [from, to) are held now. */
    uint64_t heldCount (uint64_t from, uint64_t to) const;

    /** Message thread: the notes among the last 65536 written whose `samplePos` lies in
        [from, to), in write order. */
    std::vector<GuldNote> eventsInRange (uint64_t from, uint64_t to) const;

    /** The 16-bit frame value of a sample: round (clamp (x, -1, 1) * 32767), ties to even;
        NaN is stored as silence. */
    static int16_t toFrameValue (float x) noexcept
    {
        if (std::isnan (x))
            return 0;

        return (int16_t) std::lrintf (juce::jlimit (-1.0f, 1.0f, x) * frameScale);
    }

    /** The peak byte of a block's largest absolute sample: trunc (min (255 * peak, 255)). */
    static uint8_t toPeakByte (float peak) noexcept
    {
        return (uint8_t) std::min (peak * 255.0f, 255.0f);
    }

    /** Tempo of the last block in BPM; stored by the engine every block. */
    std::atomic<double> tempo { 124.0 };

    /** 2 * capacity values: left and right of each frame, alternating. */
    std::vector<int16_t> frames;

    /** capacity / 1024 bytes; the block holding frame f is at (f / 1024) mod (capacity / 1024). */
    std::vector<uint8_t> peaks;

    /** The note ring (65536 records once sized). */
    std::vector<GuldNote> notes;

    /** Frames held, a multiple of 1024; 0 when nothing could be allocated. */
    uint64_t capacity = 0;

    /** Rate of the frames in Hz. */
    double sampleRate = 48000.0;

    /** Largest absolute sample of the peak block being filled (audio thread). */
    float blockPeak = 0.0f;

    /** Frames written into the peak block being filled (audio thread). */
    int blockCount = 0;

    /** Frames written since the last sizing; frame n lives in slot n mod capacity. */
    std::atomic<uint64_t> written { 0 };

    /** Notes written since the last sizing. */
    std::atomic<uint64_t> noteCount { 0 };

    /** Keeps sizing and message-thread readers apart; never taken on the audio thread. */
    juce::CriticalSection sizingLock;

private:
    /** Frames and peak bytes are shared with readers that may look at a slot while it is being
        written (the count tells them afterwards whether to keep what they read), so every access
        to them from either side is a relaxed atomic one. */
    template <typename Value>
    static void storeRelaxed (Value& where, Value value) noexcept
    {
        __atomic_store_n (&where, value, __ATOMIC_RELAXED);
    }

    template <typename Value>
    static Value loadRelaxed (const Value& where) noexcept
    {
        return __atomic_load_n (&where, __ATOMIC_RELAXED);
    }

    /** `written` plus the frame being stored at this moment (audio thread); ahead of `written`
        only while a frame is being stored. */
    std::atomic<uint64_t> storing { 0 };

    /** Frames held for `minutes` at `rate`, rounded down to whole peak blocks. */
    static uint64_t capacityFor (double rate, int minutes) noexcept;

    /** Frees the arrays and leaves the history without capacity. */
    void release() noexcept;

    JUCE_DECLARE_NON_COPYABLE (GuldHistory)
};
