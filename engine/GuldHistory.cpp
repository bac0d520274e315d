#include "engine/GuldHistory.h"
#include "files/AtomicFileWriter.h"
#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>
#include <new>
#include <stdexcept>

namespace
{
constexpr int fallbackMinutes = 2;

// Beyond this the frame array could never be allocated; the cap keeps the conversion to an
// integer defined for absurd rates.
constexpr double largestCapacity = 4.0e18;

// Frames handed to the WAV writer per call, so its conversion buffer stays small however long
// the selection is.
constexpr size_t wavChunkFrames = 32768;
constexpr int wavBitsPerSample = 24;
constexpr int wavBytesPerFrame = 2 * wavBitsPerSample / 8;
// Far more than the framework's WAV header takes, format and reserve chunks included.
constexpr int wavHeaderAllowance = 4096;

/** Hands the WAV writer, which deletes the stream it is given, a stream it may own that writes
    into one it must not. */
class StreamReference final : public juce::OutputStream
{
public:
    explicit StreamReference (juce::OutputStream& destination) : target (destination) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t bytes) override { return target.write (data, bytes); }

private:
    juce::OutputStream& target;
};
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

namespace
{
/** Reads the finished file's header back and checks that it holds every frame, so that a file
    cut short (a full disk, a size limit) is never taken for a good one. */
bool wavFileIsComplete (const juce::File& file, juce::int64 expectedBytes, juce::int64 expectedFrames)
{
    if (file.getSize() < expectedBytes)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

    return reader != nullptr
        && reader->numChannels == 2
        && reader->bitsPerSample == (unsigned int) wavBitsPerSample
        && reader->lengthInSamples == expectedFrames;
}
} // namespace

namespace
{
/** Fills up to `count` frames of the file, from frame `position` on, into the two buffers and
    returns how many it filled; 0 ends the file there, and `failed` set fails the whole write. */
using WavChunkFill = std::function<size_t (uint64_t position, size_t count, float* left, float* right, bool& failed)>;

/** Writes up to `totalFrames` frames chunk by chunk, so that no whole-selection copy is ever
    made. Returns false, and leaves no file behind, on any failure. */
bool writeWavChunks (const juce::File& file, double sampleRate, uint64_t totalFrames, const WavChunkFill& fill)
{
    if (totalFrames == 0)
        return false;

    // Growing a file past the process's size limit raises SIGXFSZ, which ends the host: a file
    // that could not be finished is refused before it is begun.
    const auto largestBytes = (double) wavHeaderAllowance + (double) totalFrames * wavBytesPerFrame;
    if (largestBytes > 9.0e18 || ! glb::fileSizeLimitAllows ((juce::int64) largestBytes))
        return false;

    // Written beside the target and renamed over it when complete: a link at the file's name,
    // dangling or not, is replaced, never followed, and a failed write leaves what was there.
    glb::AtomicFileWriter target (file);

    if (! target.isOpen())
        return false;

    auto stream = std::make_unique<StreamReference> (target.getStream());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          juce::AudioChannelSet::stereo(),
                                                                          wavBitsPerSample, {}, 0));

    if (writer == nullptr)
        return false;

    // The writer owns the stream from here on and closes it when it is deleted.
    auto* const output = stream.release();

    std::vector<float> left, right;
    auto ok = true;
    uint64_t framesWritten = 0;

    try
    {
        left.resize ((size_t) std::min<uint64_t> (wavChunkFrames, totalFrames));
        right.resize (left.size());
    }
    catch (const std::bad_alloc&)
    {
        ok = false;
    }

    for (uint64_t position = 0; ok && position < totalFrames;)
    {
        const auto wanted = (size_t) std::min<uint64_t> (wavChunkFrames, totalFrames - position);
        bool failed = false;
        const auto filled = std::min (fill (position, wanted, left.data(), right.data(), failed), wanted);

        if (failed)
            ok = false;

        if (! ok || filled == 0)
            break;

        const float* channels[] = { left.data(), right.data() };
        ok = writer->writeFromFloatArrays (channels, 2, (int) filled);
        framesWritten += filled;
        position += filled;
    }

    ok = ok && framesWritten > 0;
    const auto expectedBytes = output->getPosition();

    // Finishes the header; any write that failed on the way fails the commit.
    writer.reset();

    if (! ok || ! target.commit())
        return false;

    if (wavFileIsComplete (file, expectedBytes, (juce::int64) framesWritten))
        return true;

    file.deleteFile();
    return false;
}
} // namespace

bool writeWavFile (const juce::File& file, const std::vector<float>& left,
                   const std::vector<float>& right, double sampleRate)
{
    if (left.empty() || right.size() != left.size())
        return false;

    return writeWavChunks (file, sampleRate, left.size(),
                           [&] (uint64_t position, size_t count, float* l, float* r, bool&)
                           {
                               std::copy_n (left.data() + position, count, l);
                               std::copy_n (right.data() + position, count, r);
                               return count;
                           });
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

bool writeHistoryWavFile (const juce::File& file, const GuldHistory& history, uint64_t from, uint64_t to)
{
    // Held for the whole write, so a prepare cannot resize the history under it (the audio
    // thread never takes this lock; the read below takes it again, which is allowed).
    const juce::ScopedLock sl (history.sizingLock);

    // Plain names, not a structured binding: the lambda below captures them, which clang 14
    // (the fuzz build) does not allow for bindings.
    const auto range = history.heldRange (from, to);
    const auto start = range.first, end = range.second;

    if (start >= end)
        return false;

    std::vector<float> left, right;
    uint64_t skipped = 0;

    return writeWavChunks (file, history.sampleRate, end - start,
                           [&] (uint64_t position, size_t count, float* l, float* r, bool& failed)
                           {
                               const auto chunkStart = start + skipped + position;

                               if (chunkStart >= end)
                                   return (size_t) 0;

                               const auto wanted = std::min<uint64_t> (count, end - chunkStart);
                               const auto got = history.read (chunkStart, chunkStart + wanted, left, right);

                               if (got < wanted)
                               {
                                   // The oldest frames of the first chunk may be overwritten while
                                   // we read: the file then starts with the oldest intact frame.
                                   // Later on, a loss would leave a hole in the audio: fail instead.
                                   if (position != 0)
                                   {
                                       failed = true;
                                       return (size_t) 0;
                                   }

                                   skipped = wanted - got;
                               }

                               std::copy_n (left.data(), (size_t) got, l);
                               std::copy_n (right.data(), (size_t) got, r);
                               return (size_t) got;
                           });
}
