/*
 * Tests GuldHistory, a ring recorder that stores each stereo frame as two interleaved 16-bit
 * values in frames, keeps one peak byte per framesPerPeak (1024) frames, and counts frames in
 * written. allocate sizes the ring from a rate and a length in minutes, rounded down to whole peak
 * blocks, and clears it only when the rate or length changes. write records while playing or
 * audible; read and peakOver return only frames and blocks still held. A ring of note slots is
 * read through eventsInRange. Several tests race a writer thread against readers or against
 * repeated allocation.
 */
#include "engine/GuldHistory.h"
#include "tests/support/CaseNames.h"
#include <gtest/gtest.h>
#include <atomic>
#include <climits>
#include <cmath>
#include <thread>

namespace
{
// 64 Hz for one minute is 3840 frames, rounded down to 3072: three peak blocks, small enough to
// wrap around many times in a test.
constexpr double smallRate = 64.0;
// 64 * 60 = 3840 frames, rounded down to a multiple of 1024.
constexpr uint64_t smallCapacity = 3072;

// A frame value that reads back exactly and tells which frame it was.
float markerFor (uint64_t frame)
{
    // Dividing by 32767 makes the 16-bit rounding exact, and taking frame % 30000 keeps the value
    // below full scale; markerOf undoes it.
    return (float) (frame % 30000) / 32767.0f;
}

uint64_t markerOf (float sample)
{
    return (uint64_t) std::lrint (sample * 32767.0);
}

void writeMarkers (GuldHistory& history, uint64_t firstFrame, uint64_t count)
{
    // The right channel is written as the negated marker, and playing is true so that the gate
    // always records.
    for (auto i = firstFrame; i < firstFrame + count; ++i)
        history.write (markerFor (i), -markerFor (i), true);
}

// The address and thread sanitizers both abort on an allocation they cannot serve instead of
// throwing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool hugeAllocationsAbort = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool hugeAllocationsAbort = true;
#else
constexpr bool hugeAllocationsAbort = false;
#endif
#else
constexpr bool hugeAllocationsAbort = false;
#endif
} // namespace

struct SizingCase
{
    double rate;
    int minutes;
    uint64_t capacity;
};

using testSupport::operator<<;

class GuldSizing : public ::testing::TestWithParam<SizingCase> {};

