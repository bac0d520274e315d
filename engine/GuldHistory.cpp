#include "engine/GuldHistory.h"
#include <algorithm>
#include <new>
#include <stdexcept>

namespace
{
constexpr int fallbackMinutes = 2;

// Beyond this the frame array could never be allocated; the cap keeps the conversion to an
// integer defined for absurd rates.
constexpr double largestCapacity = 4.0e18;
} // namespace

uint64_t GuldHistory::capacityFor (double rate, int minutes) noexcept
{
    const auto wanted = (double) std::max (minutes, 1) * rate * 60.0;

    if (! (wanted >= (double) framesPerPeak))
        return 0;

    const auto frameCount = (uint64_t) std::min (wanted, largestCapacity);
    return frameCount - frameCount % framesPerPeak;
}

void GuldHistory::release() noexcept
{
    std::vector<int16_t>().swap (frames);
    std::vector<uint8_t>().swap (peaks);
    std::vector<GuldNote>().swap (notes);
    capacity = 0;
}

void GuldHistory::allocate (double newSampleRate, int minutes)
{
    const juce::ScopedLock sl (sizingLock);

    const auto wanted = capacityFor (newSampleRate, minutes);

    // The recording only stays valid when it would be read back at the same rate.
    if (wanted == capacity && newSampleRate == sampleRate && ! frames.empty())
        return;

    // Free the old recording first so the new one does not need room for both.
    release();
    sampleRate = newSampleRate;

    const auto tryFrames = [this] (uint64_t frameCount)
    {
        try
        {
            frames.assign ((size_t) (2 * frameCount), 0);
            capacity = frameCount;
            return true;
        }
        catch (const std::bad_alloc&) {}
        catch (const std::length_error&) {}

        release();
        return false;
    };

    if (wanted > 0 && ! tryFrames (wanted))
        tryFrames (capacityFor (newSampleRate, fallbackMinutes));

    if (capacity > 0)
    {
        try
        {
            peaks.assign ((size_t) (capacity / framesPerPeak), 0);
            notes.assign ((size_t) noteSlots, GuldNote {});
        }
        catch (const std::bad_alloc&)
        {
            release();
        }
    }

    written.store (0);
    storing.store (0);
    noteCount.store (0);
    blockPeak = 0.0f;
    blockCount = 0;
}

uint64_t GuldHistory::read (uint64_t from, uint64_t to, std::vector<float>& left, std::vector<float>& right) const
{
    const juce::ScopedLock sl (sizingLock);

    if (capacity == 0)
        return 0;

    const auto [start, end] = heldRange (from, to);

    if (start >= end)
        return 0;

    auto count = end - start;

    try
    {
        left.resize ((size_t) count);
        right.resize ((size_t) count);
    }
    catch (const std::bad_alloc&)
    {
        left.clear();
        right.clear();
        return 0;
    }

    auto slot = start % capacity;

    for (size_t j = 0; j < (size_t) count; ++j)
    {
        left[j] = (float) loadRelaxed (frames[(size_t) (2 * slot)]) / frameScale;
        right[j] = (float) loadRelaxed (frames[(size_t) (2 * slot + 1)]) / frameScale;

        if (++slot == capacity)
            slot = 0;
    }

    // The writer may have gone on while we copied: every frame it has stored or begun to store
    // by now replaced the frame `capacity` before it. Drop those from the front.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto reached = storing.load (std::memory_order_relaxed);
    const auto firstIntact = reached > capacity ? reached - capacity : (uint64_t) 0;

    if (firstIntact > start)
    {
        const auto dropped = std::min (firstIntact - start, count);
        left.erase (left.begin(), left.begin() + (std::ptrdiff_t) dropped);
        right.erase (right.begin(), right.begin() + (std::ptrdiff_t) dropped);
        count -= dropped;
    }

    return count;
}

std::vector<GuldNote> GuldHistory::eventsInRange (uint64_t from, uint64_t to) const
{
    const juce::ScopedLock sl (sizingLock);

    std::vector<GuldNote> result;

    if (notes.empty())
        return result;

    const auto count = noteCount.load (std::memory_order_acquire);
    const auto first = count > noteSlots ? count - noteSlots : (uint64_t) 0;

    for (auto i = first; i < count; ++i)
    {
        const auto& note = notes[(size_t) (i % noteSlots)];

        if (from <= note.samplePos && note.samplePos < to)
            result.push_back (note);
    }

    return result;
}

float GuldHistory::peakOver (uint64_t from, uint64_t to) const
{
    const juce::ScopedLock sl (sizingLock);

    const auto peakSlots = capacity / framesPerPeak;

    if (peakSlots == 0 || peaks.size() < peakSlots)
        return 0.0f;

    float largest = 0.0f;
    const auto end = std::min (to, written.load (std::memory_order_acquire));

    for (auto first = from - from % framesPerPeak; first < end; first += framesPerPeak)
    {
        // Only a complete block has its byte, and only a wholly held one has all its audio. The
        // count is read afresh for every block.
        const auto now = written.load (std::memory_order_acquire);

        if (first + framesPerPeak > now || now - first > capacity)
            continue;

        const auto byte = loadRelaxed (peaks[(size_t) ((first / framesPerPeak) % peakSlots)]);

        // The writer announces each frame before storing it, and replaces the byte only after
        // it has replaced the whole block: a block it has begun to replace by now counts as
        // gone, since the byte read may already be a newer block's.
        std::atomic_thread_fence (std::memory_order_acquire);

        if (storing.load (std::memory_order_relaxed) - first > capacity)
            continue;

        largest = std::max (largest, (float) byte / 255.0f);
    }

    return largest;
}

std::pair<uint64_t, uint64_t> GuldHistory::heldRange (uint64_t from, uint64_t to) const
{
    const juce::ScopedLock sl (sizingLock);

    if (capacity == 0)
        return { 0, 0 };

    const auto now = written.load (std::memory_order_acquire);
    return { std::max (from, now > capacity ? now - capacity : (uint64_t) 0), std::min (to, now) };
}

uint64_t GuldHistory::heldCount (uint64_t from, uint64_t to) const
{
    const auto [start, end] = heldRange (from, to);
    return start < end ? end - start : 0;
}
