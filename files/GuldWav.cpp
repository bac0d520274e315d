#include "files/GuldWav.h"
#include "files/AtomicFileWriter.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <new>

namespace
{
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

/** Fills up to `count` frames of the file, from frame `position` on, into the two buffers and
    returns how many it filled; 0 ends the file there, and `failed` set fails the whole write. */
using WavChunkFill = std::function<size_t (uint64_t position, size_t count, float* left, float* right, bool& failed)>;

/** Puts a finished file in place and returns where, or an empty File when it could not. */
using Placement = std::function<juce::File (glb::AtomicFileWriter&)>;

Placement replacing (const juce::File& file)
{
    return [file] (glb::AtomicFileWriter& writer) { return writer.commit() ? file : juce::File(); };
}

Placement asNew (const glb::NameSequence& names)
{
    return [names] (glb::AtomicFileWriter& writer) { return writer.commitAsNew (names); };
}

/** Writes up to `totalFrames` frames chunk by chunk, so that no whole-selection copy is ever
    made, into a hidden file beside `file`, and places it. Returns the file placed, or an empty
    File, leaving no file behind, on any failure. */
juce::File writeWavChunks (const juce::File& file, const Placement& place, double sampleRate,
                           uint64_t totalFrames, const WavChunkFill& fill)
{
    if (totalFrames == 0)
        return {};

    // Growing a file past the process's size limit raises SIGXFSZ, which ends the host: a file
    // that could not be finished is refused before it is begun.
    const auto largestBytes = (double) wavHeaderAllowance + (double) totalFrames * wavBytesPerFrame;
    if (largestBytes > 9.0e18 || ! glb::fileSizeLimitAllows ((juce::int64) largestBytes))
        return {};

    // Written beside the target and put in place when complete: a link at the file's name,
    // dangling or not, is never followed, and a failed write leaves what was there.
    glb::AtomicFileWriter target (file);

    if (! target.isOpen())
        return {};

    auto stream = std::make_unique<StreamReference> (target.getStream());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          juce::AudioChannelSet::stereo(),
                                                                          wavBitsPerSample, {}, 0));

    if (writer == nullptr)
        return {};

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

    if (! ok)
        return {};

    const auto placed = place (target);

    if (placed == juce::File() || wavFileIsComplete (placed, expectedBytes, (juce::int64) framesWritten))
        return placed;

    placed.deleteFile();
    return {};
}

/** The held frames of [from, to) of `history`, placed as `place` says. */
juce::File writeHistoryWav (const juce::File& file, const Placement& place, const GuldHistory& history,
                            uint64_t from, uint64_t to)
{
    // Held for the whole write, so a prepare cannot resize the history under it (the audio
    // thread never takes this lock; the read below takes it again, which is allowed).
    const juce::ScopedLock sl (history.sizingLock);

    // Plain names, not a structured binding: the lambda below captures them, which clang 14
    // (the fuzz build) does not allow for bindings.
    const auto range = history.heldRange (from, to);
    const auto start = range.first, end = range.second;

    if (start >= end)
        return {};

    std::vector<float> left, right;
    uint64_t skipped = 0;

    return writeWavChunks (file, place, history.sampleRate, end - start,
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
} // namespace

bool writeWavFile (const juce::File& file, const std::vector<float>& left,
                   const std::vector<float>& right, double sampleRate)
{
    if (left.empty() || right.size() != left.size())
        return false;

    return writeWavChunks (file, replacing (file), sampleRate, left.size(),
                           [&] (uint64_t position, size_t count, float* l, float* r, bool&)
                           {
                               std::copy_n (left.data() + position, count, l);
                               std::copy_n (right.data() + position, count, r);
                               return count;
                           }) != juce::File();
}

bool writeHistoryWavFile (const juce::File& file, const GuldHistory& history, uint64_t from, uint64_t to)
{
    return writeHistoryWav (file, replacing (file), history, from, to) != juce::File();
}

juce::File exportHistoryWavFile (const glb::NameSequence& names, const GuldHistory& history, uint64_t from, uint64_t to)
{
    if (! names)
        return {};

    const auto first = names (0);
    return first == juce::File() ? juce::File() : writeHistoryWav (first, asNew (names), history, from, to);
}