// Capacity is floor (rate * 60 * minutes / 1024) * 1024, with zero minutes treated as one; for
// example, 48000 Hz for 5 minutes is 14,400,000 frames, 14062 whole blocks, 14,399,488 frames.
TEST_P (GuldSizing, CapacityIsWholePeakBlocksOfTheChosenLength)
{
    const auto c = GetParam();
    GuldHistory history;
    history.allocate (c.rate, c.minutes);

    EXPECT_EQ (history.capacity, c.capacity);
    EXPECT_EQ (history.frames.size(), (size_t) (2 * c.capacity));
    EXPECT_EQ (history.peaks.size(), (size_t) (c.capacity / 1024));
    EXPECT_EQ (history.sampleRate, c.rate);
    EXPECT_EQ (history.written.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Table, GuldSizing, ::testing::Values (
    SizingCase { 48000.0, 10, 28800000 },   // 28125 peak bytes, already whole blocks
    SizingCase { 48000.0, 5, 14399488 },    // 14,400,000 rounded down
    SizingCase { 44100.0, 5, 13229056 },
    SizingCase { 96000.0, 5, 28800000 },
    SizingCase { 48000.0, 0, 2879488 },     // at least one minute
    SizingCase { smallRate, 1, smallCapacity },
    SizingCase { 10.0, 1, 0 }));            // not even one peak block: nothing is recorded

TEST (GuldHistory, PreparingAgainWithTheSameRateAndLengthKeepsTheRecording)
{
    GuldHistory history;
    history.allocate (smallRate, 1);
    writeMarkers (history, 0, 1500);

    // Allocating again with the same rate and length leaves the frames, peaks and counter alone.
    history.allocate (smallRate, 1);

    EXPECT_EQ (history.written.load(), 1500u);
    std::vector<float> left, right;
    ASSERT_EQ (history.read (0, 1500, left, right), 1500u);
    EXPECT_EQ (markerOf (left[1234]), 1234u);
    // The markers rise with the frame number, so block 0's loudest frame is frame 1023.
    EXPECT_EQ (history.peaks[0], GuldHistory::toPeakByte (markerFor (1023)));
}

struct ResizeCase
{
    double firstRate;
    int firstMinutes;
    double secondRate;
    int secondMinutes;
};

class GuldResize : public ::testing::TestWithParam<ResizeCase> {};

// In the last two cases the capacity stays the same while the rate changes, so it is the rate or
// the length that triggers the clear, not the capacity.
TEST_P (GuldResize, AnotherRateOrLengthClearsTheRecording)
{
    const auto c = GetParam();
    GuldHistory history;
    history.allocate (c.firstRate, c.firstMinutes);
    writeMarkers (history, 0, 3000);

    history.allocate (c.secondRate, c.secondMinutes);

    EXPECT_EQ (history.written.load(), 0u);
    EXPECT_EQ (history.sampleRate, c.secondRate);
    EXPECT_EQ (history.peaks[0], 0);
    // Index 200 is the left value of frame 100, which held a nonzero marker before the clear.
    EXPECT_EQ (history.frames[2 * 100], 0);
    std::vector<float> left, right;
    EXPECT_EQ (history.read (0, 3000, left, right), 0u);
}

INSTANTIATE_TEST_SUITE_P (Table, GuldResize, ::testing::Values (
    ResizeCase { smallRate, 1, smallRate, 2 },
    ResizeCase { smallRate, 2, 2 * smallRate, 1 },   // the same capacity at twice the rate
    ResizeCase { 48000.0, 10, 96000.0, 5 }));        // likewise, at real rates

TEST (GuldHistory, ReadAfterWrapAroundReturnsTheLastCapacityFramesOldestFirst)
{
    GuldHistory history;
    history.allocate (smallRate, 1);
    // 6144 + 700 = 6844 frames written, so 3072 are held, from frame 3772 onward.
    const uint64_t total = smallCapacity * 2 + 700;
    writeMarkers (history, 0, total);

    std::vector<float> left, right;
    ASSERT_EQ (history.read (0, history.written.load(), left, right), smallCapacity);

    for (uint64_t j = 0; j < smallCapacity; ++j)
    {
        ASSERT_EQ (markerOf (left[j]), (total - smallCapacity + j) % 30000) << "frame " << j;
        ASSERT_EQ (markerOf (-right[j]), (total - smallCapacity + j) % 30000) << "frame " << j;
    }
}

TEST (GuldHistory, ReadIsCutToTheFramesHeld)
{
    GuldHistory history;
    history.allocate (smallRate, 1);
    // 3172 frames are written, so frames 100 to 3171 are held.
    writeMarkers (history, 0, smallCapacity + 100);

    std::vector<float> left { 42.0f }, right { 42.0f };
    EXPECT_EQ (history.read (0, 100, left, right), 0u) << "all of it overwritten";
    EXPECT_EQ (left, std::vector<float> { 42.0f }) << "an empty read leaves the arrays alone";

    // Asking for 50 to 150 gives only 100 to 149, since frames 50 to 99 are gone.
    EXPECT_EQ (history.read (50, 150, left, right), 50u);
    EXPECT_EQ (markerOf (left.front()), 100u);

    // The end is cut at written (3172), leaving frames 3072 to 3171.
    EXPECT_EQ (history.read (smallCapacity, smallCapacity + 500, left, right), 100u) << "cut at written";
    EXPECT_EQ (markerOf (left.back()), (smallCapacity + 99) % 30000);
}

struct GateCase
{
    bool playing;
    float left;
    float right;
    uint64_t written;
};

class GuldGate : public ::testing::TestWithParam<GateCase> {};

// When stopped, a frame is recorded only if |L| + |R| exceeds a threshold, which the table places
// between 8e-6 and 1.1e-5.
TEST_P (GuldGate, WritesOnlyWhilePlayingOrAudible)
{
    const auto c = GetParam();
    GuldHistory history;
    history.allocate (smallRate, 1);

    history.write (c.left, c.right, c.playing);

    EXPECT_EQ (history.written.load(), c.written);
}

INSTANTIATE_TEST_SUITE_P (Table, GuldGate, ::testing::Values (
    GateCase { false, 0.0f, 0.0f, 0 },
    GateCase { false, 4.0e-6f, -4.0e-6f, 0 },     // |L| + |R| below the threshold
    GateCase { false, 6.0e-6f, -5.0e-6f, 1 },     // just above it
    GateCase { false, 0.0f, 2.0e-5f, 1 },
    GateCase { true, 0.0f, 0.0f, 1 }));           // playing silence is recorded

// With no allocate call, write, read and eventsInRange all do nothing.
TEST (GuldHistory, NothingIsRecordedWithoutCapacity)
{
    GuldHistory history;
    history.write (0.5f, 0.5f, true);
    EXPECT_EQ (history.written.load(), 0u);

    std::vector<float> left, right;
    EXPECT_EQ (history.read (0, 10, left, right), 0u);
    EXPECT_TRUE (history.eventsInRange (0, 10).empty());
}

struct ClampCase
{
    float input;
    int16_t stored;
};

class GuldClamp : public ::testing::TestWithParam<ClampCase> {};

// Stored value is the input clamped to -1 .. 1, times 32767, rounded to the nearest integer with
// ties to even; NaN stores 0. For example, 0.25 gives 8191.75 and so 8192.
TEST_P (GuldClamp, SamplesAreStoredAsRoundedSixteenBitValues)
{
    const auto c = GetParam();
    GuldHistory history;
    history.allocate (smallRate, 1);

    history.write (c.input, -c.input, true);

    EXPECT_EQ (history.frames[0], c.stored);
    std::vector<float> left, right;
    ASSERT_EQ (history.read (0, 1, left, right), 1u);
    EXPECT_FLOAT_EQ (left[0], (float) c.stored / 32767.0f);
}

INSTANTIATE_TEST_SUITE_P (Table, GuldClamp, ::testing::Values (
    ClampCase { 1.0f, 32767 },
    ClampCase { -1.0f, -32767 },
    ClampCase { 1.7f, 32767 },
    ClampCase { -3.0f, -32767 },
    ClampCase { 0.5f, 16384 },                    // 16383.5, halves to even
    ClampCase { 0.25f, 8192 },
    ClampCase { std::nanf (""), 0 }));

TEST (GuldHistory, FullScaleReadsBackAsFullScale)
{
    GuldHistory history;
    history.allocate (smallRate, 1);
    history.write (1.0f, -1.0f, true);

    std::vector<float> left, right;
    ASSERT_EQ (history.read (0, 1, left, right), 1u);
    // 32767 / 32767 comes back as exactly 1.0, so full scale is not lost on the way through.
    EXPECT_EQ (left[0], 1.0f);
    EXPECT_EQ (right[0], -1.0f);
}

// A block's peak byte is the truncated max |sample| * 255 over the block, written when the block's
// last frame arrives; peak slots are reused by block index modulo the slot count (3 here).
TEST (GuldHistory, PeakBytesAreWrittenAtEveryThousandTwentyFourthFrame)
{
    GuldHistory history;
    history.allocate (smallRate, 1);

    for (int i = 0; i < 1500; ++i)
        history.write (i == 10 ? 0.5f : 0.01f, 0.0f, true);

    // 0.5 * 255 = 127.5, truncated to 127.
    EXPECT_EQ (history.peaks[0], 127) << "trunc (0.5 * 255)";
    EXPECT_EQ (history.peaks[1], 0) << "the second block is not complete";

    for (int i = 1500; i < 2047; ++i)
        history.write (i == 1600 ? -1.4f : 0.01f, 0.0f, true);

    EXPECT_EQ (history.peaks[1], 0) << "frame 2047 not yet written";

    history.write (0.01f, 0.0f, true);
    // -1.4 counts by its magnitude and is clamped to 255.
    EXPECT_EQ (history.peaks[1], 255) << "values beyond full scale give 255";

    // The fourth block wraps onto the first byte.
    for (int i = 2048; i < 4096; ++i)
        history.write (0.2f, 0.0f, true);

    // Frames 3072 to 4095 are block 3, whose byte takes block 0's slot; frames 2048 to 3071 fill
    // slot 2.
    EXPECT_EQ (history.peaks[0], GuldHistory::toPeakByte (0.2f));
    EXPECT_EQ (history.peaks[2], GuldHistory::toPeakByte (0.2f));
}

struct PeakCase
{
    const char* name;
    uint64_t from;
    uint64_t to;
    float peak;
};

class GuldPeakOver : public ::testing::TestWithParam<PeakCase> {};

// peakOver takes the max of the bytes of blocks that are complete and whose frames are all still
// held, divided by 255; a range covering no such block gives 0. With 3584 frames written, frames
// 512 to 3583 are held, so block 0 is excluded (partly overwritten), block 3 is excluded
// (filling), and block 0's 0.9 never shows.
TEST_P (GuldPeakOver, CountsOnlyCompleteBlocksThatAreWhollyHeld)
{
    // Three peak blocks of capacity: block 0 loud, blocks 1 and 2 at 0.3, then half of block 3
    // quiet. Block 3 is filling and its byte's slot still holds block 0's peak, whose first
    // 512 frames block 3 has replaced.
    const auto c = GetParam();
    GuldHistory history;
    history.allocate (smallRate, 1);

    for (uint64_t f = 0; f < smallCapacity + 512; ++f)
        history.write (f < 1024 ? 0.9f : (f < smallCapacity ? 0.3f : 0.05f), 0.0f, true);

    EXPECT_FLOAT_EQ (history.peakOver (c.from, c.to), c.peak);
}

INSTANTIATE_TEST_SUITE_P (Table, GuldPeakOver, ::testing::Values (
    PeakCase { "block being filled", smallCapacity, smallCapacity + 512, 0.0f },
    PeakCase { "filling block, from a frame inside it", smallCapacity + 100, smallCapacity + 400, 0.0f },
    PeakCase { "oldest block, partly overwritten", 512, 1024, 0.0f },
    PeakCase { "whole held blocks", 1024, smallCapacity, (float) GuldHistory::toPeakByte (0.3f) / 255.0f },
    PeakCase { "one frame of a held block", 2000, 2001, (float) GuldHistory::toPeakByte (0.3f) / 255.0f },
    PeakCase { "everything", 0, UINT64_MAX, (float) GuldHistory::toPeakByte (0.3f) / 255.0f },
    PeakCase { "beyond what is written", smallCapacity + 512, smallCapacity + 5000, 0.0f }),
    [] (const auto& testInfo) { return testSupport::caseName (testInfo.param.name, testInfo.index); });

TEST (GuldHistory, ReadersRacingTheWriterSeeOnlyWhatWasWritten)
{
    // The audio thread records while a reader copies frames and reads peaks, for about a second
    // (it also runs under the thread sanitizer). Every peak block carries its own level, so a
    // peak read from a block's byte while another block replaces it shows.
    GuldHistory history;
    history.allocate (smallRate, 1);

    // Each block gets its own level, repeating every 200 blocks, set halfway between two byte
    // steps.
    const auto levelOf = [] (uint64_t block) { return ((float) (block % 200 + 20) + 0.5f) / 255.0f; };
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        for (uint64_t frame = 0; ! stop.load (std::memory_order_relaxed); ++frame)
        {
            const auto level = levelOf (frame / GuldHistory::framesPerPeak);
            // Every block of 1024 frames holds a multiple of 7, so its peak is exactly its level.
            // The other frames are at half the level, and right is always a quarter of it.
            history.write (frame % 7 == 0 ? level : 0.5f * level, -level * 0.25f, true);
        }
    });

    int wrongPeaks = 0, peaksSeen = 0, copies = 0, jumps = 0;
    std::vector<float> left, right;
    const auto deadline = juce::Time::getMillisecondCounter() + 1000;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // The block being filled, the complete ones and the oldest, which the writer replaces.
        const auto filling = history.written.load() / GuldHistory::framesPerPeak;

        // Checks the filling block and the four before it; with three slots these include blocks
        // whose byte has been replaced.
        for (auto block = filling >= 4 ? filling - 4 : 0; block <= filling; ++block)
        {
            const auto peak = history.peakOver (block * GuldHistory::framesPerPeak, (block + 1) * GuldHistory::framesPerPeak);

            // A zero peak means peakOver excluded the block, so it is neither right nor wrong.
            if (peak == 0.0f)
                continue;

            ++peaksSeen;
            wrongPeaks += peak == (float) GuldHistory::toPeakByte (levelOf (block)) / 255.0f ? 0 : 1;
        }

        const auto count = history.read (0, UINT64_MAX, left, right);
        ++copies;

        // Left is level or half of it and right a quarter of it: a frame torn between two
        // blocks, or one of another block than its neighbours', breaks one of the two.
        for (uint64_t j = 0; j < count; ++j)
            if (std::abs (std::abs (right[j]) * 4.0f - left[j]) > 3.0e-4f && std::abs (std::abs (right[j]) * 2.0f - left[j]) > 3.0e-4f)
                ++jumps;
    }

    stop = true;
    audio.join();

    EXPECT_EQ (wrongPeaks, 0) << "of " << peaksSeen;
    EXPECT_EQ (jumps, 0);
    EXPECT_GT (peaksSeen, 0);
    EXPECT_GT (copies, 0);
}

TEST (GuldHistory, ACopyRacingTheWriterNeverStartsWithNewerAudio)
{
    GuldHistory history;
    history.allocate (smallRate, 1);
    // The ring is full before the writer starts, so every write replaces the oldest frame, which
    // is the one a copy begins with.
    writeMarkers (history, 0, smallCapacity);

    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        for (uint64_t frame = smallCapacity; ! stop.load (std::memory_order_relaxed); ++frame)
            history.write (markerFor (frame), -markerFor (frame), true);
    });

    std::vector<float> left, right;
    int copiesChecked = 0;

    for (int attempt = 0; attempt < 2000; ++attempt)
    {
        const auto count = history.read (0, UINT64_MAX, left, right);

        if (count < 2)
            continue;

        ++copiesChecked;

        for (uint64_t j = 1; j < count; ++j)
        {
            // Adding 30000 before the subtraction keeps the unsigned difference from wrapping when
            // a marker resets from 29999 to 0.
            const auto step = (markerOf (left[j]) + 30000 - markerOf (left[j - 1])) % 30000;
            const auto rightStep = (markerOf (-right[j]) + 30000 - markerOf (-right[j - 1])) % 30000;

            if (step != 1 || rightStep != 1)
            {
                stop = true;
                writer.join();
                FAIL() << "copy " << attempt << " jumps at frame " << j << " of " << count;
            }
        }
    }

    stop = true;
    writer.join();
    EXPECT_GT (copiesChecked, 0);
}

TEST (GuldHistory, AFailedAllocationFallsBackToTwoMinutes)
{
    if (hugeAllocationsAbort)
        GTEST_SKIP() << "the sanitizers abort on impossible allocations";

    GuldHistory history;
    // INT_MAX minutes cannot be allocated, so allocate falls back to two minutes: 48000 * 120 =
    // 5,760,000 frames, exactly 5625 peak blocks.
    history.allocate (48000.0, INT_MAX);

    EXPECT_EQ (history.capacity, 5760000u);
    EXPECT_EQ (history.peaks.size(), 5625u);
    // 0.5 is audible, so it is recorded even when not playing.
    history.write (0.5f, 0.5f, false);
    EXPECT_EQ (history.written.load(), 1u);
}

TEST (GuldHistory, WhenEvenTwoMinutesCannotBeAllocatedRecordingIsOff)
{
    if (hugeAllocationsAbort)
        GTEST_SKIP() << "the sanitizers abort on impossible allocations";

    GuldHistory history;
    history.allocate (smallRate, 1);
    writeMarkers (history, 0, 100);

    // A failed fallback must not throw; instead it leaves every buffer empty and the counter at
    // zero.
    EXPECT_NO_THROW (history.allocate (1.0e15, 5));

    EXPECT_EQ (history.capacity, 0u);
    EXPECT_TRUE (history.frames.empty());
    EXPECT_TRUE (history.peaks.empty());
    EXPECT_EQ (history.written.load(), 0u);

    history.write (0.5f, 0.5f, true);
    EXPECT_EQ (history.written.load(), 0u);
    std::vector<float> left, right;
    EXPECT_EQ (history.read (0, 100, left, right), 0u);

    // A later allocate with a size that fits records again.
    history.allocate (smallRate, 1);
    EXPECT_EQ (history.capacity, smallCapacity) << "a later prepare records again";
}

TEST (GuldHistory, EventsInRangeHoldsNoNotesAfterSizing)
{
    GuldHistory history;
    history.allocate (smallRate, 1);

    // Each of the 65536 note slots starts with length 1, and noteCount is 0, so none is returned.
    EXPECT_EQ (history.notes.size(), 65536u);
    EXPECT_EQ (history.notes[100].length, 1);
    EXPECT_TRUE (history.eventsInRange (0, UINT64_MAX).empty());
}

TEST (GuldHistory, EventsInRangeReturnsTheNotesInRangeInWriteOrder)
{
    GuldHistory history;
    history.allocate (smallRate, 1);

    // Notes as a recorder would leave them: 65536 + 3 written, so the first 3 are gone.
    const uint64_t total = GuldHistory::noteSlots + 3;

    // Note i sits at samplePos i * 10, in slot i modulo the slot count, as a recorder wrapping the
    // ring would leave it.
    for (uint64_t i = 0; i < total; ++i)
        history.notes[(size_t) (i % GuldHistory::noteSlots)] = GuldNote { i * 10, 0, (uint8_t) (i % 128), 100, 1 };

    history.noteCount = total;

    // Notes 3, 4 and 5 at 30, 40 and 50 are held; note 6 at 60 lies at the range end and is
    // excluded.
    const auto inRange = history.eventsInRange (0, 60);
    ASSERT_EQ (inRange.size(), 3u) << "notes 0..2 were overwritten";
    EXPECT_EQ (inRange[0].samplePos, 30u);
    EXPECT_EQ (inRange[2].samplePos, 50u);

    // Starts at the second-to-last note, so exactly the last two notes come back, oldest first.
    const auto last = history.eventsInRange ((total - 2) * 10, UINT64_MAX);
    ASSERT_EQ (last.size(), 2u);
    EXPECT_LT (last[0].samplePos, last[1].samplePos);
}

TEST (GuldHistory, ResizingWhileTheMessageThreadReadsIsSafe)
{
    GuldHistory history;
    history.allocate (smallRate, 1);

    std::atomic<bool> stop { false };
    std::thread reader ([&]
    {
        std::vector<float> left, right;

        while (! stop.load())
        {
            const auto count = history.read (0, UINT64_MAX, left, right);

            // Whatever size the history has at that moment, a copy holds only frames written.
            for (uint64_t j = 0; j < count; ++j)
                if (left[j] != -right[j])
                    ADD_FAILURE() << "frame " << j << " is not one that was written";

            history.eventsInRange (0, UINT64_MAX);
        }
    });

    // The host prepares again and again with other lengths while the timeline keeps reading.
    for (int round = 0; round < 300; ++round)
    {
        // Lengths cycle through 1, 2 and 3 minutes, so every round clears the ring before the
        // markers are written again.
        history.allocate (smallRate, 1 + round % 3);
        writeMarkers (history, 0, 5000);
    }

    stop = true;
    reader.join();
}
